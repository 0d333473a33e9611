#include "core/formats/drawing.h"

#include "core/base/memory.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>

namespace drawing {

namespace {

// Metrics are read at this many times the page's size, where Qt's 1/64 pixel
// steps are fine enough for the fractions a browser keeps.
constexpr int kFine = 100;

// A glyph needs a row of this many pixels to be readable; below it cells are blocks.
constexpr double kSmallestGlyphRow = 8;
// A glyph image larger than this (a long custom text, much enlarged) is not
// made: its cells are blocks.
constexpr double kLargestMask = 4 * 1024 * 1024;

constexpr uint32_t kBlack = 0xFF000000u;

// The glyph images kept at most.
constexpr size_t kCachedMasks = 128;

// One axis of the art: cell k covers the pixels from Edge(k) up to Edge(k + 1).
struct Axis {
  double step = 0;   // a cell's size in pixels
  double count = 0;  // cells

  qint64 Edge(double k) const { return static_cast<qint64>(std::floor(k * step + 0.5)); }
  // The cell that pixel x lies in, or -1 beyond the art.
  double CellOf(qint64 x) const {
    if (x < 0 || !(step > 0) || x >= Edge(count)) return -1;
    double k = std::floor((static_cast<double>(x) + 0.5) / step);
    while (k > 0 && Edge(k) > x) --k;
    while (Edge(k + 1) <= x) ++k;
    return k < count ? k : -1;
  }
};

// Where a glyph that starts `start` pixels into the art is drawn: the pixel
// it starts in, and how many quarters of a pixel to the right of it.
std::pair<qint64, int> glyphPlace(double start, int phases) {
  qint64 base = qint64(std::floor(start));
  int phase = int(std::lround((start - double(base)) * phases));
  if (phase == phases) {
    ++base;
    phase = 0;
  }
  return {base, phase};
}

uint32_t rgbWord(const page::CellWriter::Look& look) {
  return kBlack | uint32_t(look.red) << 16 | uint32_t(look.green) << 8 | uint32_t(look.blue);
}

// The colour drawn at coverage a (0 to 255) of a glyph over the black ground.
uint32_t inked(uint32_t colour, uint32_t a) {
  if (a == 0) return kBlack;
  if (a == 255) return colour;
  const uint32_t r = ((colour >> 16 & 0xFF) * a + 127) / 255, g = ((colour >> 8 & 0xFF) * a + 127) / 255,
                 b = ((colour & 0xFF) * a + 127) / 255;
  return kBlack | r << 16 | g << 8 | b;
}

}  // namespace

// ---- The face -----------------------------------------------------------------

Face Face::Of(const QFont& base) {
  Face face;
  face.font = base;
  face.font.setPixelSize(kPixelSize);
  return face;
}

Face Face::System() { return Of(QFontDatabase::systemFont(QFontDatabase::FixedFont)); }

Face Face::True() {
  Face face;
  QStringList families;
  for (const char* family : kTrueFamilies) families << QString::fromLatin1(family);
  families << QStringLiteral("monospace");
  face.font.setFamilies(families);
  face.font.setStyleHint(QFont::Monospace);
  face.font.setPixelSize(kTruePixelSize);
  face.shape = Shape::TrueProportions;
  return face;
}

double Face::Advance(const QString& text) const {
  QFont fine = font;
  fine.setPixelSize(font.pixelSize() * kFine);
  return QFontMetricsF(fine).horizontalAdvance(text) / kFine;
}

void PackRow(const uint32_t* from, int width, bool monochrome, uchar* to) {
  for (int x = 0; x < width; ++x) {
    const uint32_t p = from[x];
    if (monochrome) {
      to[x] = uchar(p & 0xFF);
    } else {
      to[3 * x] = uchar(p >> 16);
      to[3 * x + 1] = uchar(p >> 8);
      to[3 * x + 2] = uchar(p);
    }
  }
}

Metrics MetricsOf(const Face& face, const QString& text) {
  QFont fine = face.font;
  fine.setPixelSize(face.font.pixelSize() * kFine);
  const QFontMetricsF primary(fine);
  // A browser rounds each face's ascent and descent to whole pixels.
  const double ascent = qRound(primary.ascent() / kFine), descent = qRound(primary.descent() / kFine);
  Metrics m;
  m.cellWidth = face.Advance(text);
  if (face.shape == Shape::TrueProportions) {
    // Twice the width of the text's columns in the face's own advance (CSS's
    // "ch"), the glyphs centred in the line as CSS centres them.
    m.rowHeight = 2.0 * std::max(1, TextColumns(text)) * face.Advance(QStringLiteral("0"));
    m.baseline = ascent + (m.rowHeight - (ascent + descent)) / 2;
    return m;
  }
  // A row grows to the tallest face its glyphs take: a custom text that the
  // fixed-width face lacks is drawn in a fallback face, often a taller one.
  double top = ascent, bottom = descent;
  QTextLayout layout(text, fine);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QRawFont raw = run.rawFont();
    top = std::max(top, double(qRound(raw.ascent() / kFine)));
    bottom = std::max(bottom, double(qRound(raw.descent() / kFine)));
  }
  m.rowHeight = top + bottom + qRound(primary.leading() / kFine);
  m.baseline = top;
  return m;
}

