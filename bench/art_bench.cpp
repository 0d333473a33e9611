// The art layer alone, as the quality benchmark drives it (bench/art_quality.sh)
// and as its cost is measured: a picture decoded with Qt, the cells of a grid
// with the art choices, written as ANSI with 24-bit colours (38;2 for the ink,
// 48;2 for a cell's background) and the glyphs as UTF-8.
//
//   kamojira-art-bench [-m mono|color|text] [-t TEXT] -w COLUMNS -H ROWS [CHOICES] PICTURE
//   kamojira-art-bench --time RUNS [same options] PICTURE
//   kamojira-art-bench --stream [same options] PICTURE.jpg
//
// CHOICES are the converter's art options: --sample point|average,
// --symbols ramp|ascii|blocks|half|braille, --fill, --ramp CHARS|coverage,
// --levels auto|none, --brightness N, --contrast N, --gamma G, --invert,
// --background dark|light, --text-flow. --time prints the module's own cost
// (the median of RUNS runs over the decoded picture): per megapixel of the
// selection and per cell, each row fed as the converter's stream feeds it.
// --stream reads a JPEG as the converter's stream would: libjpeg-turbo decodes
// every row into one row of words, which goes straight into the cells, and
// the picture is never held (a whole process to time beside jp2a).
// --time-table RUNS times the preview's way instead: the summed-area table
// made once for the picture, then every update of the cells from it.
#include "core/art/art.h"
#include "core/art/summed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct JpegErrors {
  jpeg_error_mgr manager;
  jmp_buf back;
};

// Every row of a JPEG into the stream, one row of 0xffRRGGBB words at a time
// (libjpeg-turbo's BGRX is that word in a little-endian machine's memory).
bool streamJpeg(const char* path, art::Job& job, const art::CellStream::RowSink& sink) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->back, 1); };
  if (setjmp(errors.back)) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  job.pictureWidth = int(info.output_width);
  job.pictureHeight = int(info.output_height);
  job.selection = {0, 0, float(info.output_width), float(info.output_height)};
  std::vector<uint32_t> row(info.output_width);
  {
    art::CellStream stream(job, sink);
    while (info.output_scanline < info.output_height) {
      const int y = int(info.output_scanline);
      JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(row.data())};
      jpeg_read_scanlines(&info, rows, 1);
      stream.Add(y, row.data());
    }
    stream.Finish();
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return true;
}

void putUtf8(std::string& out, char32_t u) { out += QString::fromUcs4(&u, 1).toStdString(); }

std::string code(const char* lead, art::Rgb c) {
  return std::string(lead) + std::to_string(c.red) + ";" + std::to_string(c.green) + ";" + std::to_string(c.blue);
}

