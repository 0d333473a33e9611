#include "app/controls/ProgressBar.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {
// Pixels repainted on either side of the end of the filled part, beyond the
// ones whose colour changes.
constexpr int kEdgePixels = 4;
}  // namespace

// The bar's own style: the application's style, except that a progress bar
// is put together from two renderings that style made of it, empty and full
// (made again when its size, palette or state changes). The filled part comes
// from the one and the rest from the other, so repainting the few pixels at
// the end of the filled part costs a copy, not the style's drawing of the
// whole bar (offscreen about 4 microseconds a repaint against 20 for Fusion's
// own drawing clipped to those pixels, 300 unclipped). Horizontal, left to
// right and without text, as the window uses it.
class ComposingStyle : public QProxyStyle {
 public:
  explicit ComposingStyle(QObject* owner) : QProxyStyle(QApplication::style()->name()) { setParent(owner); }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    if (element != CE_ProgressBar || !bar) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QRect r = bar->rect;
    if (empty_.isNull() || empty_.size() != r.size() * ratio || empty_.devicePixelRatio() != ratio ||
        palette_ != bar->palette.cacheKey() || state_ != bar->state) {
      empty_ = render(*bar, bar->minimum, ratio, widget);
      full_ = render(*bar, bar->maximum, ratio, widget);
      palette_ = bar->palette.cacheKey();
      state_ = bar->state;
    }
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    const int filled = range > 0 ? int((qint64(bar->progress) - bar->minimum) * r.width() / range) : 0;
    const int cut = std::clamp(filled, 0, r.width());
    if (cut > 0) painter->drawImage(QRect(r.x(), r.y(), cut, r.height()), full_, QRectF(0, 0, cut * ratio, r.height() * ratio));
    if (cut < r.width())
      painter->drawImage(QRect(r.x() + cut, r.y(), r.width() - cut, r.height()), empty_,
                         QRectF(cut * ratio, 0, (r.width() - cut) * ratio, r.height() * ratio));
  }

 private:
  QImage render(const QStyleOptionProgressBar& bar, int progress, qreal ratio, const QWidget* widget) const {
    QImage image(bar.rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QStyleOptionProgressBar option = bar;
    option.rect.moveTo(0, 0);
    option.progress = progress;
    QPainter p(&image);
    baseStyle()->drawControl(CE_ProgressBar, &option, &p, widget);
    return image;
  }
  mutable QImage empty_, full_;
  mutable qint64 palette_ = 0;
  mutable QStyle::State state_;
};

ProgressBar::ProgressBar(QWidget* container, float left, float top, float width, float height) {
  auto* b = new QProgressBar(container);
  b->setStyle(new ComposingStyle(b));
  b->setValue(0);
  b->setTextVisible(false);
  attach(b, left, top, width, height);
}

void ProgressBar::setMax(float max) {
  max_ = max;
  scale_ = max > 0 ? float(steps_) / max : 0.0f;
  redraw(drawnSteps());
}

void ProgressBar::valueLeftDrawnRange() {
  const int drawn = drawnSteps();
  if (drawn != drawn_) redraw(drawn);
  else updateDrawnRange();
}

namespace {

// The smallest value v at which drawnSteps reaches at least step, found from
// the quotient and then corrected in single-precision steps (v * scale is
// rounded, so the quotient may be one representable value off).
template <class StepsAt>
std::optional<float> firstValueDrawing(int step, float scale, const StepsAt& drawnAt) {
  float v = float(step) / scale;
  for (int i = 0; i < 8 && drawnAt(v) >= step; ++i) v = std::nextafter(v, -INFINITY);
  for (int i = 0; i < 16 && drawnAt(v) < step; ++i) v = std::nextafter(v, INFINITY);
  if (drawnAt(v) < step || drawnAt(std::nextafter(v, -INFINITY)) >= step) return std::nullopt;
  return v;
}

}  // namespace

void ProgressBar::updateDrawnRange() {
  // drawnSteps grows with the value (a float product with a positive scale
  // never decreases), so the values that draw drawn_ form one interval.
  keepFrom_ = keepBelow_ = 0;  // empty: until it is known, every value is checked
  if (!(scale_ > 0)) {
    if (drawn_ == 0) {
      keepFrom_ = -INFINITY;
      keepBelow_ = INFINITY;
    }
    return;
  }
  const auto drawnAt = [this](float v) { return stepsAt(v); };
  const std::optional<float> from = drawn_ == 0 ? std::optional<float>(-INFINITY) : firstValueDrawing(drawn_, scale_, drawnAt);
  const std::optional<float> below =
      drawn_ >= steps_ ? std::optional<float>(INFINITY) : firstValueDrawing(drawn_ + 1, scale_, drawnAt);
  if (from && below) {
    keepFrom_ = *from;
    keepBelow_ = *below;
  }
}

void ProgressBar::place() {
  Control::place();
  steps_ = std::max(1, bar()->width());
  bar()->setRange(0, steps_);
  setMax(max_);
}

void ProgressBar::redraw(int drawn) {
  const int before = drawn_;
  drawn_ = drawn;
  updateDrawnRange();
  bar()->setValue(drawn);
  if (bar()->isVisible()) {
    // Only the pixels around the end of the filled part change: repaint those.
    const int width = bar()->width();
    const auto pixel = [&](int step) { return int(qint64(step) * width / std::max(1, steps_)); };
    const int left = pixel(std::min(before, drawn)) - kEdgePixels;
    const int right = pixel(std::max(before, drawn)) + kEdgePixels;
    bar()->repaint(QRect(left, 0, right - left + 1, bar()->height()) & bar()->rect());
    ++redraws_;
  }
}

void ProgressBar::setVisible(bool visible) {
  Control::setVisible(visible);
  if (visible) bar()->repaint();
}