// ---- The cells ------------------------------------------------------------------

Art Art::Of(const convert::Grid& grid, const sampling::PageJob& job, const QImage& picture, const QString& cellText) {
  Art art;
  art.grid = grid;
  art.job = job;
  art.picture = picture;
  art.cellText = cellText;
  art.columns = sampling::ColumnCount(job.columnBound);
  art.rows = sampling::RowCount(job.rowBound);
  return art;
}

Art Art::Without(const QString& reason) {
  Art art;
  art.reason = reason;
  return art;
}

Cell CellAt(const Art& art, int row, double column) {
  const int32_t py = sampling::SampledRow(art.job, row), px = sampling::SampledColumn(art.job, column);
  const bool inside = py >= 0 && px >= 0;
  const page::CellWriter cells(art.job.mode, art.job.customBytes);
  const page::CellWriter::Look look = cells.LookOf(inside ? sampling::Row(art.job.picture, py)[px] : 0u, inside);
  Cell cell;
  cell.text = art.job.mode == page::CharMode::ColorAnyChar ? art.cellText : QString(QLatin1Char(look.glyph));
  cell.colour = art.job.mode == page::CharMode::Monochrome ? 0xFFFFFFFFu : rgbWord(look);
  return cell;
}

namespace {

QByteArray written(const convert::Grid& grid, const sampling::PageJob& job) {
  std::optional<sampling::PageWriter> writer = convert::NewWriter(grid, job);
  if (!writer) return {};
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(sampling::PageBytes(job)));
  writer->Write(
      [&bytes](const char* data, size_t size) {
        bytes.append(data, static_cast<qsizetype>(size));
        return false;
      },
      [](size_t) {});
  return bytes;
}

}  // namespace

QByteArray PageBytes(const Art& art) { return art.HasPage() ? written(art.grid, art.job) : QByteArray(); }

QString PlainText(const Art& art) {
  if (!art.HasPage()) return {};
  if (art.job.mode == page::CharMode::ColorAnyChar) {
    const QString line = art.cellText.repeated(static_cast<qsizetype>(art.columns)) + QLatin1Char('\n');
    return line.repeated(static_cast<qsizetype>(art.rows));
  }
  // The glyphs are those of the monochrome page, whose rows hold nothing else.
  sampling::PageJob glyphs = art.job;
  glyphs.mode = page::CharMode::Monochrome;
  glyphs.customBytes.clear();
  const QByteArray page = written(art.grid, glyphs);
  const qsizetype header = sizeof page::kHeader - 1, footer = sizeof page::kFooter - 1;
  return QString::fromLatin1(page.mid(header, page.size() - header - footer));
}

// ---- Drawing ----------------------------------------------------------------------

namespace {

constexpr int32_t kBeyond = -2;  // a pixel column beyond the art

}  // namespace

ArtPainter::ArtPainter(Face face) : face_(std::move(face)) { measure(page::CharMode::Monochrome, QString()); }