int usage() {
  std::fprintf(stderr, "usage: kamojira-art-bench [--time RUNS] [-m mono|color|text] [-t TEXT] -w COLUMNS -H ROWS "
                       "[art choices] PICTURE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  art::Job job;
  QString picturePath;
  int runs = 0, columns = 0, rows = 0;
  bool streamed = false, table = false;
  std::u32string text = U"@";
  for (int k = 0; k < args.size(); ++k) {
    const QString& a = args[k];
    auto value = [&]() { return k + 1 < args.size() ? args[++k] : QString(); };
    art::Choices& c = job.choices;
    if (a == "--time") runs = value().toInt();
    else if (a == "--time-table") runs = value().toInt(), table = true;
    else if (a == "--stream") streamed = true;
    else if (a == "-m") {
      const QString m = value();
      job.mode = m == "mono" ? art::Mode::Mono : m == "text" ? art::Mode::Text : art::Mode::Color;
    } else if (a == "-t") text = value().toStdU32String();
    else if (a == "-w") columns = value().toInt();
    else if (a == "-H") rows = value().toInt();
    else if (a == "--sample") c.sample = value() == "average" ? art::Sample::Average : art::Sample::Point;
    else if (a == "--symbols") {
      const QString s = value();
      c.symbols = s == "ascii"    ? art::Symbols::Ascii
                  : s == "blocks" ? art::Symbols::Blocks
                  : s == "half"   ? art::Symbols::Half
                  : s == "braille" ? art::Symbols::Braille
                                   : art::Symbols::Ramp;
    } else if (a == "--fill") c.fill = true;
    else if (a == "--ramp") {
      const QString r = value();
      if (r == "coverage") c.ramp = art::Ramp::Coverage;
      else c.ramp = art::Ramp::Own, c.ownRamp = r.toStdU32String();
    } else if (a == "--levels") c.levelsAuto = value() == "auto";
    else if (a == "--brightness") c.brightness = value().toInt();
    else if (a == "--contrast") c.contrast = value().toInt();
    else if (a == "--gamma") c.gamma = value().toDouble();
    else if (a == "--invert") c.invert = true;
    else if (a == "--background") c.background = value() == "light" ? art::Background::Light : art::Background::Dark;
    else if (a == "--text-flow") c.textFlow = true;
    else if (!a.startsWith('-') && picturePath.isEmpty()) picturePath = a;
    else return usage();
  }
  if (picturePath.isEmpty() || columns < 1 || rows < 1) return usage();
  job.text = art::TextOf(text);
  job.grid = art::Grid::OfCounts(columns, rows);
  QImage image;
  if (!streamed) {
    image = QImage(picturePath);
    if (image.isNull()) {
      std::fprintf(stderr, "kamojira-art-bench: cannot read %s\n", qPrintable(picturePath));
      return 1;
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    job.pictureWidth = image.width();
    job.pictureHeight = image.height();
    job.selection = {0, 0, float(image.width()), float(image.height())};
  }
  const art::Picture picture{image.constBits(), image.width(), image.height(), size_t(image.bytesPerLine())};

  if (runs > 0 && table) {
    QElapsedTimer timer;
    timer.start();
    art::SummedArea area;
    if (!area.Build(picture)) return 1;
    const double built = double(timer.nsecsElapsed()) / 1e6;
    std::vector<double> ms;
    size_t cells = 0;
    for (int r = 0; r < runs; ++r) {
      timer.restart();
      cells = art::CellsOf(job, area, picture).size();
      ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("table made in %.1f ms (%.0f MB); an update of %zu cells %.3f ms (median of %d)\n", built,
                art::SummedArea::BytesFor(picture.width, picture.height) / 1e6, cells, ms[ms.size() / 2], runs);
    return 0;
  }
  if (runs > 0) {
    std::vector<double> ms;
    size_t cells = 0;
    for (int r = 0; r < runs; ++r) {
      QElapsedTimer timer;
      timer.start();
      cells = 0;
      art::CellStream stream(job, [&](int, const art::Cell*, size_t count) {
        cells += count;
        return false;
      });
      stream.AddAll(picture);
      ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double megapixels = double(image.width()) * image.height() / 1e6;
    std::printf("%.3f ms for %zu cells of %.1f megapixels: %.3f ms a megapixel, %.1f ns a cell; holds %.0f bytes\n",
                median, cells, megapixels, median / megapixels, median * 1e6 / double(std::max<size_t>(1, cells)),
                art::CellStream::HeldBytes(job));
    return 0;
  }

  const bool mono = job.mode == art::Mode::Mono;
  const bool light = job.choices.background == art::Background::Light;
  std::string out;
  const std::string wholeText = [&] {
    std::string s;
    for (const char32_t u : text) putUtf8(s, u);
    return s;
  }();
  const art::CellStream::RowSink sink = [&](int, const art::Cell* cells, size_t count) {
    std::string previous;
    for (size_t j = 0; j < count; ++j) {
      const art::Cell& cell = cells[j];
      if (cell.glyph == art::Cell::kCovered) continue;
      std::string escape;
      if (!mono || light) {
        escape = "\x1b[" + code("38;2;", mono ? art::Rgb{0, 0, 0} : cell.ink);
        if (cell.hasBackground) escape += code(";48;2;", cell.background);
        else if (light) escape += ";48;2;255;255;255";
        escape += "m";
      }
      if (escape != previous) out += escape, previous = escape;
      if (cell.glyph == art::Cell::kWholeText) out += wholeText;
      else putUtf8(out, cell.glyph);
    }
    if (!mono || light) out += "\x1b[0m";
    out += '\n';
    return false;
  };
  if (streamed) {
    if (!streamJpeg(qPrintable(picturePath), job, sink)) {
      std::fprintf(stderr, "kamojira-art-bench: cannot read %s as a JPEG\n", qPrintable(picturePath));
      return 1;
    }
  } else {
    art::CellStream(job, sink).AddAll(picture);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
