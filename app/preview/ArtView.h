#pragma once
// The preview's view: the art on a black ground, zoomed and scrolled, or the
// reason why there is none. It draws only what is in view, with the painter.
#include "app/preview/Art.h"
#include "core/formats/painter.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointF>
#include <functional>

namespace preview {

class ArtView : public QAbstractScrollArea {
 public:
  ArtView(QWidget* parent, drawing::Face face);

  // What is shown: an art, drawn in a face.
  void SetArt(Art art);
  void SetFace(drawing::Face face);
  const Art& art() const { return art_; }
  const drawing::ArtPainter& painter() const { return painter_; }

  // Zoom: fit (the whole art in the view) or a scale, 1 being 100 %.
  bool Fitting() const { return fitting_; }
  double Zoom() const { return fitting_ ? FitZoom() : zoom_; }
  // Sets a zoom, keeping the art's point under `at` (view pixels) in place.
  void ZoomTo(double z, QPointF at);
  // The next zoom step above the zoom now (below it for steps < 0), as many
  // times as asked.
  void Step(int steps, QPointF at);
  void Fit();
  // The view's middle, where the keys zoom about.
  QPointF Middle() const;

  // What the view shows, in device pixels.
  QImage Render();

  // The art, its face or the zoom changed (the status follows).
  std::function<void()> Changed;
  // The view's menu is asked for at a point of the screen.
  std::function<void(const QPoint& globalPos)> MenuAsked;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int, int) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  double dpr() const;
  // The zoom that puts the whole art in the view, and the largest there is for it.
  double FitZoom() const;
  double LargestZoom() const;
  double Scale() const { return Zoom() * dpr(); }  // art pixels per device pixel at 100 %
  // The art or the zoom changed: the scroll bars follow, the view is drawn again.
  void artChanged();
  // The scroll position in device pixels.
  QPointF devicePosition() const;
  // Where the art starts in the view when it is smaller than the view: centred.
  QPointF centring() const;

  Art art_;
  drawing::ArtPainter painter_;
  bool fitting_ = true;
  double zoom_ = 1;  // while not fitting
  QImage canvas_;
  int wheelRest_ = 0;
};

}  // namespace preview