// The cells' size for a text; a monochrome block is the grey of its glyph's
// ink spread over the cell: the mean of a row of such cells drawn at 100 %.
void ArtPainter::measure(page::CharMode mode, const QString& cellText) {
  const QString measured = mode == page::CharMode::ColorAnyChar ? cellText : QStringLiteral("@");
  if (measured_ && measured == measuredFor_) return;
  measured_ = true;
  measuredFor_ = measured;
  metrics_ = MetricsOf(face_, measured);
  masks_.clear();  // glyph images have the cell's size
  if (mode == page::CharMode::ColorAnyChar) return;
  constexpr int kCells = 20;
  const Axis across{metrics_.cellWidth, kCells};
  const int rowPixels = int(std::ceil(metrics_.rowHeight));
  for (const char glyph : page::kGlyphRamp) {
    std::array<Mask, kPhases> masks;
    for (int phase = 0; phase < kPhases; ++phase)
      masks[size_t(phase)] = renderMask(QString(QLatin1Char(glyph)), 1.0, phase);
    double ink = 0;
    for (int j = 0; j < kCells; ++j) {
      const auto [base, phase] = glyphPlace(j * metrics_.cellWidth, kPhases);
      const Mask& m = masks[size_t(phase)];
      for (qint64 x = across.Edge(j); x < across.Edge(j + 1) && x - base < m.width; ++x)
        for (int v = 0; v < std::min(m.height, rowPixels); ++v)
          ink += m.alpha[size_t(v) * size_t(m.width) + size_t(x - base)];
    }
    const double cover = ink / 255.0 / (double(across.Edge(kCells)) * metrics_.rowHeight);
    const uint32_t grey = uint32_t(std::lround(255 * std::min(1.0, cover)));
    inkGrey_[uint8_t(glyph)] = kBlack | grey * 0x010101u;
  }
}

void ArtPainter::SetArt(Art art) {
  art_ = std::move(art);
  if (!art_.HasPage()) {  // nothing to draw, nothing to measure
    columns_ = rows_ = 0;
    return;
  }
  SetCells(art_.job.mode, art_.cellText, art_.columns, art_.rows);
}

void ArtPainter::SetCells(page::CharMode mode, const QString& cellText, double columns, double rows) {
  mode_ = mode;
  cellText_ = cellText;
  columns_ = columns;
  rows_ = rows;
  measure(mode, cellText);
}

qint64 ArtPainter::Width(double scale) const { return Axis{metrics_.cellWidth * scale, columns_}.Edge(columns_); }

qint64 ArtPainter::Height(double scale) const { return Axis{metrics_.rowHeight * scale, rows_}.Edge(rows_); }

qint64 ArtPainter::RowTop(double i) const { return Axis{metrics_.rowHeight, rows_}.Edge(i); }

bool ArtPainter::DrawsGlyphs(double scale) const {
  const double rowHeight = metrics_.rowHeight * scale;
  return rowHeight >= kSmallestGlyphRow && std::ceil(metrics_.cellWidth * scale) * std::ceil(rowHeight) <= kLargestMask;
}

ArtPainter::Mask ArtPainter::renderMask(const QString& text, double scale, int phase) const {
  Mask m;
  m.width = std::max(1, int(std::ceil(metrics_.cellWidth * scale)) + (phase ? 1 : 0));
  m.height = std::max(1, int(std::ceil(metrics_.rowHeight * scale)));
  QImage image(m.width, m.height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    p.setFont(face_.font);
    p.scale(scale, scale);
    p.drawText(QPointF(double(phase) / kPhases / scale, metrics_.baseline), text);
  }
  m.alpha.resize(size_t(m.width) * size_t(m.height));
  for (int y = 0; y < m.height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < m.width; ++x) m.alpha[size_t(y) * size_t(m.width) + size_t(x)] = uint8_t(qAlpha(line[x]));
  }
  return m;
}

const ArtPainter::Mask& ArtPainter::mask(const QString& text, double scale, int phase) {
  const auto key = std::make_tuple(text, scale, phase);
  auto found = masks_.find(key);
  if (found != masks_.end()) return found->second;
  return masks_.emplace(key, renderMask(text, scale, phase)).first->second;
}

