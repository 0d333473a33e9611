// The page, as 変換 writes it: the Convert button's own writer, byte for byte
// and write for write, with the memory it holds (the header with the first
// row, then a row at a time). With art choices, the same pieces around the
// art layer's cells: each cell's glyph in its colour's FONT element, the
// glyphs in the page's character set.
#include "core/formats/format.h"

#include <unordered_map>

namespace formats {

bool WritePage(const Job& job, const std::function<bool(const char*, size_t)>& append,
               const std::function<void(size_t)>& tick) {
  sampling::PageWriter writer(job.cells);
  return writer.Write(append, tick);
}

namespace {

class ArtPageFormat : public Format {
 public:
  explicit ArtPageFormat(const Job& job) : mode_(job.cells.mode), custom_(job.cells.customBytes.toStdString()) {}

  void Header(OutputBuffer& out) override { out.Append(page::kHeader, sizeof page::kHeader - 1); }

  void Row(const Cell* cells, size_t count, OutputBuffer& out) override {
    for (size_t j = 0; j < count; ++j) {
      const Cell& cell = cells[j];
      if (cell.glyph == Cell::kCovered) continue;  // the wide character before it takes its column
      const std::string& glyph = cell.glyph == Cell::kWholeText ? custom_ : glyphBytes(cell.glyph);
      if (mode_ == page::CharMode::Monochrome) {
        out.Append(glyph);
        continue;
      }
      char* p = out.Room(30 + glyph.size());
      p = Put(p, "<FONT COLOR=\"#");
      for (const int v : {cell.ink.red, cell.ink.green, cell.ink.blue}) {
        *p++ = "0123456789ABCDEF"[v >> 4];
        *p++ = "0123456789ABCDEF"[v & 15];
      }
      p = Put(p, "\">");
      p = Put(p, glyph);
      p = Put(p, "</FONT>");
      out.Grow(p);
    }
    out.Append(&page::kRowEnd, 1);
  }

  void Footer(OutputBuffer& out) override { out.Append(page::kFooter, sizeof page::kFooter - 1); }

 private:
  // A glyph is text, not the page's HTML: escaped, in the page's character set.
  const std::string& glyphBytes(char32_t code) {
    auto found = glyphs_.find(code);
    if (found != glyphs_.end()) return found->second;
    return glyphs_.emplace(code, Escaped(page::ByteForm(QString::fromUcs4(&code, 1)).toStdString())).first->second;
  }

  page::CharMode mode_;
  std::string custom_;  // the custom text's bytes, as the page writes it whole
  std::unordered_map<char32_t, std::string> glyphs_;
};

}  // namespace

std::unique_ptr<Format> MakeArtPage(const Job& job) { return std::make_unique<ArtPageFormat>(job); }

}  // namespace formats
