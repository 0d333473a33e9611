#include "convert/sampling.h"

namespace sampling {

double LargestPendingBytes(const PageJob& job) {
  const detail::CellWriter cells(job);
  const double header = sizeof page::kHeader - 1, footer = sizeof page::kFooter - 1;
  const double firstRow = header + ColumnCount(job.columnBound) * static_cast<double>(cells.maxCellBytes()) + 1;
  return std::max(firstRow, header + footer);
}

double WriterBytes(const PageJob& job) {
  return LargestPendingBytes(job) + detail::CellWriter::kSpareBytes +
         ColumnCount(job.columnBound) * static_cast<double>(sizeof(int32_t));
}

}  // namespace sampling
