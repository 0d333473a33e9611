/*
 * Works out a page's sizes before it is written, and which pixel rows and columns its cells
 * sample. The whole page and the writer's memory are both computed from the size of one row, in
 * double so that huge grids do not overflow an integer. The two position lists are ascending,
 * without duplicates or negative positions.
 */
#include "convert/sampling.h"

#include <algorithm>

namespace sampling {

namespace {
constexpr double kHeaderBytes = sizeof page::kHeader - 1, kFooterBytes = sizeof page::kFooter - 1;

double rowBytes(const PageJob& job, const page::CellWriter& cells) {
  // The 1 is the row's line end.
  return ColumnCount(job.columnBound) * static_cast<double>(cells.CellBytes()) + 1;
}
}  // namespace

double PageWriter::LargestPendingBytes(const PageJob& job, const page::CellWriter& cells) {
  // Without rows the footer directly follows the header in the buffer, so the larger of row and
  // footer must fit there.
  return kHeaderBytes + std::max(rowBytes(job, cells), kFooterBytes);
}

double PageBytes(const PageJob& job) {
  const page::CellWriter cells(job.mode, job.customBytes);
  return kHeaderBytes + RowCount(job.rowBound) * rowBytes(job, cells) + kFooterBytes;
}

// The sample positions grow with the index, so each pixel's samples stand
// together: keeping a pixel when it differs from the last one kept is enough.
std::vector<int32_t> SampledRows(const PageJob& job) {
  std::vector<int32_t> rows;
  for (int i = 0; i <= job.rowBound; ++i) {
    const int32_t y = SampledRow(job, i);
    if (y >= 0 && (rows.empty() || y > rows.back())) rows.push_back(y);
  }
  return rows;
}

std::vector<int32_t> SampledColumns(const PageJob& job) {
  std::vector<int32_t> columns;
  const size_t count = static_cast<size_t>(ColumnCount(job.columnBound));
  for (size_t j = 0; j < count; ++j) {
    const int32_t x = SampledColumn(job, static_cast<double>(j));
    // Samples -1, 0, 0, 1 leave 0 and 1.
    if (x >= 0 && (columns.empty() || x > columns.back())) columns.push_back(x);
  }
  return columns;
}

double WriterBytes(const PageJob& job) {
  const page::CellWriter cells(job.mode, job.customBytes);
  return PageWriter::LargestPendingBytes(job, cells) + page::CellWriter::kSpareBytes +
         ColumnCount(job.columnBound) * static_cast<double>(sizeof(int32_t));
}

}  // namespace sampling
