// Plain text: the cells' characters, one line per row, UTF-8, LF.
#include "convert/formats/format.h"

namespace formats {

namespace {

class TextFormat : public Format {
 public:
  // The custom text is converted to UTF-8 once here, since Row repeats it for each cell.
  explicit TextFormat(const Job& job)
      : anyChar_(job.cells.mode == page::CharMode::ColorAnyChar), text_(Utf8(job.cellText)) {}

  void Header(std::string&) override {}

  void Row(const Look* cells, size_t count, std::string& out) override {
    if (anyChar_) {
      for (size_t j = 0; j < count; ++j) out += text_;
    } else {
      // The row goes after whatever out already holds: the string grows once by count and each
      // glyph is stored by index. A count of 0 leaves just the line end.
      const size_t before = out.size();
      out.resize(before + count);
      for (size_t j = 0; j < count; ++j) out[before + j] = cells[j].glyph;
    }
    out += '\n';
  }

  void Footer(std::string&) override {}

 private:
  bool anyChar_;
  std::string text_;
};

}  // namespace

std::unique_ptr<Format> MakeText(const Job& job) { return std::make_unique<TextFormat>(job); }

}  // namespace formats
