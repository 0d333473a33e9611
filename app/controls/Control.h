#pragma once
// The toolkit layer: one small class per kind of control, each keeping its Qt
// widget in step with the properties the window's handlers read and write.
// Positions and sizes are single-precision pixels of the container's inner
// area; they may be negative or larger than the container (children are
// clipped by Qt).
#include "app/controls/Watched.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

// The watcher is told when the state a page depends on changes: a text, a
// picture, an option button, the enabled state.
class Control : public Watched {
 public:
  Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control();

  float Left() const { return left_; }
  float Top() const { return top_; }
  float Width() const { return width_; }
  float Height() const { return height_; }
  void setLeft(float v) { left_ = v; place(); }
  void setTop(float v) { top_ = v; place(); }
  void setWidth(float v) { width_ = v; place(); }
  void setHeight(float v) { height_ = v; place(); }
  void Move(float left, float top, float width, float height);

  bool Visible() const { return visible_; }
  virtual void setVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void setEnabled(bool enabled);

  QWidget* widget() const { return widget_; }

  // Whole pixels for a single-precision position, kept inside what Qt can place.
  static int ToPixels(float v);

 protected:
  // Takes the widget (already parented to its container) and gives it the
  // control's geometry; the control deletes it unless Qt already has.
  void attach(QWidget* widget, float left, float top, float width, float height);
  virtual void place();

  QPointer<QWidget> widget_;
  float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
};
