#include "core/formats/painter.h"

#include "core/art/parts.h"
#include "core/base/memory.h"
#include "core/formats/format.h"
#include "core/formats/shape_images.h"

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

// The glyph images kept at most, and their bytes.
constexpr size_t kCachedMasks = 1024;
constexpr double kCachedMaskBytes = 32.0 * 1024 * 1024;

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

uint32_t rgbWord(art::Rgb c) { return kBlack | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | uint32_t(c.blue); }

// The colour drawn at coverage a (0 to 255) of a glyph over the black ground.
uint32_t inked(uint32_t colour, uint32_t a) {
  if (a == 0) return kBlack;
  if (a == 255) return colour;
  const uint32_t r = ((colour >> 16 & 0xFF) * a + 127) / 255, g = ((colour >> 8 & 0xFF) * a + 127) / 255,
                 b = ((colour & 0xFF) * a + 127) / 255;
  return kBlack | r << 16 | g << 8 | b;
}

// The same over any ground.
uint32_t blended(uint32_t colour, uint32_t ground, uint32_t a) {
  if (ground == kBlack) return inked(colour, a);
  if (a == 0) return ground;
  if (a == 255) return colour;
  const auto mix = [a](uint32_t c, uint32_t g) { return ((c & 0xFF) * a + (g & 0xFF) * (255 - a) + 127) / 255; };
  return kBlack | mix(colour >> 16, ground >> 16) << 16 | mix(colour >> 8, ground >> 8) << 8 | mix(colour, ground);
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

void ArtPainter::SetJob(const sampling::PageJob& job, const QString& cellText) {
  job_ = job;
  hasJob_ = true;
  artCells_ = nullptr;
  SetCells(job.mode, cellText, sampling::ColumnCount(job.columnBound), sampling::RowCount(job.rowBound));
}

void ArtPainter::SetArtCells(const Cell* cells, page::CharMode mode, const QString& cellText, double columns,
                             double rows, Tuning tuning) {
  hasJob_ = true;
  artCells_ = cells;
  tuning.art = true;
  SetCells(mode, cellText, columns, rows, tuning);
}

void ArtPainter::Clear() {  // nothing to draw, nothing to measure
  hasJob_ = false;
  artCells_ = nullptr;
  columns_ = rows_ = 0;
}

void ArtPainter::SetCells(page::CharMode mode, const QString& cellText, double columns, double rows, Tuning tuning) {
  mode_ = mode;
  cellText_ = cellText;
  columns_ = columns;
  rows_ = rows;
  tuning_ = tuning;
  paper_ = tuning.light ? 0xFFFFFFFFu : kBlack;
  pen_ = tuning.light ? kBlack : 0xFFFFFFFFu;
  textInk_ = 64;
  if (!cellText.isEmpty()) {
    int sum = 0, n = 0;
    for (const char32_t u : cellText.toUcs4()) sum += art::InkOf(u, 64), ++n;
    textInk_ = sum / n;
  }
  // A flowing text's cells are a column wide, as the ramp's.
  measure(tuning.oneColumn ? page::CharMode::Color : mode, cellText);
}

qint64 ArtPainter::Width(double scale) const { return Axis{metrics_.cellWidth * scale, columns_}.Edge(columns_); }

qint64 ArtPainter::Height(double scale) const { return Axis{metrics_.rowHeight * scale, rows_}.Edge(rows_); }

qint64 ArtPainter::RowTop(double i) const { return Axis{metrics_.rowHeight, rows_}.Edge(i); }

bool ArtPainter::DrawsGlyphs(double scale) const {
  const double rowHeight = metrics_.rowHeight * scale;
  return rowHeight >= kSmallestGlyphRow && std::ceil(metrics_.cellWidth * scale) * std::ceil(rowHeight) <= kLargestMask;
}

ArtPainter::Mask ArtPainter::renderMask(const QString& text, double scale, int phase) const {
  const QList<uint> codes = text.toUcs4();
  const char32_t code = codes.size() == 1 ? char32_t(codes[0]) : 0;
  if (IsShape(code)) {
    const ShapeImage shape = ShapeImageOf(code, metrics_.cellWidth * scale, metrics_.rowHeight * scale,
                                          double(phase) / kPhases);
    return {shape.width, shape.height, shape.alpha};
  }
  // A wide character of a flowing text takes its cell and the next.
  const double width = metrics_.cellWidth * (tuning_.oneColumn && formats::TextColumns(text) == 2 ? 2 : 1);
  Mask m;
  m.width = std::max(1, int(std::ceil(width * scale)) + (phase ? 1 : 0));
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
  const Mask& made = masks_.emplace(key, renderMask(text, scale, phase)).first->second;
  maskBytes_ += double(made.alpha.size());
  return made;
}

const ArtPainter::Mask& ArtPainter::glyphMask(char32_t glyph, double scale, int phase) {
  if (glyph == Cell::kWholeText) return mask(cellText_, scale, phase);
  return mask(QString::fromUcs4(&glyph, 1), scale, phase);
}

uint32_t ArtPainter::inkGrey(char32_t glyph) const {
  if (glyph < 256 && inkGrey_[glyph]) return inkGrey_[glyph];
  const int ink = glyph == Cell::kWholeText ? textInk_ : art::InkOf(glyph, 64);
  return kBlack | uint32_t(ink) * 0x010101u;
}

void ArtPainter::Paint(double scale, qint64 originX, qint64 originY, QImage& out) {
  if (!hasJob_ || !(scale > 0)) {
    out.fill(paper_);
    return;
  }
  if (artCells_) {
    paint(scale, originX, originY, out, [&](double i, const std::vector<double>& columns) -> const Cell* {
      const Cell* row = artCells_ + size_t(i) * size_t(columns_);
      looks_.resize(columns.size());
      for (size_t k = 0; k < columns.size(); ++k) looks_[k] = row[size_t(columns[k])];
      return looks_.data();
    });
    return;
  }
  // The cells in view, from the job's own arithmetic: the columns once, each
  // row's pixels when it is drawn.
  const page::CellWriter cells(job_.mode, job_.customBytes);
  const bool whole = job_.mode == page::CharMode::ColorAnyChar;
  std::vector<int32_t> pixelColumn;
  paint(scale, originX, originY, out, [&](double i, const std::vector<double>& columns) -> const Cell* {
    if (pixelColumn.size() != columns.size()) {
      pixelColumn.resize(columns.size());
      for (size_t k = 0; k < columns.size(); ++k) pixelColumn[k] = sampling::PixelColumn(job_, columns[k]);
    }
    looks_.resize(columns.size());
    const uint32_t* line = sampling::SampledLine(job_, int(i));
    for (size_t k = 0; k < columns.size(); ++k) {
      const Look look = sampling::CellLook(cells, line, pixelColumn[k]);
      Cell& cell = looks_[k];
      cell.glyph = whole ? Cell::kWholeText : char32_t(uint8_t(look.glyph));
      cell.ink = {uint8_t(look.red), uint8_t(look.green), uint8_t(look.blue)};
    }
    return looks_.data();
  });
}

void ArtPainter::PaintRow(double i, const Cell* cells, QImage& out) {
  paint(1.0, 0, RowTop(i), out, [&](double row, const std::vector<double>& columns) -> const Cell* {
    looks_.resize(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) looks_[k] = row == i ? cells[size_t(columns[k])] : Cell{};
    return looks_.data();
  });
}

void ArtPainter::paint(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf) {
  if (DrawsGlyphs(scale)) paintGlyphs(scale, originX, originY, out, looksOf);
  else paintBlocks(scale, originX, originY, out, looksOf);
}

uint32_t ArtPainter::blockColour(const Cell& cell) const {
  const bool monochrome = mode_ == page::CharMode::Monochrome;
  if (!tuning_.art) return monochrome ? inkGrey_[uint8_t(cell.glyph)] : rgbWord(cell.ink);
  // The art layer's cell as seen from afar: its ink over its ground by the glyph's ink.
  const uint32_t ink = monochrome ? pen_ : rgbWord(cell.ink);
  const uint32_t ground = cell.hasBackground ? rgbWord(cell.background) : paper_;
  return blended(ink, ground, inkGrey(cell.glyph) & 0xFF);
}

void ArtPainter::paintBlocks(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf) {
  const Axis across{metrics_.cellWidth * scale, columns_}, down{metrics_.rowHeight * scale, rows_};
  const int width = out.width(), height = out.height();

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
  std::vector<uint32_t> colours;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
    const double i = down.CellOf(originY + y);
    if (i < 0) {
      std::fill(line, line + width, paper_);
      previousRow = -1;
      continue;
    }
    if (i == previousRow) {  // the same cells as the line above
      std::copy_n(reinterpret_cast<const uint32_t*>(out.constScanLine(y - 1)), width, line);
      continue;
    }
    previousRow = i;
    const Cell* cells = looksOf(i, cellsInView);
    colours.resize(cellsInView.size());
    for (size_t k = 0; k < cellsInView.size(); ++k) colours[k] = blockColour(cells[k]);
    // A second column takes its wide character's light.
    for (size_t k = 1; k < cellsInView.size(); ++k)
      if (cells[k].glyph == Cell::kCovered) colours[k] = colours[k - 1];
    for (int x = 0; x < width; ++x) {
      const int32_t k = column[size_t(x)];
      line[x] = k == kBeyond ? paper_ : colours[size_t(k)];
    }
  }
}

