// The page, as 変換 writes it: its fixed header and footer and each cell's
// text from the page's own cell writer, byte for byte.
#include "convert/formats/format.h"

namespace formats {

namespace {

// Holds the cell mode twice over: mode_ picks which row instantiation runs, and cells_ carries the
// same mode together with the custom bytes.
class PageFormat : public Format {
 public:
  explicit PageFormat(const Job& job) : mode_(job.cells.mode), cells_(job.cells.mode, job.cells.customBytes) {}

  // sizeof counts the literal's terminating zero, which must stay out of the page.
  void Header(std::string& out) override { out.append(page::kHeader, sizeof page::kHeader - 1); }

  void Row(const Look* cells, size_t count, std::string& out) override {
    // The mode becomes a template argument once per row, so the loop over cells does not test it.
    switch (mode_) {
      case page::CharMode::Monochrome: return row<page::CharMode::Monochrome>(cells, count, out);
      case page::CharMode::Color: return row<page::CharMode::Color>(cells, count, out);
      case page::CharMode::ColorAnyChar: break;
    }
    row<page::CharMode::ColorAnyChar>(cells, count, out);
  }

  void Footer(std::string& out) override { out.append(page::kFooter, sizeof page::kFooter - 1); }

 private:
  template <page::CharMode Mode>
  void row(const Look* cells, size_t count, std::string& out) {
    const size_t before = out.size();
    // Grows to an upper bound first, since WriteLook writes through a raw pointer: a full
    // CellBytes for each cell, one byte for the row end and the writer's spare. The begin pointer
    // is taken only afterwards, as growing can move the text.
    out.resize(before + count * cells_.CellBytes() + 1 + page::CellWriter::kSpareBytes);
    char* const begin = &out[before];
    char* end = begin;
    for (size_t j = 0; j < count; ++j) end = cells_.WriteLook<Mode>(end, cells[j]);
    *end++ = page::kRowEnd;
    out.resize(before + size_t(end - begin));
  }

  page::CharMode mode_;
  page::CellWriter cells_;
};

}  // namespace

std::unique_ptr<Format> MakePage(const Job& job) { return std::make_unique<PageFormat>(job); }

}  // namespace formats
