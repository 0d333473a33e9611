#include "core/formats/painter.h"

#include "core/base/memory.h"
#include "core/formats/format.h"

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

// One axis of the art: cell k covers the pixels from Edge(k) up to Edge(k + 1),
// the first from `offset` on (the room above the first row).
struct Axis {
  double step = 0;    // a cell's size in pixels
  double count = 0;   // cells
  double offset = 0;  // pixels before the first cell

  qint64 Edge(double k) const { return static_cast<qint64>(std::floor(offset + k * step + 0.5)); }
  // The cell that pixel x lies in, or -1 beyond the cells.
  double CellOf(qint64 x) const {
    if (!(step > 0) || x < Edge(0) || x >= Edge(count)) return -1;
    return Nearest(x);
  }
  // The cell that pixel x lies in, or the nearest one beyond the cells.
  double Nearest(qint64 x) const {
    if (!(step > 0) || count < 1) return 0;
    double k = std::clamp(std::floor((static_cast<double>(x) + 0.5 - offset) / step), 0.0, count - 1);
    while (k > 0 && Edge(k) > x) --k;
    while (k + 1 < count && Edge(k + 1) <= x) ++k;
    return k;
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

// c * a / 255, rounded, for every channel value c and coverage a: a block's
// channel by table, a cell at a time.
const std::array<uint8_t, 256 * 256>& scaledChannels() {
  static const std::array<uint8_t, 256 * 256> table = [] {
    std::array<uint8_t, 256 * 256> t{};
    for (uint32_t a = 0; a < 256; ++a)
      for (uint32_t c = 0; c < 256; ++c) t[a * 256 + c] = uint8_t((c * a + 127) / 255);
    return t;
  }();
  return table;
}

// A glyph's colour at coverage a laid over what is drawn there already.
uint32_t over(uint32_t under, uint32_t colour, uint32_t a) {
  if (a == 0) return under;
  if (a == 255) return colour;
  const auto channel = [&](int shift) {
    return ((colour >> shift & 0xFF) * a + (under >> shift & 0xFF) * (255 - a) + 127) / 255 << shift;
  };
  return kBlack | channel(16) | channel(8) | channel(0);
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
  for (const char* family : formats::kTrueFamilies) families << QString::fromLatin1(family);
  families << QStringLiteral("monospace");
  face.font.setFamilies(families);
  face.font.setStyleHint(QFont::Monospace);
  face.font.setPixelSize(formats::kTruePixelSize);
  face.cellShape = CellShape::TrueProportions;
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
  if (face.cellShape == CellShape::TrueProportions) {
    // Twice the width of the text's columns in the face's own advance (CSS's
    // "ch"), the glyphs centred in the line as CSS centres them.
    m.rowHeight = 2.0 * std::max(1, formats::TextColumns(text)) * face.Advance(QStringLiteral("0"));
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

// ---- Drawing ----------------------------------------------------------------------

namespace {

constexpr int32_t kBeyond = -2;  // a pixel column beyond the art

}  // namespace

ArtPainter::ArtPainter(Face face) : face_(std::move(face)) { measure(page::CharMode::Monochrome, QString()); }

// The cells' size for a text; how far the glyphs' ink reaches beyond their
// row; and each glyph's cover: the share of a cell its ink lights, the mean
// of a row of such cells drawn at 100 %, which its block is lit by.
void ArtPainter::measure(page::CharMode mode, const QString& cellText) {
  const bool anyChar = mode == page::CharMode::ColorAnyChar;
  const QString measured = anyChar ? cellText : QStringLiteral("@");
  if (measured_ && measured == measuredFor_ && anyChar == measuredAnyChar_) return;
  measured_ = true;
  measuredFor_ = measured;
  measuredAnyChar_ = anyChar;
  metrics_ = MetricsOf(face_, measured);
  masks_.clear();  // glyph images have the cell's size
  std::vector<QString> glyphs;
  if (anyChar) glyphs.push_back(cellText);
  else
    for (const char glyph : page::kGlyphRamp) glyphs.push_back(QString(QLatin1Char(glyph)));

  // Each glyph drawn in each phase into an image of three ems above and
  // below its baseline, where it is drawn top rows below the image's top;
  // the ink's rows in those images, and the cover of a row of such cells.
  const int reach = 3 * face_.font.pixelSize();
  const int top = reach - int(std::floor(metrics_.baseline)), tall = 2 * reach + 2;
  int first = INT_MAX, last = -1;
  const auto inkOf = [&](const Mask& m, int fromColumn, int toColumn) {
    double ink = 0;
    for (int v = 0; v < m.height; ++v)
      for (int u = std::max(0, fromColumn); u < std::min(m.width, toColumn); ++u)
        if (const uint8_t a = m.alpha[size_t(v) * size_t(m.width) + size_t(u)]) {
          ink += a;
          first = std::min(first, v);
          last = std::max(last, v);
        }
    return ink;
  };
  constexpr int kCells = 20;
  const Axis across{metrics_.cellWidth, kCells};
  for (const QString& glyph : glyphs) {
    double ink = 0, area = double(across.Edge(kCells)) * metrics_.rowHeight;
    if (std::ceil(metrics_.cellWidth + 1) * tall <= kLargestMask) {
      std::array<Mask, kPhases> drawn;
      for (int phase = 0; phase < kPhases; ++phase)
        drawn[size_t(phase)] =
            renderMask(glyph, 1.0, phase, top, tall, int(std::ceil(metrics_.cellWidth)) + (phase ? 1 : 0));
      for (const Mask& m : drawn) inkOf(m, 0, INT_MAX);  // the reach, of every phase
      for (int j = 0; j < kCells; ++j) {
        const auto [base, phase] = glyphPlace(j * metrics_.cellWidth, kPhases);
        ink += inkOf(drawn[size_t(phase)], int(across.Edge(j) - base), int(across.Edge(j + 1) - base));
      }
    } else {
      // A text too wide to draw whole (a long custom text): a cell of it, in pieces.
      area = metrics_.cellWidth * metrics_.rowHeight;
      for (qsizetype at = 0; at < glyph.size();) {
        qsizetype n = std::min<qsizetype>(64, glyph.size() - at);
        if (at + n < glyph.size() && glyph[at + n - 1].isHighSurrogate()) ++n;
        const QString piece = glyph.mid(at, n);
        ink += inkOf(renderMask(piece, 1.0, 0, top, tall, int(std::ceil(face_.Advance(piece))) + 1), 0, INT_MAX);
        at += n;
      }
    }
    const double cover = area > 0 ? std::min(1.0, ink / 255.0 / area) : 0;
    cover_[anyChar ? 0 : uint8_t(glyph[0].toLatin1())] = uint8_t(std::lround(255 * cover));
  }
  above_ = last < 0 ? 0 : std::max(0, top - first);
  // Below a row of floor(rowHeight) pixels, the shortest a row is.
  below_ = last < 0 ? 0 : std::max(0, last + 1 - top - int(std::floor(metrics_.rowHeight)));
}

void ArtPainter::SetJob(const sampling::PageJob& job, const QString& cellText) {
  job_ = job;
  hasJob_ = true;
  SetCells(job.mode, cellText, sampling::ColumnCount(job.columnBound), sampling::RowCount(job.rowBound));
}

void ArtPainter::Clear() {  // nothing to draw, nothing to measure
  hasJob_ = false;
  columns_ = rows_ = 0;
}

void ArtPainter::SetCells(page::CharMode mode, const QString& cellText, double columns, double rows) {
  mode_ = mode;
  cellText_ = cellText;
  columns_ = columns;
  rows_ = rows;
  measure(mode, cellText);
}

qint64 ArtPainter::Width(double scale) const { return Axis{metrics_.cellWidth * scale, columns_}.Edge(columns_); }

qint64 ArtPainter::Height(double scale) const {
  return rows_ > 0 ? qint64(std::floor(ArtHeight() * scale + 0.5)) : 0;
}

qint64 ArtPainter::RowTop(double i) const { return Axis{metrics_.rowHeight, rows_, double(above_)}.Edge(i); }

int ArtPainter::Reach() const {
  const double row = std::max(1.0, std::floor(metrics_.rowHeight));
  return int(std::ceil(std::max(above_, below_) / row));
}

// A glyph image at a scale reaches the ink's rows beyond its row, and one
// more each way for what a scale's rounding moves.
std::pair<int, int> ArtPainter::maskRows(double scale) const {
  const int top = int(std::ceil(above_ * scale)) + 1;
  return {top, top + int(std::ceil((metrics_.rowHeight + below_) * scale)) + 1};
}

bool ArtPainter::DrawsGlyphs(double scale) const {
  const double rowHeight = metrics_.rowHeight * scale;
  return rowHeight >= kSmallestGlyphRow &&
         std::ceil(metrics_.cellWidth * scale) * double(maskRows(scale).second) <= kLargestMask;
}

ArtPainter::Mask ArtPainter::renderMask(const QString& text, double scale, int phase) const {
  const auto [top, height] = maskRows(scale);
  return renderMask(text, scale, phase, top, height, int(std::ceil(metrics_.cellWidth * scale)) + (phase ? 1 : 0));
}

ArtPainter::Mask ArtPainter::renderMask(const QString& text, double scale, int phase, int top, int height,
                                        int width) const {
  Mask m;
  QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return m;  // no memory for it: no ink
  m.width = image.width();
  m.height = image.height();
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    p.setFont(face_.font);
    p.scale(scale, scale);
    p.drawText(QPointF(double(phase) / kPhases / scale, top / scale + metrics_.baseline), text);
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
  if (!hasJob_ || !(scale > 0)) {
    out.fill(kBlack);
    return;
  }
  // The cells in view, from the job's own arithmetic: the columns once, each
  // row's pixels when it is drawn.
  const page::CellWriter cells(job_.mode, job_.customBytes);
  std::vector<int32_t> pixelColumn;
  paint(scale, originX, originY, out, [&](double i, const std::vector<double>& columns) -> const Look* {
    if (pixelColumn.size() != columns.size()) {
      pixelColumn.resize(columns.size());
      for (size_t k = 0; k < columns.size(); ++k) pixelColumn[k] = sampling::PixelColumn(job_, columns[k]);
    }
    looks_.resize(columns.size());
    const uint32_t* line = sampling::SampledLine(job_, int(i));
    for (size_t k = 0; k < columns.size(); ++k) looks_[k] = sampling::CellLook(cells, line, pixelColumn[k]);
    return looks_.data();
  });
}

void ArtPainter::PaintRows(qint64 top, const std::function<const Look*(double row)>& rowLooks, QImage& out) {
  paint(1.0, 0, top, out, [&](double row, const std::vector<double>& columns) -> const Look* {
    const Look* looks = rowLooks(row);
    if (!looks) return nullptr;
    looks_.resize(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) looks_[k] = looks[size_t(columns[k])];
    return looks_.data();
  });
}

void ArtPainter::paint(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf) {
  if (DrawsGlyphs(scale)) paintGlyphs(scale, originX, originY, out, looksOf);
  else paintBlocks(scale, originX, originY, out, looksOf);
}

void ArtPainter::paintBlocks(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf) {
  const Axis across{metrics_.cellWidth * scale, columns_}, down{metrics_.rowHeight * scale, rows_, above_ * scale};
  const int width = out.width(), height = out.height();
  const page::CharMode mode = mode_;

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
  std::vector<uint32_t> shade(cellsInView.size());  // each cell's block in this row
  const uint8_t* channels = scaledChannels().data();
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
    const double i = down.CellOf(originY + y);
    const Look* looks = i < 0 || i == previousRow ? nullptr : looksOf(i, cellsInView);
    if (i < 0 || (i != previousRow && !looks)) {
      std::fill(line, line + width, kBlack);
      previousRow = -1;
      continue;
    }
    if (i == previousRow) {  // the same cells as the line above
      std::copy_n(reinterpret_cast<const uint32_t*>(out.constScanLine(y - 1)), width, line);
      continue;
    }
    previousRow = i;
    for (size_t k = 0; k < shade.size(); ++k) {  // inked(colour, cover), by table
      const Look& look = looks[k];
      const uint8_t* scaled = channels + 256 * cover_[mode == page::CharMode::ColorAnyChar ? 0 : uint8_t(look.glyph)];
      shade[k] = mode == page::CharMode::Monochrome
                     ? kBlack | uint32_t(scaled[255]) * 0x010101u
                     : kBlack | uint32_t(scaled[look.red & 0xFF]) << 16 | uint32_t(scaled[look.green & 0xFF]) << 8 |
                           uint32_t(scaled[look.blue & 0xFF]);
    }
    for (int x = 0; x < width; ++x) {
      const int32_t k = column[size_t(x)];
      line[x] = k == kBeyond ? kBlack : shade[size_t(k)];
    }
  }
}

void ArtPainter::paintGlyphs(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf) {
  const Axis across{metrics_.cellWidth * scale, columns_}, down{metrics_.rowHeight * scale, rows_, above_ * scale};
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

  // The rows whose glyphs reach a pixel row: those whose glyph images, from
  // maskTop rows above their cell's top for maskHeight rows, hold it; their
  // looks, kept while pixel rows they reach are drawn.
  const auto [maskTop, maskHeight] = maskRows(scale);
  const double reach = std::ceil(double(std::max(maskTop, maskHeight - maskTop)) / std::max(1.0, down.step)) + 1;
  const qint64 artHeight = Height(scale);
  struct Reaching {
    int v;  // the glyph image's row
    const Look* looks;
  };
  std::vector<Reaching> reaching;
  std::vector<std::pair<double, std::vector<Look>>> kept;  // each row's looks, in row order
  const auto looksOfRow = [&](double i) -> const Look* {
    for (const auto& [row, looks] : kept)
      if (row == i) return looks.data();
    const Look* looks = looksOf(i, cellsInView);
    if (!looks) return nullptr;
    kept.emplace_back(i, std::vector<Look>(looks, looks + cellsInView.size()));
    return kept.back().second.data();
  };
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
    const qint64 pixelRow = originY + y;
    reaching.clear();
    if (pixelRow >= 0 && pixelRow < artHeight && rows_ >= 1) {
      const double nearest = down.Nearest(pixelRow);
      while (!kept.empty() && kept.front().first < nearest - reach) kept.erase(kept.begin());
      for (double i = std::max(0.0, nearest - reach); i <= std::min(rows_ - 1, nearest + reach); ++i) {
        const qint64 v = pixelRow - (down.Edge(i) - maskTop);
        if (v < 0 || v >= maskHeight) continue;
        if (const Look* looks = looksOfRow(i)) reaching.push_back({int(v), looks});
      }
    }
    if (reaching.empty()) {
      std::fill(line, line + width, kBlack);
      continue;
    }
    for (const Run& run : runs) {
      if (run.cell == kBeyond) {
        std::fill(line + run.begin, line + run.end, kBlack);
        continue;
      }
      // Each row's glyph over the rows' above it, as a browser draws them in turn.
      for (size_t r = 0; r < reaching.size(); ++r) {
        const Look& look = reaching[r].looks[run.cell];
        const Mask& m = *glyphMask[run.phase][mode == page::CharMode::ColorAnyChar ? 0 : uint8_t(look.glyph)];
        const uint32_t colour = mode == page::CharMode::Monochrome ? 0xFFFFFFFFu : rgbWord(look);
        if (reaching[r].v >= m.height) continue;  // an image that could not be made
        const uint8_t* alpha = m.alpha.data() + size_t(reaching[r].v) * size_t(m.width);
        if (r == 0)
          for (int x = run.begin, u = run.u; x < run.end; ++x, ++u)
            line[x] = u < m.width ? inked(colour, alpha[u]) : kBlack;
        else
          for (int x = run.begin, u = run.u; x < run.end && u < m.width; ++x, ++u)
            line[x] = over(line[x], colour, alpha[u]);
      }
    }
  }
}

QImage ArtPainter::Picture() {
  const qint64 width = Width(1.0), height = Height(1.0);
  if (!hasJob_ || width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) return {};
  const bool monochrome = job_.mode == page::CharMode::Monochrome;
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
