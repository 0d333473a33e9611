// A standalone web page that keeps the picture's proportions: one <pre> whose
// lines are twice as tall as a cell is wide (CSS's "ch" is the face's
// advance), runs of one colour in one element, every character escaped.
#include "convert/drawing.h"
#include "convert/formats/format.h"

namespace formats {

namespace {

std::string fontFamilies() {
  std::string families;
  for (const char* family : drawing::kTrueFamilies) families += std::string("\"") + family + "\",";
  return families + "monospace";
}

class WebFormat : public Format {
 public:
  explicit WebFormat(const Job& job)
      : mode_(job.cells.mode), text_(Escaped(Utf8(job.cellText))), title_(Escaped(Utf8(job.title))) {
    // A cell of the custom text is as wide as its columns.
    columns_ = mode_ == page::CharMode::ColorAnyChar ? std::max(1, drawing::TextColumns(job.cellText)) : 1;
  }

  void Header(std::string& out) override {
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
    out += title_;
    out += "</title>\n<style>\n";
    out += "body{margin:0;background:#000;color:#fff}\n";
    out += "pre{display:inline-block;margin:0;padding:8px;font-family:" + fontFamilies() +
           ";font-size:" + std::to_string(drawing::kTruePixelSize) + "px;line-height:" + std::to_string(2 * columns_) +
           "ch;font-kerning:none;font-variant-ligatures:none}\n";
    out += "</style>\n</head>\n<body>\n<pre>";
  }

  void Row(const Look* cells, size_t count, std::string& out) override {
    if (mode_ == page::CharMode::Monochrome) {
      for (size_t j = 0; j < count; ++j) glyph(cells[j], out);
      out += '\n';
      return;
    }
    for (size_t j = 0; j < count;) {
      const Look& first = cells[j];
      out += "<span style=\"color:#";
      AppendHex(out, first);
      out += "\">";
      for (; j < count && sameColour(cells[j], first); ++j) glyph(cells[j], out);
      out += "</span>";
    }
    out += '\n';
  }

  void Footer(std::string& out) override { out += "</pre>\n</body>\n</html>\n"; }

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
  int columns_ = 1;
};

}  // namespace

std::unique_ptr<Format> MakeWeb(const Job& job) { return std::make_unique<WebFormat>(job); }

}  // namespace formats