void ArtPainter::Paint(double scale, qint64 originX, qint64 originY, QImage& out) {
  if (!art_.HasPage() || !(scale > 0)) {
    out.fill(kBlack);
    return;
  }
  // The cells in view, from the job's own arithmetic: the columns once, each
  // row's pixels when it is drawn.
  const page::CellWriter cells(art_.job.mode, art_.job.customBytes);
  std::vector<int32_t> pixelColumn;
  paint(scale, originX, originY, out, [&](double i, const std::vector<double>& columns) -> const Look* {
    if (pixelColumn.size() != columns.size()) {
      pixelColumn.resize(columns.size());
      for (size_t k = 0; k < columns.size(); ++k) pixelColumn[k] = sampling::SampledColumn(art_.job, columns[k]);
    }
    looks_.resize(columns.size());
    const int32_t py = sampling::SampledRow(art_.job, int(i));
    const uint32_t* pixels = py >= 0 ? sampling::Row(art_.job.picture, py) : nullptr;
    for (size_t k = 0; k < columns.size(); ++k) {
      const bool inside = pixels && pixelColumn[k] >= 0;
      looks_[k] = cells.LookOf(inside ? pixels[pixelColumn[k]] : 0u, inside);
    }
    return looks_.data();
  });
}

void ArtPainter::PaintRow(double i, const Look* looks, QImage& out) {
  paint(1.0, 0, RowTop(i), out, [&](double row, const std::vector<double>& columns) -> const Look* {
    looks_.resize(columns.size());
    for (size_t k = 0; k < columns.size(); ++k)
      looks_[k] = row == i ? looks[size_t(columns[k])] : Look{0, 0, 0, ' '};
    return looks_.data();
  });
}

void ArtPainter::paint(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf) {
  if (DrawsGlyphs(scale)) paintGlyphs(scale, originX, originY, out, looksOf);
  else paintBlocks(scale, originX, originY, out, looksOf);
}

void ArtPainter::paintBlocks(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf) {
  const Axis across{metrics_.cellWidth * scale, columns_}, down{metrics_.rowHeight * scale, rows_};
  const int width = out.width(), height = out.height();
  const bool monochrome = mode_ == page::CharMode::Monochrome;

  // The cell under each pixel column, as an index into the cells in view.
  std::vector<int32_t> column(size_t(std::max(0, width)));
  std::vector<double> cellsInView;
  for (int x = 0; x < width; ++x) {
    const double j = across.CellOf(originX + x);
    if (j < 0) {
      column[size_t(x)] = kBeyond;
      continue;
    }
    if (cellsInView.empty() || cellsInView.back() != j) cellsInView.push_back(j);
    column[size_t(x)] = int32_t(cellsInView.size() - 1);
  }

  double previousRow = -1;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
    const double i = down.CellOf(originY + y);
    if (i < 0) {
      std::fill(line, line + width, kBlack);
      previousRow = -1;
      continue;
    }
    if (i == previousRow) {  // the same cells as the line above
      std::copy_n(reinterpret_cast<const uint32_t*>(out.constScanLine(y - 1)), width, line);
      continue;
    }
    previousRow = i;
    const Look* looks = looksOf(i, cellsInView);
    for (int x = 0; x < width; ++x) {
      const int32_t k = column[size_t(x)];
      if (k == kBeyond) {
        line[x] = kBlack;
        continue;
      }
      line[x] = monochrome ? inkGrey_[uint8_t(looks[k].glyph)] : rgbWord(looks[k]);
    }
  }
}

