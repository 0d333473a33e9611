// The page, as 変換 writes it: the Convert button's own writer, byte for byte
// and write for write, with the memory it holds (the header with the first
// row, then a row at a time).
#include "core/formats/format.h"

namespace formats {

bool WritePage(const Job& job, const std::function<bool(const char*, size_t)>& append,
               const std::function<void(size_t)>& tick) {
  sampling::PageWriter writer(job.cells);
  return writer.Write(append, tick);
}

}  // namespace formats
