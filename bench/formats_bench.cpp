// The formats against the page, in one run: for a 4000 x 1500 colour job each
// format's time (its bytes built row by row and handed to a sink that only
// counts them) beside the page's, as a ratio; then the web page's size
// against the page's for a photo at 200 columns and for a flat drawing.
//
//   kamojira-formats-bench [PHOTO [DRAWING]]   (generated pictures without them)
//   --no-png leaves out the PNG, whose picture at that size is 24000 x 18000 pixels.
#include "bench/bench_tools.h"
#include "core/formats/format.h"
#include "core/cells/job.h"
#include "core/decode/picture.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace {

formats::Job jobOf(const QImage& picture, formats::Kind kind, page::CharMode mode, double columns, double rows) {
  const auto grid = convert::GridOf(QString::number(columns), QString::number(rows));
  formats::Job job;
  job.kind = kind;
  job.cells = convert::JobOf(*grid, {0, 0, float(picture.width()), float(picture.height())}, mode,
                             QStringLiteral("@"), decode::PixelsOf(picture));
  if (mode == page::CharMode::ColorAnyChar) job.cellText = QStringLiteral("@");
  job.colors = formats::Colors::Full;
  job.title = QStringLiteral("bench");
  return job;
}

// The bytes written to a file, one write per row as the converter writes them.
double writtenToFile(const formats::Job& job, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) return -1;
  double bytes = 0;
  formats::Write(
      job,
      [&](const char* data, size_t size) {
        bytes += double(size);
        return file.write(data, qint64(size)) != qint64(size);
      },
      [](size_t) {});
  return bytes;
}

double bytesOf(const formats::Job& job) {
  double bytes = 0;
  formats::Write(job, [&](const char*, size_t size) { bytes += double(size); return false; }, [](size_t) {});
  return bytes;
}

// A photo's stand-in: smooth shapes with fine grain, every pixel a little different.
QImage photo(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  uint32_t noise = 2463534242u;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
      const double u = double(x) / width, v = double(y) / height;
      const int r = int(128 + 100 * std::sin(6 * u + 3 * v) + (noise & 15));
      const int g = int(128 + 100 * std::sin(4 * v - 2 * u) + ((noise >> 4) & 15));
      const int b = int(128 + 100 * std::cos(5 * u * v * 6) + ((noise >> 8) & 15));
      image.setPixel(x, y, qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
    }
  return image;
}

// A flat drawing: a few areas of one colour each.
QImage drawing(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(255, 255, 255));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if ((x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) < height * height / 9)
        image.setPixel(x, y, qRgb(220, 40, 40));
      else if (x > width / 2 && y > height / 4 && y < 3 * height / 4) image.setPixel(x, y, qRgb(30, 80, 200));
      else if (y > 7 * height / 8) image.setPixel(x, y, qRgb(40, 160, 60));
    }
  return image;
}

QImage pictureOr(const char* path, QImage generated) {
  if (!path) return generated;
  const decode::LoadedPicture loaded = decode::LoadPicture(QString::fromLocal8Bit(path), 0xFFFFFFFFu);
  if (loaded.image.isNull()) {
    std::fprintf(stderr, "kamojira-formats-bench: cannot read %s\n", path);
    std::exit(1);
  }
  return loaded.image;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the PNG draws glyphs
  bool png = true;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-png") png = false;
    else paths.push_back(argv[i]);
  }
  constexpr int kRepeats = 3;
  const QImage picture = bench::generatedPicture(4000, 3000);
  std::printf("4000 x 1500 cells, colour, from a generated 4000 x 3000 picture; median of %d runs (the PNG: one)\n\n",
              kRepeats);
  std::printf("%-10s %14s %12s %12s %14s %12s\n", "format", "bytes", "in memory s", "x the page", "to a file s",
              "x the page");
  double pageSeconds = 0, pageFileSeconds = 0;
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("out"));
  for (const formats::Info& info : formats::Table()) {
    if (info.kind == formats::Kind::Png && !png) continue;
    const formats::Job job = jobOf(picture, info.kind, page::CharMode::Color, 4000, 1500);
    double bytes = 0;
    std::vector<double> runs, fileRuns;
    for (int k = 0; k < (info.kind == formats::Kind::Png ? 1 : kRepeats); ++k) {
      runs.push_back(bench::seconds([&] { bytes = bytesOf(job); }));
      fileRuns.push_back(bench::seconds([&] { writtenToFile(job, path); }));
      QFile::remove(path);
    }
    const double s = bench::median(runs), f = bench::median(fileRuns);
    if (info.kind == formats::Kind::Page) pageSeconds = s, pageFileSeconds = f;
    std::printf("%-10s %14.0f %12.3f %12.2f %14.3f %12.2f\n", info.name, bytes, s, s / pageSeconds, f, f / pageFileSeconds);
    std::fflush(stdout);
  }

  std::printf("\nthe web page's size against the page's, colour:\n");
  const QImage shot = pictureOr(paths.size() > 0 ? paths[0] : nullptr, photo(1600, 1200));
  const QImage flat = pictureOr(paths.size() > 1 ? paths[1] : nullptr, drawing(1600, 1200));
  for (const auto& [name, image] : {std::pair<const char*, const QImage&>{"photo", shot}, {"flat drawing", flat}}) {
    const double rows = std::floor(200.0 * image.height() / image.width() / 2);
    for (const page::CharMode mode : {page::CharMode::Color, page::CharMode::ColorAnyChar}) {
      const double pageBytes = bytesOf(jobOf(image, formats::Kind::Page, mode, 200, rows));
      const double webBytes = bytesOf(jobOf(image, formats::Kind::Web, mode, 200, rows));
      std::printf("  %-13s %-17s 200 x %.0f: page %9.0f bytes, web %9.0f bytes (%.2f x)\n", name,
                  bench::modeName(mode), rows, pageBytes, webBytes, webBytes / pageBytes);
    }
  }
  return 0;
}
