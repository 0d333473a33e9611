#include "convert/sampling.h"

namespace sampling {

double LargestPendingBytes(const PageSpec& spec) {
  const detail::CellWriter cells(spec);
  const double header = sizeof page::kHeader - 1, footer = sizeof page::kFooter - 1;
  const double firstRow = header + ColumnCount(spec.columnBound) * static_cast<double>(cells.maxCellBytes()) + 1;
  return std::max(firstRow, header + footer);
}

double WriterBytes(const PageSpec& spec) {
  return LargestPendingBytes(spec) + detail::CellWriter::kSpareBytes +
         ColumnCount(spec.columnBound) * static_cast<double>(sizeof(int32_t));
}

}  // namespace sampling
