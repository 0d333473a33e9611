#include "convert/sampling.h"

#include <algorithm>

namespace sampling {

namespace {
constexpr double kHeaderBytes = sizeof page::kHeader - 1, kFooterBytes = sizeof page::kFooter - 1;

double rowBytes(const PageJob& job, const page::CellWriter& cells) {
  return ColumnCount(job.columnBound) * static_cast<double>(cells.CellBytes()) + 1;
}
}  // namespace

double PageWriter::LargestPendingBytes(const PageJob& job, const page::CellWriter& cells) {
  return kHeaderBytes + std::max(rowBytes(job, cells), kFooterBytes);
}

double PageBytes(const PageJob& job) {
  const page::CellWriter cells(job.mode, job.customBytes);
  return kHeaderBytes + RowCount(job.rowBound) * rowBytes(job, cells) + kFooterBytes;
}

double WriterBytes(const PageJob& job) {
  const page::CellWriter cells(job.mode, job.customBytes);
  return PageWriter::LargestPendingBytes(job, cells) + page::CellWriter::kSpareBytes +
         ColumnCount(job.columnBound) * static_cast<double>(sizeof(int32_t));
}

}  // namespace sampling
