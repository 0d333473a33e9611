/*
 * Turns the two size texts into a grid and makes the page writer for a grid and its job; either
 * step answers with an empty optional when it cannot be done.
 */
#include "convert/job.h"

#include "app/numbers.h"

#include <new>

namespace convert {

namespace {
// The most memory a run's writer may hold.
constexpr double kLargestWriterBytes = 1024.0 * 1024 * 1024;
}  // namespace

std::optional<Grid> GridOf(const QString& widthText, const QString& heightText) {
  if (!numbers::IsNumeric(widthText)) return std::nullopt;
  if (!numbers::IsNumeric(heightText)) return std::nullopt;
  Grid grid;
  grid.columns = numbers::Value(widthText);
  grid.rows = numbers::Value(heightText);
  if (grid.columns <= 0) return std::nullopt;
  if (grid.rows <= 0) return std::nullopt;
  // The bound is the last row's index: 50 rows give 49.
  grid.rowBound = numbers::Round16(grid.rows - 1);
  return grid;
}

std::optional<sampling::PageWriter> NewWriter(const Grid& grid, const sampling::PageJob& job) {
  std::optional<sampling::PageWriter> writer;
  // The estimate is checked before construction, so that a writer above 1 GiB is refused without
  // trying to allocate it.
  if (grid.rowBound && sampling::WriterBytes(job) <= kLargestWriterBytes) {
    try {
      writer.emplace(job);
    } catch (const std::bad_alloc&) {
    }
  }
  return writer;
}

}  // namespace convert
