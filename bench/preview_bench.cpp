// Measures the preview on an offscreen window and prints the figures.
//
//   kamojira-preview-bench [RUNS]
//
// On a generated 4000 x 3000 picture, a preview whose view is 1280 x 960
// pixels: the time of one update (the art taken from the window again and the
// view drawn) at fit and at 100 %, for grids of 50 x 18, 400 x 150,
// 4000 x 1500 and 32767 x 16383 cells in each mode; then one step of a
// selection drag (the window's move handler, then the preview's update) at
// fit on the 4000 x 1500 grid. RUNS (default 31) updates each; the median and
// the slowest are printed.
#include "app/form/Form1.h"
#include "app/controls/MessageBox.h"
#include "bench/bench_tools.h"
#include "app/preview/PreviewWindow.h"

#include <QApplication>
#include <cstdio>

namespace {

using bench::modeName;

struct Figures {
  double median, slowest;
};

Figures timed(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) times.push_back(bench::seconds(work));
  return {bench::median(times), *std::max_element(times.begin(), times.end())};
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int runs = std::max(1, app.arguments().value(1, QStringLiteral("31")).toInt());
  QStringList messages;
  MessageBox::SetPresenter([&](QWidget*, const QString& text) { messages << text; });

  Form1 form;
  form.show();
  const QImage picture = bench::generatedPicture(4000, 3000);
  form.Picture2.setPicture(picture);
  form.SelectWholePicture();
  form.KeepAspect = 0;  // the grids as typed, not derived
  form.ShowPreview(true);
  preview::PreviewWindow& preview = *form.Preview();
  // A view of 1280 x 960: the window is that much larger than its view.
  for (int k = 0; k < 3 && preview.ViewSize() != QSize(1280, 960); ++k) {
    preview.resize(preview.size() + QSize(1280, 960) - preview.ViewSize());
    app.processEvents();
  }
  std::printf("picture 4000 x 3000, preview view %d x %d, %d updates each; glyphs or blocks as drawn\n\n",
              preview.ViewSize().width(), preview.ViewSize().height(), runs);
  std::printf("%-18s %-15s %-5s %8s %7s %12s %12s\n", "mode", "grid", "zoom", "zoom %", "drawn", "median ms",
              "slowest ms");

  const auto update = [&] {
    preview.Refresh();
    preview.Render();
  };
  const QList<QPair<QString, QString>> grids{
      {"50", "18"}, {"400", "150"}, {"4000", "1500"}, {"32767", "16383"}};
  for (const page::CharMode mode : {page::CharMode::Monochrome, page::CharMode::Color, page::CharMode::ColorAnyChar}) {
    bench::selectMode(form, mode);
    for (const auto& grid : grids) {
      form.Text3.setText(grid.first);
      form.Text4.setText(grid.second);
      form.Command4.setEnabled(true);
      for (const bool fit : {true, false}) {
        if (fit) preview.Fit();
        else preview.SetZoom(1.0);
        update();  // the glyph images of this scale
        const Figures f = timed(runs, update);
        std::printf("%-18s %-15s %-5s %8.2f %7s %12.2f %12.2f\n", modeName(mode),
                    qPrintable(grid.first + " x " + grid.second), fit ? "fit" : "100%", preview.Zoom() * 100,
                    preview.painter().DrawsGlyphs(preview.Zoom()) ? "glyphs" : "blocks", f.median * 1e3,
                    f.slowest * 1e3);
      }
    }
  }

  // A drag over the view at fit: each step is the move handler (the
  // rectangle, the status text), then the update the preview makes after it.
  bench::selectMode(form, page::CharMode::ColorAnyChar);
  form.Text3.setText(QStringLiteral("4000"));
  form.Text4.setText(QStringLiteral("1500"));
  preview.Fit();
  form.Picture2_MouseDown(1, 0, 100, 100);
  std::vector<double> handler, previewStep;
  for (int k = 0; k < runs; ++k) {
    const float x = 200.0f + float(k) * 37.0f, y = 150.0f + float(k) * 23.0f;
    handler.push_back(bench::seconds([&] { form.Picture2_MouseMove(1, 0, x, y); }));
    previewStep.push_back(bench::seconds(update));
  }
  form.Picture2_MouseUp(1, 0, 200.0f + float(runs) * 37.0f, 150.0f + float(runs) * 23.0f);
  std::printf("\ndrag at fit, colour, any char, 4000 x 1500: per step the move handler %.3f ms (median), the preview's"
              " update %.2f ms (median), %.2f ms (slowest)\n",
              bench::median(handler) * 1e3, bench::median(previewStep) * 1e3,
              *std::max_element(previewStep.begin(), previewStep.end()) * 1e3);

  if (!messages.isEmpty()) {
    for (const QString& m : messages) std::printf("message: %s\n", qPrintable(m));
    return 1;
  }
  return 0;
}