void ArtPainter::paintGlyphs(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf) {
  const Axis across{metrics_.cellWidth * scale, columns_}, down{metrics_.rowHeight * scale, rows_};
  const int width = out.width(), height = out.height();
  const page::CharMode mode = mode_;

  // The glyph images this scale needs, in each phase: the ramp's nine, or the
  // custom text. A small cache, the glyphs of a few scales: it is emptied
  // before these are taken from it, never while they are held.
  const size_t needed = size_t(kPhases) * (mode == page::CharMode::ColorAnyChar ? 1 : std::size(page::kGlyphRamp));
  if (masks_.size() + needed > kCachedMasks) masks_.clear();
  std::array<std::array<const Mask*, 256>, kPhases> glyphMask{};
  for (int phase = 0; phase < kPhases; ++phase) {
    if (mode == page::CharMode::ColorAnyChar) glyphMask[phase][0] = &mask(cellText_, scale, phase);
    else
      for (const char glyph : page::kGlyphRamp)
        glyphMask[phase][uint8_t(glyph)] = &mask(QString(QLatin1Char(glyph)), scale, phase);
  }

  // The cells across the view: each a run of pixel columns.
  struct Run {
    int begin, end;  // pixel columns of the view
    int32_t cell;    // the index among the cells in view, or kBeyond
    int u;           // the glyph image's column at begin
    int phase;       // where the glyph starts within its first pixel
  };
  std::vector<Run> runs;
  std::vector<double> cellsInView;
  for (int x = 0; x < width;) {
    const double j = across.CellOf(originX + x);
    if (j < 0) {  // the ground left of the art, or all that is right of it
      const int end = originX + x < 0 ? int(std::min<qint64>(width, -originX)) : width;
      runs.push_back({x, end, kBeyond, 0, 0});
      x = end;
      continue;
    }
    // The glyph starts where the cell does, between pixels; its pixels are the cell's.
    const auto [base, phase] = glyphPlace(j * across.step, kPhases);
    const int end = int(std::min<qint64>(width, across.Edge(j + 1) - originX));
    cellsInView.push_back(j);
    runs.push_back({x, end, int32_t(cellsInView.size() - 1), int(originX + x - base), phase});
    x = end;
  }

  double lookedRow = -1;  // the cell row whose looks are at hand: every pixel row of a cell row shares them
  const Look* looks = nullptr;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
    const double i = down.CellOf(originY + y);
    if (i < 0) {
      std::fill(line, line + width, kBlack);
      continue;
    }
    const int v = int(originY + y - down.Edge(i));
    if (i != lookedRow) {
      looks = looksOf(i, cellsInView);
      lookedRow = i;
    }
    for (const Run& run : runs) {
      if (run.cell == kBeyond) {
        std::fill(line + run.begin, line + run.end, kBlack);
        continue;
      }
      const Look& look = looks[run.cell];
      const Mask& m = *glyphMask[run.phase][mode == page::CharMode::ColorAnyChar ? 0 : uint8_t(look.glyph)];
      const uint32_t colour = mode == page::CharMode::Monochrome ? 0xFFFFFFFFu : rgbWord(look);
      const uint8_t* alpha = m.alpha.data() + size_t(std::min(v, m.height - 1)) * size_t(m.width);
      for (int x = run.begin, u = run.u; x < run.end; ++x, ++u)
        line[x] = u < m.width ? inked(colour, alpha[u]) : kBlack;
    }
  }
}

QImage ArtPainter::Picture() {
  const qint64 width = Width(1.0), height = Height(1.0);
  if (!art_.HasPage() || width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) return {};
  const bool monochrome = art_.job.mode == page::CharMode::Monochrome;
  // Drawn in strips, as the view draws, and copied into the picture's format.
  // A picture the process cannot hold is not begun: the kernel would end the program instead.
  constexpr int kStrip = 64;  // rows
  const double bytes = double(width) * (double(height) * (monochrome ? 1 : 3) + 4.0 * kStrip);
  if (bytes > base::AvailableMemory()) return {};
  QImage picture(int(width), int(height), monochrome ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  if (picture.isNull()) return {};
  QImage strip(int(width), kStrip, QImage::Format_RGB32);
  if (strip.isNull()) return {};
  for (int top = 0; top < height; top += kStrip) {
    Paint(1.0, 0, top, strip);
    const int rows = std::min<int>(kStrip, int(height) - top);
    for (int y = 0; y < rows; ++y)
      PackRow(reinterpret_cast<const uint32_t*>(strip.constScanLine(y)), int(width), monochrome, picture.scanLine(top + y));
  }
  return picture;
}

}  // namespace drawing
