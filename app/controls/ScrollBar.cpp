/*
 * Holds the 16-bit value itself and mirrors it into a QScrollBar. Setters clamp, store and push
 * the state to the widget; the user's moves come back through valueChanged to userMoved. The value
 * is stored before Change is raised, so a handler reads the new one.
 */
#include "app/controls/ScrollBar.h"

#include <QSignalBlocker>

ScrollBar::ScrollBar(QWidget* container, Qt::Orientation orientation, float left, float top, float width,
                     float height) {
  auto* b = new QScrollBar(orientation, container);
  b->setFocusPolicy(Qt::StrongFocus);
  attach(b, left, top, width, height);
  syncWidget();
  QObject::connect(b, &QScrollBar::valueChanged, b, [this](int v) { userMoved(v); });
}

void ScrollBar::syncWidget() {
  // Unblocked, setRange could emit valueChanged halfway through and let userMoved overwrite
  // value_.
  const QSignalBlocker block(bar());
  bar()->setRange(low(), high());
  bar()->setSingleStep(std::max<int>(0, small_));
  bar()->setPageStep(std::max<int>(0, large_));
  bar()->setValue(value_);
}

void ScrollBar::rangeChanged() {
  const int16_t before = value_;
  // With Min 0, Max 100 and Value 80, setMax(50) brings Value to 50 and raises Change once.
  value_ = std::clamp(value_, low(), high());
  syncWidget();
  if (value_ != before && Change) Change();
}

void ScrollBar::setMin(int16_t v) { min_ = v; rangeChanged(); }
void ScrollBar::setMax(int16_t v) { max_ = v; rangeChanged(); }
void ScrollBar::setSmallChange(int16_t v) { small_ = v; syncWidget(); }
void ScrollBar::setLargeChange(int16_t v) { large_ = v; syncWidget(); }

void ScrollBar::setValue(int16_t v) {
  v = std::clamp(v, low(), high());
  if (v == value_) return;
  value_ = v;
  syncWidget();
  if (Change) Change();
}

void ScrollBar::userMoved(int v) {
  const int16_t nv = static_cast<int16_t>(std::clamp(v, int(low()), int(high())));
  if (nv == value_) return;
  value_ = nv;
  if (Change) Change();
}
