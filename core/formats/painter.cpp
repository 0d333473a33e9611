#include "core/formats/painter.h"

#include "core/art/parts.h"
#include "core/base/memory.h"
#include "core/formats/painter_pixels.h"
#include "core/formats/shape_images.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace drawing {

using namespace pixels;

namespace {

// A glyph needs a row of this many pixels to be readable; below it cells are blocks.
constexpr double kSmallestGlyphRow = 8;
// A glyph image larger than this (a long custom text, much enlarged) is not
// made: its cells are blocks.
constexpr double kLargestMask = 4 * 1024 * 1024;

// A glyph's ink, 0 to 255, where the face data does not know it.
constexpr int kUnknownInk = 64;

}  // namespace

Tuning TuningOf(const art::Choices& choices, page::CharMode mode, const QString& cellText) {
  Tuning tuning;
  tuning.art = !choices.Neutral();
  if (!tuning.art) return tuning;
  tuning.light = choices.background == art::Background::Light;
  tuning.oneColumn = mode == page::CharMode::ColorAnyChar && choices.textFlow;
  if (mode == page::CharMode::ColorAnyChar) {
    // A whole text is measured as the page's; a flowing one by its characters.
    if (tuning.oneColumn) tuning.glyphs = cellText.toStdU32String();
    return tuning;
  }
  switch (choices.symbols) {
    case art::Symbols::Ramp:
      if (choices.ramp == art::Ramp::Own && !choices.ownRamp.empty()) tuning.glyphs = choices.ownRamp;
      else if (choices.ramp == art::Ramp::Coverage)
        for (const char32_t u : art::CoverageRamp()) tuning.glyphs += u;
      else tuning.glyphs = art::kPageRamp;
      break;
    case art::Symbols::Ascii:
      for (char32_t u = 0x20; u < 0x7F; ++u) tuning.glyphs += u;
      break;
    case art::Symbols::Blocks:
    case art::Symbols::Half:
    case art::Symbols::Braille: break;  // shapes, and the space
  }
  return tuning;
}

ArtPainter::ArtPainter(Face face) : face_(std::move(face)) { measure(page::CharMode::Monochrome, QString(), nullptr); }

// The cells' size for a text; how far the glyphs' ink reaches beyond their
// row; and each glyph's cover: the share of a cell its ink lights, the mean
// of a row of such cells drawn at 100 %, which its block is lit by. The art
// layer's cells (tuned) reach as far as the glyphs they may hold: the custom
// text whole, or the tuning's characters (none for shapes alone).
void ArtPainter::measure(page::CharMode mode, const QString& cellText, const std::u32string* tuned) {
  const bool anyChar = mode == page::CharMode::ColorAnyChar;
  const QString measured = anyChar ? cellText : QStringLiteral("@");
  const std::u32string extra = tuned ? *tuned : std::u32string();
  if (measured_ && measured == measuredFor_ && anyChar == measuredAnyChar_ && bool(tuned) == measuredTuned_ &&
      extra == measuredGlyphs_)
    return;
  measured_ = true;
  measuredFor_ = measured;
  measuredAnyChar_ = anyChar;
  measuredTuned_ = tuned;
  measuredGlyphs_ = extra;
  metrics_ = MetricsOf(face_, measured);
  masks_.clear();  // glyph images have the cell's size
  maskBytes_ = 0;
  cover_.fill(0);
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
  // The page's glyphs (the ramp, or the custom text) count in the reach
  // unless tuned cells hold other glyphs than the custom text.
  const bool baseReaches = !tuned || anyChar;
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
        const auto [base, phase] = GlyphPlace(j * metrics_.cellWidth, kPhases);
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
  if (!baseReaches) first = INT_MAX, last = -1;
  // The art layer's characters of the face (its shapes fill their cells, a
  // space has no ink): their reach, each drawn once, as wide as its columns.
  for (const char32_t code : extra) {
    if (IsShape(code) || code == U' ') continue;
    const QString text = QString::fromUcs4(&code, 1);
    const int columns = std::max(1, formats::TextColumns(text));
    const double width = std::ceil(metrics_.cellWidth * columns) + 1;
    if (width * tall <= kLargestMask) inkOf(renderMask(text, 1.0, 0, top, tall, int(width)), 0, INT_MAX);
  }
  above_ = last < 0 ? 0 : std::max(0, top - first);
  // Below a row of floor(rowHeight) pixels, the shortest a row is.
  below_ = last < 0 ? 0 : std::max(0, last + 1 - top - int(std::floor(metrics_.rowHeight)));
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
  SetCells(mode, cellText, columns, rows, std::move(tuning));
}

