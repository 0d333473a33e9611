#include "core/cells/sampling.h"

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

namespace {
// Each pixel once, in ascending order. The positions follow the index in one
// direction, but not always upwards: a side under one pixel makes size - 1
// negative, and the later cells sample the pixel before the first.
std::vector<int32_t> ascending(std::vector<int32_t> pixels) {
  std::sort(pixels.begin(), pixels.end());
  pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
  return pixels;
}
}  // namespace

std::vector<int32_t> SampledRows(const PageJob& job) {
  std::vector<int32_t> rows;
  for (int i = 0; i <= job.rowBound; ++i) {
    const int32_t y = SampledRow(job, i);
    if (y >= 0 && (rows.empty() || y != rows.back())) rows.push_back(y);
  }
  return ascending(std::move(rows));
}

std::vector<int32_t> SampledColumns(const PageJob& job) {
  std::vector<int32_t> columns;
  const size_t count = static_cast<size_t>(ColumnCount(job.columnBound));
  for (size_t j = 0; j < count; ++j) {
    const int32_t x = SampledColumn(job, static_cast<double>(j));
    if (x >= 0 && (columns.empty() || x != columns.back())) columns.push_back(x);
  }
  return ascending(std::move(columns));
}

double WriterBytes(const PageJob& job) {
  const page::CellWriter cells(job.mode, job.customBytes);
  return PageWriter::LargestPendingBytes(job, cells) + page::CellWriter::kSpareBytes +
         ColumnCount(job.columnBound) * static_cast<double>(sizeof(int32_t));
}

}  // namespace sampling
