#pragma once
#include "app/controls/Watched.h"

#include <QRect>
#include <QRegion>

class PictureBox;
class QImage;
class QPainter;

// A rectangle outline over a picture box's picture: one pixel wide, dotted,
// each drawn pixel the inverse of the picture pixel beneath it (a not-xor pen
// with a black border colour). Geometry is single-precision pixels of the box;
// setting any property repaints only the outline's old and new pixels.
// The watcher is told after each change of the geometry or of Visible.
class Shape : public Watched {
 public:
  Shape(PictureBox& owner, float left, float top, float width, float height);
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;
  ~Shape();

  float Left() const { return left_; }
  float Top() const { return top_; }
  float Width() const { return width_; }
  float Height() const { return height_; }
  bool Visible() const { return visible_; }
  void setLeft(float v);
  void setTop(float v);
  void setWidth(float v);
  void setHeight(float v);
  void setVisible(bool v);

  // The pixels the outline covers (empty while hidden).
  QRect outlineRect() const;
  QRegion outlineRegion() const;
  // Whether the outline draws pixel (x, y) of the box.
  bool drawsPixel(int x, int y) const;
  void paint(QPainter& painter, const QImage& picture, uint32_t backColor, const QRect& exposed) const;

 private:
  void changed(const QRegion& before);
  PictureBox& owner_;
  float left_, top_, width_, height_;
  bool visible_ = false;
};
