// Measures the preview on an offscreen window and prints the figures.
//
//   kamojira-preview-bench [RUNS] [PHOTO]
//
// On a generated 4000 x 3000 picture, a preview whose view is 1280 x 960
// pixels: the time of one update (the art taken from the window again and the
// view drawn) at fit and at 100 %, for grids of 50 x 18, 400 x 150,
// 4000 x 1500 and 32767 x 16383 cells in each mode; then one step of a
// selection drag (the window's move handler, then the preview's update) at
// fit on the 4000 x 1500 grid. Then, on PHOTO (loaded as the window loads
// it; the generated picture without one), the art choices at 200 x 75 cells
// at fit: one update (the art taken again, its cells worked out beside the
// window's thread and waited for, the view drawn), its cells from the
// summed-area table and, without the memory for one, from the picture's
// rows; the table's making; and a drag step with a choice. RUNS (default 31)
// updates each; the median and the slowest are printed.
#include "app/form/Form1.h"
#include "app/controls/MessageBox.h"
#include "bench/bench_tools.h"
#include "app/preview/PreviewWindow.h"
#include "core/base/memory.h"
#include "core/decode/picture.h"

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

  // The art choices on the photo.
  const QString photoPath = app.arguments().value(2);
  QImage photo = picture;
  if (!photoPath.isEmpty()) {
    const decode::LoadedPicture loaded = decode::LoadPicture(photoPath, decode::kWorkspaceColour);
    if (loaded.image.isNull()) {
      std::printf("cannot load %s\n", qPrintable(photoPath));
      return 1;
    }
    photo = loaded.image;
  }
  form.Picture2.setPicture(photo);
  form.SelectWholePicture();
  form.Text3.setText(QStringLiteral("200"));
  form.Text4.setText(QStringLiteral("75"));
  form.Command4.setEnabled(true);
  preview.Fit();
  const auto artUpdate = [&] {
    preview.Refresh();
    while (preview.Pending()) app.processEvents(QEventLoop::WaitForMoreEvents);
    preview.Render();
  };
  struct Row {
    const char* name;
    page::CharMode mode;
    std::function<void(art::Choices&)> set;
  };
  const Row rows[] = {
      {"--sample average", page::CharMode::Color, [](art::Choices& c) { c.sample = art::Sample::Average; }},
      {"--symbols ascii", page::CharMode::Color, [](art::Choices& c) { c.symbols = art::Symbols::Ascii; }},
      {"--symbols ascii --fill", page::CharMode::Color,
       [](art::Choices& c) {
         c.symbols = art::Symbols::Ascii;
         c.fill = true;
       }},
      {"--symbols blocks", page::CharMode::Color, [](art::Choices& c) { c.symbols = art::Symbols::Blocks; }},
      {"--symbols half", page::CharMode::Color, [](art::Choices& c) { c.symbols = art::Symbols::Half; }},
      {"--symbols braille", page::CharMode::Color, [](art::Choices& c) { c.symbols = art::Symbols::Braille; }},
      {"mono --symbols ascii --levels auto", page::CharMode::Monochrome,
       [](art::Choices& c) {
         c.symbols = art::Symbols::Ascii;
         c.levelsAuto = true;
       }},
      {"mono --sample average --levels auto --ramp coverage", page::CharMode::Monochrome,
       [](art::Choices& c) {
         c.sample = art::Sample::Average;
         c.levelsAuto = true;
         c.ramp = art::Ramp::Coverage;
       }},
      {"text @ --fill --sample average", page::CharMode::ColorAnyChar,
       [](art::Choices& c) {
         c.fill = true;
         c.sample = art::Sample::Average;
       }},
      {"text --text-flow --invert", page::CharMode::ColorAnyChar,
       [](art::Choices& c) {
         c.textFlow = true;
         c.invert = true;
       }},
      {"--gamma 1.6 --contrast 20 (points)", page::CharMode::Color,
       [](art::Choices& c) {
         c.gamma = 1.6;
         c.contrast = 20;
       }},
  };
  std::printf("\nart choices on %s (%d x %d), 200 x 75 cells at fit, one update (cells waited for, view drawn):\n",
              photoPath.isEmpty() ? "the generated picture" : qPrintable(photoPath), photo.width(), photo.height());
  std::printf("%-52s %10s %10s %10s %10s\n", "", "table ms", "slowest", "rows ms", "slowest");
  form.Text5.setText(QStringLiteral("@"));
  for (const Row& row : rows) {
    bench::selectMode(form, row.mode);
    art::Choices choices;
    row.set(choices);
    preview.SetChoices(choices);
    preview.hide();
    preview.show();
    const double made = bench::seconds(artUpdate);  // the table made, when the choice reads the cells' areas
    artUpdate();
    const Figures table = timed(runs, artUpdate);
    base::SetMemoryCeiling(64.0 * 1024 * 1024);  // no room for the table: the rows
    preview.hide();
    preview.show();
    artUpdate();
    const Figures fromRows = timed(runs, artUpdate);
    base::SetMemoryCeiling(0);
    std::printf("%-52s %10.2f %10.2f %10.2f %10.2f%s\n", row.name, table.median * 1e3, table.slowest * 1e3,
                fromRows.median * 1e3, fromRows.slowest * 1e3,
                choices.Averaged() ? qPrintable(QStringLiteral("  (first, with the table made: %1 ms)").arg(made * 1e3, 0, 'f', 1))
                                   : "");
  }
  // A drag with a choice: the move handler, then the update with its cells.
  bench::selectMode(form, page::CharMode::Color);
  art::Choices half;
  half.symbols = art::Symbols::Ascii;
  half.fill = true;
  preview.SetChoices(half);
  artUpdate();
  form.Picture2_MouseDown(1, 0, 100, 100);
  std::vector<double> dragSteps;
  for (int k = 0; k < runs; ++k) {
    const float x = 1200.0f + float(k) * 37.0f, y = 900.0f + float(k) * 23.0f;
    dragSteps.push_back(bench::seconds([&] {
      form.Picture2_MouseMove(1, 0, x, y);
      artUpdate();
    }));
  }
  form.Picture2_MouseUp(1, 0, 1200.0f + float(runs) * 37.0f, 900.0f + float(runs) * 23.0f);
  std::printf("drag at fit with --symbols ascii --fill, 200 x 75: a step (the move handler, the cells, the view) %.2f ms"
              " (median), %.2f ms (slowest)\n",
              bench::median(dragSteps) * 1e3, *std::max_element(dragSteps.begin(), dragSteps.end()) * 1e3);
  preview.SetChoices({});

  if (!messages.isEmpty()) {
    for (const QString& m : messages) std::printf("message: %s\n", qPrintable(m));
    return 1;
  }
  return 0;
}
