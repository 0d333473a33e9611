#pragma once
#include "app/controls/Control.h"
#include "app/controls/DataObject.h"

#include <QColor>
#include <QImage>
#include <vector>

class Shape;
class PictureSurface;

// A picture box measuring its inside in pixels. Children are placed on its
// inner area (surface()), which excludes the border. With AutoSize, assigning
// a picture makes the box exactly the picture's size.
class PictureBox : public Control {
 public:
  PictureBox(QWidget* container, float left, float top, float width, float height, bool border);
  ~PictureBox() override;

  // The inner area: the parent of the box's children.
  QWidget* surface() const;
  int BorderWidth() const { return border_ ? 2 : 0; }
  float ScaleWidth() const { return std::max(0.0f, Width() - 2.0f * BorderWidth()); }
  float ScaleHeight() const { return std::max(0.0f, Height() - 2.0f * BorderWidth()); }

  QColor BackColor() const { return back_; }
  void setBackColor(const QColor& color);
  bool AutoSize() const { return autoSize_; }
  void setAutoSize(bool on) { autoSize_ = on; }
  void setOLEDropMode(int mode);

  // The picture, stored as opaque RGB32: transparent pixels show the back
  // colour. An empty image is the empty picture (its handle is 0).
  const QImage& Picture() const { return picture_; }
  void setPicture(const QImage& picture);
  bool HasPicture() const { return !picture_.isNull(); }

  // Red | green << 8 | blue << 16 of the pixel at (x, y), -1 outside the picture.
  int32_t Point(float x, float y) const;

  // Mouse events: Button 1 left, 2 right, 4 middle (held buttons while moving);
  // Shift 1 shift, 2 ctrl, 4 alt; X, Y in the box's pixels.
  std::function<void(int16_t, int16_t, float, float)> MouseDown, MouseMove, MouseUp;
  // The mouse wheel or a touchpad's scroll over the box: Shift as above; the
  // turn across and down in eighths of a degree (120 a notch, positive away
  // from the user and to the left), and in pixels when the device gives them
  // (0, 0 otherwise). Without a handler the wheel goes on to the container.
  std::function<void(int16_t, int32_t, int32_t, int32_t, int32_t)> MouseWheel;
  // Drag and drop (OLEDropMode 1). Effect is set by the handler: 1 copy, 0 none.
  // State: 0 entering, 1 leaving, 2 moving over.
  std::function<void(DataObject&, int32_t&, int16_t, int16_t, float, float, int16_t)> OLEDragOver;
  std::function<void(DataObject&, int32_t&, int16_t, int16_t, float, float)> OLEDragDrop;

  // Used by Shape.
  void addShape(Shape* s) { shapes_.push_back(s); }
  void removeShape(Shape* s);
  void repaintArea(const QRegion& region);

 protected:
  void place() override;

 private:
  friend class PictureSurface;
  PictureSurface* surface_ = nullptr;
  bool border_;
  QColor back_{0xAB, 0xAB, 0xAB};  // the workspace colour until set
  bool autoSize_ = false;
  QImage picture_;
  std::vector<Shape*> shapes_;
};