void ArtPainter::Clear() {  // nothing to draw, nothing to measure
  hasJob_ = false;
  artCells_ = nullptr;
  columns_ = rows_ = 0;
  paper_ = kBlack;
}

void ArtPainter::SetCells(page::CharMode mode, const QString& cellText, double columns, double rows, Tuning tuning) {
  // A glyph image of the art layer's may be a shape, or two columns wide.
  if (tuning.art != tuning_.art || tuning.oneColumn != tuning_.oneColumn) {
    masks_.clear();
    maskBytes_ = 0;
  }
  mode_ = mode;
  cellText_ = cellText;
  columns_ = columns;
  rows_ = rows;
  tuning_ = std::move(tuning);
  paper_ = tuning_.light ? kWhite : kBlack;
  pen_ = tuning_.light ? kBlack : kWhite;
  textInk_ = kUnknownInk;
  if (!cellText.isEmpty()) {
    int sum = 0, n = 0;
    for (const char32_t u : cellText.toUcs4()) sum += art::InkOf(u, kUnknownInk), ++n;
    textInk_ = sum / n;
  }
  // A flowing text's cells are a column wide, as the ramp's.
  measure(tuning_.oneColumn ? page::CharMode::Color : mode, cellText, tuning_.art ? &tuning_.glyphs : nullptr);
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
  if (tuning_.art) {
    const QList<uint> codes = text.toUcs4();
    const char32_t code = codes.size() == 1 ? char32_t(codes[0]) : 0;
    if (IsShape(code)) {
      ShapeImage shape =
          ShapeImageOf(code, metrics_.cellWidth * scale, metrics_.rowHeight * scale, double(phase) / kPhases);
      return {shape.width, shape.height, std::move(shape.alpha), true};
    }
  }
  // A wide character of a flowing text takes its cell and the next.
  const double width = metrics_.cellWidth * (tuning_.oneColumn && formats::TextColumns(text) == 2 ? 2 : 1);
  const auto [top, height] = maskRows(scale);
  return renderMask(text, scale, phase, top, height, int(std::ceil(width * scale)) + (phase ? 1 : 0));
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
  const Mask& made = masks_.emplace(key, renderMask(text, scale, phase)).first->second;
  maskBytes_ += double(made.alpha.size());
  return made;
}

const ArtPainter::Mask& ArtPainter::glyphMask(char32_t glyph, double scale, int phase) {
  if (glyph == Cell::kWholeText) return mask(cellText_, scale, phase);
  return mask(QString::fromUcs4(&glyph, 1), scale, phase);
}

void ArtPainter::Paint(double scale, qint64 originX, qint64 originY, QImage& out) {
  if (!hasJob_ || !(scale > 0)) {
    out.fill(paper_);
    return;
  }
  if (artCells_) {
    paint(scale, originX, originY, out, [&](double i, const std::vector<double>& columns) -> const Cell* {
      const Cell* row = artCells_ + size_t(i) * size_t(columns_);
      cells_.resize(columns.size());
      for (size_t k = 0; k < columns.size(); ++k) cells_[k] = row[size_t(columns[k])];
      return cells_.data();
    });
    return;
  }
  // The cells in view, from the job's own arithmetic: the columns once, each
  // row's pixels when it is drawn.
  const page::CellWriter writer(job_.mode, job_.customBytes);
  const bool whole = job_.mode == page::CharMode::ColorAnyChar;
  std::vector<int32_t> pixelColumn;
  paint(scale, originX, originY, out, [&](double i, const std::vector<double>& columns) -> const Cell* {
    if (pixelColumn.size() != columns.size()) {
      pixelColumn.resize(columns.size());
      for (size_t k = 0; k < columns.size(); ++k) pixelColumn[k] = sampling::PixelColumn(job_, columns[k]);
    }
    cells_.resize(columns.size());
    const uint32_t* line = sampling::SampledLine(job_, int(i));
    for (size_t k = 0; k < columns.size(); ++k) {
      const Look look = sampling::CellLook(writer, line, pixelColumn[k]);
      Cell& cell = cells_[k];
      cell.glyph = whole ? Cell::kWholeText : char32_t(uint8_t(look.glyph));
      cell.ink = {uint8_t(look.red), uint8_t(look.green), uint8_t(look.blue)};
    }
    return cells_.data();
  });
}

