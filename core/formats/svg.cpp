// The cells as SVG text with fills, each cell twice as tall as wide. The
// picture's size and proportions are the cells' own (its view box), with room
// above the first row and below the last for what the face's glyphs reach
// beyond their rows; each run of one colour starts at its cell's place, so
// that a face whose advance is not the cell's width shifts glyphs within a
// few cells at most.
#include "core/art/parts.h"
#include "core/formats/fixed_width.h"
#include "core/formats/format.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>

namespace formats {

namespace {

// A cell of one column at the face's size: the formats' faces are half as
// wide as tall.
constexpr int kColumnWidth = kTruePixelSize / 2;
// Runs longer than this start again at their cell's place.
constexpr size_t kLongestRun = 8;

// A coordinate with at most three decimals, "." as decimal point whatever the locale.
std::string number(double v) {
  std::string text = QByteArray::number(v, 'f', 3).toStdString();
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

class SvgFormat : public Format {
 public:
  explicit SvgFormat(const Job& job)
      : mode_(job.cells.mode), text_(Escaped(Utf8(job.cellText))), title_(Escaped(Utf8(job.title))),
        tuned_(Tuned(job)), pen_(PenOf(job)), paper_(PaperOf(job)) {
    const bool anyChar = mode_ == page::CharMode::ColorAnyChar;
    const int columns = CellColumns(job);
    cellWidth_ = uint64_t(kColumnWidth) * uint64_t(columns);
    rowHeight_ = 2 * double(cellWidth_);
    width_ = double(cellWidth_) * sampling::ColumnCount(job.cells.columnBound);
    // The face's ascent and descent centred in the row, each on whole pixels,
    // as a browser places the web page's lines; the room above and below
    // what they reach beyond the rows, unrounded.
    const double ascent = kTrueAscent * kTruePixelSize, descent = kTrueDescent * kTruePixelSize;
    // Art of block elements alone (and spaces) has no glyph to give room to.
    const bool shapesAlone = tuned_ && !anyChar &&
                             (job.choices.symbols == art::Symbols::Blocks || job.choices.symbols == art::Symbols::Half);
    baseline_ = (rowHeight_ - (std::round(ascent) + std::round(descent))) / 2 + std::round(ascent);
    top_ = shapesAlone ? 0 : std::max(0.0, std::ceil(ascent - baseline_));
    const double below = shapesAlone ? 0 : std::max(0.0, std::ceil(baseline_ + descent - rowHeight_));
    height_ = top_ + rowHeight_ * sampling::RowCount(job.cells.rowBound) + below;
    // A text not all ASCII may take a face of other widths: each cell starts at its place.
    bool ascii = true;
    for (const QChar c : job.cellText) ascii = ascii && c.unicode() < 0x80;
    longestRun_ = anyChar && !ascii ? 1 : kLongestRun;
    longestCell_ = anyChar ? std::max(text_.size(), kLongestGlyphText) : kLongestGlyphText;
    if (tuned_)
      for (char32_t code = 0x2580; code <= 0x259F; ++code) blocks_.push_back(art::BlockRects(code));
  }

  void Header(OutputBuffer& out) override {
    const std::string w = number(width_), h = number(height_);
    const bool light = paper_ != art::Rgb{0, 0, 0};
    out.Append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
               "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n<title>" + title_ +
               "</title>\n<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" + (light ? "#fff" : "#000") +
               "\"/>\n<g font-family=\"" + FontFamilies('\'') + "\" font-size=\"" + std::to_string(kTruePixelSize) +
               "\" fill=\"" + (light ? "#000" : "#fff") + "\" xml:space=\"preserve\" style=\"white-space:pre\">\n");
  }

  void Row(const Cell* cells, size_t count, OutputBuffer& out) override {
    constexpr size_t kRunTags = sizeof "<tspan x=\"18446744073709551615\" fill=\"#000000\"></tspan>" - 1;
    const std::string y = number(top_ + row_ * rowHeight_ + baseline_);
    if (x_.size() != count) {  // each cell's place, the same on every row
      x_.resize(count);
      for (size_t j = 0; j < count; ++j) x_[j].size = uint8_t(PutNumber(x_[j].text, uint64_t(j) * cellWidth_) - x_[j].text);
    }
    if (tuned_) shapes(cells, count, out);
    char* p = out.Room(count * (kRunTags + longestCell_) + y.size() + 32 + CellText::kSpare);
    p = Put(p, "<text y=\"");
    p = Put(p, y);
    p = Put(p, "\">");
    const bool monochrome = mode_ == page::CharMode::Monochrome;
    for (size_t j = 0; j < count;) {
      const Cell& first = cells[j];
      if (!isText(first)) {  // a block's shapes are drawn, a covered cell holds nothing
        ++j;
        continue;
      }
      p = Put(p, "<tspan x=\"");
      std::memcpy(p, x_[j].text, sizeof x_[j].text);
      p += x_[j].size;
      if (!monochrome) {
        p = Put(p, "\" fill=\"#");
        p = PutHex(p, first.ink);
      }
      p = Put(p, "\">");
      const size_t end = placedAlone(first) ? j + 1 : std::min(count, j + longestRun_);
      for (; j < end && isText(cells[j]) && (monochrome || SameColour(cells[j], first)) &&
             (&cells[j] == &first || !placedAlone(cells[j]));
           ++j)
        p = cells[j].glyph == Cell::kWholeText ? Put(p, text_) : PutEscapedGlyph(p, cells[j].glyph);
      p = Put(p, "</tspan>");
    }
    p = Put(p, "</text>\n");
    out.Grow(p);
    ++row_;
  }

  void Footer(OutputBuffer& out) override { out.Append(std::string("</g>\n</svg>\n")); }

 private:
  bool isBlock(const Cell& cell) const { return tuned_ && cell.glyph >= 0x2580 && cell.glyph <= 0x259F; }
  bool isText(const Cell& cell) const { return cell.glyph != Cell::kCovered && !isBlock(cell); }
  // A glyph not ASCII may be drawn in a face of other widths: it starts at its place.
  bool placedAlone(const Cell& cell) const {
    return tuned_ && cell.glyph >= 0x80 && cell.glyph != Cell::kWholeText;
  }

  // A row's rectangles: the cells' own backgrounds, a run of one colour in
  // one, then each block element's shapes in its ink.
  void shapes(const Cell* cells, size_t count, OutputBuffer& out) {
    const double top = top_ + row_ * rowHeight_;
    std::string rects;
    const auto rect = [&](double x, double y, double w, double h, art::Rgb fill) {
      char colour[7];
      PutHex(colour, fill);
      rects += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) + "\" height=\"" +
               number(h) + "\" fill=\"#" + std::string(colour, 6) + "\"/>";
    };
    const double cell = double(cellWidth_);
    for (size_t j = 0; j < count;) {
      if (!cells[j].hasBackground) {
        ++j;
        continue;
      }
      size_t end = j + 1;
      while (end < count && SameBackground(cells[end], cells[j])) ++end;
      rect(double(j) * cell, top, double(end - j) * cell, rowHeight_, cells[j].background);
      j = end;
    }
    const bool monochrome = mode_ == page::CharMode::Monochrome;
    for (size_t j = 0; j < count; ++j) {
      if (!isBlock(cells[j])) continue;
      const art::Rgb ground = cells[j].hasBackground ? cells[j].background : paper_;
      for (const art::BlockRect& r : blocks_[cells[j].glyph - 0x2580])
        rect(double(j) * cell + r.left * cell / art::kInkMapWidth, top + r.top * rowHeight_ / art::kInkMapHeight,
             (r.right - r.left) * cell / art::kInkMapWidth, (r.bottom - r.top) * rowHeight_ / art::kInkMapHeight,
             Mixed(monochrome ? pen_ : cells[j].ink, ground, r.ink));
    }
    if (!rects.empty()) out.Append("<g shape-rendering=\"crispEdges\">" + rects + "</g>\n");
  }

  page::CharMode mode_;
  CellText text_;
  std::string title_;
  bool tuned_;
  art::Rgb pen_, paper_;
  uint64_t cellWidth_ = 0;
  double rowHeight_ = 0, width_ = 0, height_ = 0, baseline_ = 0, top_ = 0;
  size_t longestRun_ = kLongestRun, longestCell_ = kLongestGlyphText;
  double row_ = 0;
  struct Place {
    char text[22] = {};
    uint8_t size = 0;
  };
  std::vector<Place> x_;
  std::vector<std::vector<art::BlockRect>> blocks_;  // U+2580..U+259F
};

}  // namespace

std::unique_ptr<Format> MakeSvg(const Job& job) { return std::make_unique<SvgFormat>(job); }

}  // namespace formats
