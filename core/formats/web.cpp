// A standalone web page that keeps the picture's proportions: one block that
// keeps its white space, whose lines are twice as tall as a cell is wide
// (CSS's "ch" is the face's advance), runs of one colour in one element,
// every character escaped. The block is a <div> right after <body>, not a
// <pre> nor after a line break: Firefox copies a <pre> with a blank line
// after it, and text before the block as blank lines or a space, where the
// art's lines alone are wanted (as Chromium copies them).
#include "core/formats/fixed_width.h"
#include "core/formats/format.h"

namespace formats {

namespace {

class WebFormat : public Format {
 public:
  explicit WebFormat(const Job& job)
      : mode_(job.cells.mode), text_(Escaped(Utf8(job.cellText))), title_(Escaped(Utf8(job.title))) {
    // A cell of the custom text is as wide as its columns.
    columns_ = mode_ == page::CharMode::ColorAnyChar ? std::max(1, TextColumns(job.cellText)) : 1;
    longestCell_ = mode_ == page::CharMode::ColorAnyChar ? text_.size() : kLongestGlyphText;
  }

  void Header(OutputBuffer& out) override {
    out.Append("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title_ +
               "</title>\n<style>\nbody{margin:0;background:#000;color:#fff}\n"
               "div{display:inline-block;white-space:pre;margin:0;padding:8px;font-family:" +
               FontFamilies('"') + ";font-size:" + std::to_string(kTruePixelSize) +
               "px;line-height:" + std::to_string(2 * columns_) +
               "ch;font-kerning:none;font-variant-ligatures:none}\n</style>\n</head>\n<body><div>");
  }

  void Row(const Look* cells, size_t count, OutputBuffer& out) override {
    constexpr size_t kRunTags = sizeof "<span style=\"color:#000000\"></span>" - 1;
    char* p = out.Room(count * (kRunTags + longestCell_) + 1 + CellText::kSpare);
    if (mode_ == page::CharMode::Monochrome) {
      for (size_t j = 0; j < count; ++j) p = Put(p, glyphs_[uint8_t(cells[j].glyph)]);
    } else {
      for (size_t j = 0; j < count;) {
        const Look& first = cells[j];
        p = Put(p, "<span style=\"color:#");
        p = PutHex(p, first);
        p = Put(p, "\">");
        if (mode_ == page::CharMode::ColorAnyChar)
          for (; j < count && SameColour(cells[j], first); ++j) p = Put(p, text_);
        else
          for (; j < count && SameColour(cells[j], first); ++j) p = Put(p, glyphs_[uint8_t(cells[j].glyph)]);
        p = Put(p, "</span>");
      }
    }
    *p++ = '\n';
    out.Grow(p);
  }

  void Footer(OutputBuffer& out) override { out.Append(std::string("</div>\n</body>\n</html>\n")); }

 private:
  page::CharMode mode_;
  CellText text_;
  std::string title_;
  const CellText* glyphs_ = EscapedGlyphs();
  size_t longestCell_ = kLongestGlyphText;
  int columns_ = 1;
};

}  // namespace

std::unique_ptr<Format> MakeWeb(const Job& job) { return std::make_unique<WebFormat>(job); }

}  // namespace formats