void ArtPainter::paintGlyphs(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf) {
  const Axis across{metrics_.cellWidth * scale, columns_}, down{metrics_.rowHeight * scale, rows_};
  const int width = out.width(), height = out.height();
  const bool monochrome = mode_ == page::CharMode::Monochrome;

  // The glyph images, a small cache of a few scales' glyphs: emptied before
  // a painting takes any, never while it holds them.
  if (masks_.size() > kCachedMasks || maskBytes_ > kCachedMaskBytes) {
    masks_.clear();
    maskBytes_ = 0;
  }
  std::array<std::array<const Mask*, 128>, kPhases> ascii{};  // this painting's, by ASCII glyph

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

  double lookedRow = -1;  // the cell row whose cells are at hand: every pixel row of a cell row shares them
  const Cell* cells = nullptr;
  std::vector<const Mask*> runMask(runs.size(), nullptr);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
    const double i = down.CellOf(originY + y);
    if (i < 0) {
      std::fill(line, line + width, paper_);
      continue;
    }
    const int v = int(originY + y - down.Edge(i));
    if (i != lookedRow) {
      cells = looksOf(i, cellsInView);
      lookedRow = i;
      for (size_t r = 0; r < runs.size(); ++r) {
        if (runs[r].cell == kBeyond) continue;
        const char32_t glyph = cells[runs[r].cell].glyph;
        const int phase = runs[r].phase;
        if (glyph == Cell::kCovered) {
          runMask[r] = nullptr;
        } else if (glyph < 128) {
          const Mask*& m = ascii[size_t(phase)][glyph];
          if (!m) m = &glyphMask(glyph, scale, phase);
          runMask[r] = m;
        } else {
          runMask[r] = &glyphMask(glyph, scale, phase);
        }
      }
    }
    for (size_t r = 0; r < runs.size(); ++r) {
      const Run& run = runs[r];
      if (run.cell == kBeyond) {
        std::fill(line + run.begin, line + run.end, paper_);
        continue;
      }
      const Cell& cell = cells[run.cell];
      const Mask* m = runMask[r];
      int u = run.u;
      if (!m && r > 0 && runs[r - 1].cell != kBeyond && runMask[r - 1]) {
        // The second column of a wide character: the rest of its image.
        m = runMask[r - 1];
        u = runs[r - 1].u + (run.begin - runs[r - 1].begin);
      }
      const uint32_t colour = monochrome ? pen_ : rgbWord(cell.ink);
      const uint32_t ground = cell.hasBackground ? rgbWord(cell.background) : paper_;
      if (!m) {
        std::fill(line + run.begin, line + run.end, ground);
        continue;
      }
      const uint8_t* alpha = m->alpha.data() + size_t(std::min(v, m->height - 1)) * size_t(m->width);
      for (int x = run.begin; x < run.end; ++x, ++u) line[x] = u < m->width ? blended(colour, ground, alpha[u]) : ground;
    }
  }
}

QImage ArtPainter::Picture() {
  const qint64 width = Width(1.0), height = Height(1.0);
  if (!hasJob_ || width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) return {};
  const bool monochrome = mode_ == page::CharMode::Monochrome;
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
