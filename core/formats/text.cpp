// Plain text: the cells' characters, one line per row, UTF-8, LF.
#include "core/formats/format.h"

namespace formats {

namespace {

class TextFormat : public Format {
 public:
  explicit TextFormat(const Job& job)
      : anyChar_(job.cells.mode == page::CharMode::ColorAnyChar), text_(Utf8(job.cellText)) {}

  void Header(OutputBuffer&) override {}

  void Row(const Cell* cells, size_t count, OutputBuffer& out) override {
    // The worst case per cell is 4 bytes of UTF-8, or the whole text if longer, plus the LF: 80
    // cells with a 6-byte text ask for 481. Whole-text cells must therefore come only in
    // ColorAnyChar mode.
    char* p = out.Room(count * std::max<size_t>(4, anyChar_ ? text_.size() : 1) + 1);
    for (size_t j = 0; j < count; ++j) {
      const char32_t glyph = cells[j].glyph;
      if (glyph == Cell::kWholeText) p = Put(p, text_);
      else if (glyph != Cell::kCovered) p = PutUtf8(p, glyph);
    }
    *p++ = '\n';
    // Room was asked for the worst case; p marks the row's real end.
    out.Grow(p);
  }

  void Footer(OutputBuffer&) override {}

 private:
  bool anyChar_;
  std::string text_;
};

}  // namespace

std::unique_ptr<Format> MakeText(const Job& job) { return std::make_unique<TextFormat>(job); }

}  // namespace formats
