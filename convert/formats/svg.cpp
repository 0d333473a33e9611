// The cells as SVG text with fills, each cell twice as tall as wide. The
// picture's size and proportions are the cells' own (its view box); each run
// of one colour starts at its cell's place, so that a face whose advance is
// not the cell's width shifts glyphs within a few cells at most.
#include "convert/drawing.h"
#include "convert/formats/format.h"

#include <QByteArray>

namespace formats {

namespace {

// A cell of one column at the face's size: the formats' faces are half as
// wide as tall.
constexpr double kColumnWidth = drawing::kTruePixelSize / 2.0;
// Runs longer than this start again at their cell's place.
constexpr size_t kLongestRun = 8;

// A coordinate with at most three decimals, "." as decimal point whatever the locale.
std::string number(double v) {
  std::string text = QByteArray::number(v, 'f', 3).toStdString();
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string fontFamilies() {
  std::string families;
  for (const char* family : drawing::kTrueFamilies) families += std::string("'") + family + "',";
  return families + "monospace";
}

class SvgFormat : public Format {
 public:
  explicit SvgFormat(const Job& job)
      : mode_(job.cells.mode), text_(Escaped(Utf8(job.cellText))), title_(Escaped(Utf8(job.title))) {
    const bool anyChar = mode_ == page::CharMode::ColorAnyChar;
    const int columns = anyChar ? std::max(1, drawing::TextColumns(job.cellText)) : 1;
    cellWidth_ = kColumnWidth * columns;
    rowHeight_ = 2 * cellWidth_;
    width_ = cellWidth_ * sampling::ColumnCount(job.cells.columnBound);
    height_ = rowHeight_ * sampling::RowCount(job.cells.rowBound);
    // A text not all ASCII may take a face of other widths: each cell starts at its place.
    bool ascii = true;
    for (const QChar c : job.cellText) ascii = ascii && c.unicode() < 0x80;
    longestRun_ = anyChar && !ascii ? 1 : kLongestRun;
    // The glyphs' em box centred in the row.
    baseline_ = (rowHeight_ - drawing::kTruePixelSize) / 2 + 0.8 * drawing::kTruePixelSize;
  }

  void Header(std::string& out) override {
    const std::string w = number(width_), h = number(height_);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
           " " + h + "\">\n";
    out += "<title>" + title_ + "</title>\n";
    out += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#000\"/>\n";
    out += "<g font-family=\"" + fontFamilies() + "\" font-size=\"" + std::to_string(drawing::kTruePixelSize) +
           "\" fill=\"#fff\" xml:space=\"preserve\" style=\"white-space:pre\">\n";
  }

  void Row(const Look* cells, size_t count, std::string& out) override {
    out += "<text y=\"" + number(row_ * rowHeight_ + baseline_) + "\">";
    const bool monochrome = mode_ == page::CharMode::Monochrome;
    for (size_t j = 0; j < count;) {
      const Look& first = cells[j];
      out += "<tspan x=\"";
      out += number(double(j) * cellWidth_);
      if (!monochrome) {
        out += "\" fill=\"#";
        AppendHex(out, first);
      }
      out += "\">";
      const size_t end = std::min(count, j + longestRun_);
      for (; j < end && (monochrome || sameColour(cells[j], first)); ++j) glyph(cells[j], out);
      out += "</tspan>";
    }
    out += "</text>\n";
    ++row_;
  }

  void Footer(std::string& out) override { out += "</g>\n</svg>\n"; }

 private:
  static bool sameColour(const Look& a, const Look& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
  }
  void glyph(const Look& cell, std::string& out) const {
    if (mode_ == page::CharMode::ColorAnyChar) out += text_;
    else if (cell.glyph == '<' || cell.glyph == '&' || cell.glyph == '>') out += Escaped(std::string(1, cell.glyph));
    else out += cell.glyph;
  }

  page::CharMode mode_;
  std::string text_, title_;
  double cellWidth_ = 0, rowHeight_ = 0, width_ = 0, height_ = 0, baseline_ = 0;
  size_t longestRun_ = kLongestRun;
  double row_ = 0;
};

}  // namespace

std::unique_ptr<Format> MakeSvg(const Job& job) { return std::make_unique<SvgFormat>(job); }

}  // namespace formats