void ArtPainter::PaintRows(qint64 top, const std::function<const Cell*(double row)>& rowCells, QImage& out) {
  paint(1.0, 0, top, out, [&](double row, const std::vector<double>& columns) -> const Cell* {
    const Cell* cells = rowCells(row);
    if (!cells) return nullptr;
    cells_.resize(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) cells_[k] = cells[size_t(columns[k])];
    return cells_.data();
  });
}

void ArtPainter::paint(double scale, qint64 originX, qint64 originY, QImage& out, const CellsOf& cellsOf) {
  if (DrawsGlyphs(scale)) paintGlyphs(scale, originX, originY, out, cellsOf);
  else paintBlocks(scale, originX, originY, out, cellsOf);
}

uint32_t ArtPainter::blockColour(const Cell& cell) const {
  const uint32_t ink = mode_ == page::CharMode::Monochrome ? pen_ : RgbWord(cell.ink);
  const uint32_t ground = cell.hasBackground ? RgbWord(cell.background) : paper_;
  int cover = 0;
  if (cell.glyph == Cell::kWholeText) cover = measuredAnyChar_ ? cover_[0] : textInk_;
  else if (cell.glyph < 256 && cover_[cell.glyph] && !measuredAnyChar_) cover = cover_[cell.glyph];  // measured
  else cover = art::InkOf(cell.glyph, kUnknownInk);
  return Over(ground, ink, uint32_t(cover));
}

void ArtPainter::paintBlocks(double scale, qint64 originX, qint64 originY, QImage& out, const CellsOf& cellsOf) {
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
  const uint8_t* channels = ScaledChannels().data();
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
    const double i = down.CellOf(originY + y);
    const Cell* cells = i < 0 || i == previousRow ? nullptr : cellsOf(i, cellsInView);
    if (i < 0 || (i != previousRow && !cells)) {
      std::fill(line, line + width, paper_);
      previousRow = -1;
      continue;
    }
    if (i == previousRow) {  // the same cells as the line above
      std::copy_n(reinterpret_cast<const uint32_t*>(out.constScanLine(y - 1)), width, line);
      continue;
    }
    previousRow = i;
    if (tuning_.art) {
      for (size_t k = 0; k < shade.size(); ++k) shade[k] = blockColour(cells[k]);
      // A second column takes its wide character's light.
      for (size_t k = 1; k < shade.size(); ++k)
        if (cells[k].glyph == Cell::kCovered) shade[k] = shade[k - 1];
    } else {
      for (size_t k = 0; k < shade.size(); ++k) {  // Inked(colour, cover), by table
        const Cell& cell = cells[k];
        const uint8_t* scaled = channels + 256 * cover_[mode == page::CharMode::ColorAnyChar ? 0 : uint8_t(cell.glyph)];
        shade[k] = mode == page::CharMode::Monochrome
                       ? kBlack | uint32_t(scaled[255]) * 0x010101u
                       : kBlack | uint32_t(scaled[cell.ink.red]) << 16 | uint32_t(scaled[cell.ink.green]) << 8 |
                             uint32_t(scaled[cell.ink.blue]);
      }
    }
    for (int x = 0; x < width; ++x) {
      const int32_t k = column[size_t(x)];
      line[x] = k == kBeyond ? paper_ : shade[size_t(k)];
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
