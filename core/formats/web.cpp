// A standalone web page that keeps the picture's proportions: one block that
// keeps its white space, whose lines are twice as tall as a cell is wide
// (CSS's "ch" is the face's advance), runs of one colour in one element,
// every character escaped. The block is a <div> right after <body>, not a
// <pre> nor after a line break: Firefox copies a <pre> with a blank line
// after it, and text before the block as blank lines or a space, where the
// art's lines alone are wanted (as Chromium copies them).
#include "core/art/parts.h"
#include "core/formats/fixed_width.h"
#include "core/formats/format.h"

namespace formats {

namespace {

// A colour's CSS: #rrggbb.
char* putColour(char* p, art::Rgb c) {
  *p++ = '#';
  return PutHex(p, c);
}

// A length of eighths of a cell's width in CSS's "ch".
char* putEighths(char* p, int eighths) {
  p = PutNumber(p, uint64_t(eighths / 8));
  if (eighths % 8) {
    static const char* const kFractions[] = {"", ".125", ".25", ".375", ".5", ".625", ".75", ".875"};
    p = Put(p, std::string(kFractions[eighths % 8]));
  }
  return Put(p, "ch");
}

class WebFormat : public Format {
 public:
  explicit WebFormat(const Job& job)
      : mode_(job.cells.mode), text_(Escaped(Utf8(job.cellText))), title_(Escaped(Utf8(job.title))),
        tuned_(Tuned(job)), light_(job.choices.background == art::Background::Light), pen_(PenOf(job)),
        paper_(PaperOf(job)) {
    // A cell of the custom text is as wide as its columns.
    columns_ = CellColumns(job);
    longestCell_ = mode_ == page::CharMode::ColorAnyChar ? std::max(text_.size(), kLongestGlyphText) : kLongestGlyphText;
    for (char32_t code = 0x2580; code <= 0x259F; ++code) blocks_.push_back(art::BlockRects(code));
  }

  void Header(OutputBuffer& out) override {
    // With art choices every run is a box of the row's height, so that a
    // background fills its cells exactly, and a block element is drawn as
    // its shapes in a box of a cell (the faces disagree on their width).
    const std::string row = std::to_string(2 * columns_) + "ch";
    const std::string boxes = tuned_ ? "span,b{display:inline-block;height:" + row +
                                           ";vertical-align:top}\nb{width:1ch}\n"
                                     : std::string();
    out.Append("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title_ +
               "</title>\n<style>\nbody{margin:0;background:" + (light_ ? "#fff;color:#000" : "#000;color:#fff") +
               "}\ndiv{display:inline-block;white-space:pre;margin:0;padding:8px;font-family:" + FontFamilies('"') +
               ";font-size:" + std::to_string(kTruePixelSize) + "px;line-height:" + row +
               ";font-kerning:none;font-variant-ligatures:none}\n" + boxes + "</style>\n</head>\n<body><div>");
  }

  void Row(const Cell* cells, size_t count, OutputBuffer& out) override {
    constexpr size_t kRunTags = sizeof "<span style=\"color:#000000;background:#000000\"></span>" - 1;
    constexpr size_t kBlockTags = 40 + 4 * 90;  // a block's box and its shapes (two at most)
    char* p = out.Room(count * (std::max(kRunTags + longestCell_, kBlockTags)) + 1 + CellText::kSpare);
    const bool mono = mode_ == page::CharMode::Monochrome;
    for (size_t j = 0; j < count;) {
      const Cell& first = cells[j];
      if (isBlock(first)) {
        p = block(p, first);
        ++j;
        continue;
      }
      // Monochrome is the page's own colour; a colour mode's runs share one colour and one background.
      const bool tagged = !mono || first.hasBackground;
      if (tagged) {
        p = Put(p, "<span style=\"color:");
        p = putColour(p, mono ? pen_ : first.ink);
        if (first.hasBackground) {
          p = Put(p, ";background:");
          p = putColour(p, first.background);
        }
        p = Put(p, "\">");
      }
      for (; j < count && !isBlock(cells[j]) &&
             (tagged ? (mono || SameColour(cells[j], first)) && SameBackground(cells[j], first)
                     : !cells[j].hasBackground);
           ++j) {
        const char32_t glyph = cells[j].glyph;
        if (glyph == Cell::kWholeText) p = Put(p, text_);
        else if (glyph != Cell::kCovered) p = PutEscapedGlyph(p, glyph);
      }
      if (tagged) p = Put(p, "</span>");
    }
    *p++ = '\n';
    out.Grow(p);
  }

  void Footer(OutputBuffer& out) override { out.Append(std::string("</div>\n</body>\n</html>\n")); }

 private:
  bool isBlock(const Cell& cell) const { return tuned_ && cell.glyph >= 0x2580 && cell.glyph <= 0x259F; }

  // A block element's cell: a box of the cell's size whose backgrounds are
  // its shapes in the ink's colour over the cell's background.
  char* block(char* p, const Cell& cell) const {
    const art::Rgb ink = mode_ == page::CharMode::Monochrome ? pen_ : cell.ink;
    const art::Rgb ground = cell.hasBackground ? cell.background : paper_;
    p = Put(p, "<b style=\"background:");
    for (const art::BlockRect& r : blocks_[cell.glyph - 0x2580]) {
      const art::Rgb c = Mixed(ink, ground, r.ink);
      p = Put(p, "linear-gradient(");
      p = putColour(p, c);
      *p++ = ',';
      p = putColour(p, c);
      *p++ = ')';
      *p++ = ' ';
      // The shapes' parts are eighths of the width across and sixteenths of
      // the height (2ch) down: eighths of a "ch" both ways.
      p = putEighths(p, r.left);
      *p++ = ' ';
      p = putEighths(p, r.top);
      *p++ = '/';
      p = putEighths(p, r.right - r.left);
      *p++ = ' ';
      p = putEighths(p, r.bottom - r.top);
      p = Put(p, " no-repeat,");
    }
    p = putColour(p, ground);
    return Put(p, "\"></b>");
  }

  page::CharMode mode_;
  CellText text_;
  std::string title_;
  bool tuned_, light_;
  art::Rgb pen_, paper_;
  size_t longestCell_ = kLongestGlyphText;
  int columns_ = 1;
  std::vector<std::vector<art::BlockRect>> blocks_;  // U+2580..U+259F
};

}  // namespace

std::unique_ptr<Format> MakeWeb(const Job& job) { return std::make_unique<WebFormat>(job); }

}  // namespace formats
