/*
 * Turns two size texts into a grid, the grid into a page job and the job into a writer. A row
 * bound that does not fit travels as an empty optional: JobOf substitutes 0, so WriterFits must
 * consult the grid to refuse the run.
 */
#include "core/cells/job.h"

#include "core/base/numbers.h"
#include "core/base/memory.h"

#include <new>

namespace convert {

std::optional<Grid> GridOf(const QString& widthText, const QString& heightText) {
  if (!numbers::IsNumeric(widthText)) return std::nullopt;
  if (!numbers::IsNumeric(heightText)) return std::nullopt;
  Grid grid;
  grid.columns = numbers::Value(widthText);
  grid.rows = numbers::Value(heightText);
  if (grid.columns <= 0) return std::nullopt;
  if (grid.rows <= 0) return std::nullopt;
  // Rounding follows the subtraction: 2.5 rows give 1.5 and so a bound of 2.
  grid.rowBound = numbers::Round16(grid.rows - 1);
  return grid;
}

sampling::PageJob JobOf(const Grid& grid, const sampling::Selection& selection, page::CharMode mode,
                        const QString& customText, const sampling::Picture& picture) {
  sampling::PageJob job;
  job.columnBound = grid.columns - 1;
  job.rowBound = grid.rowBound.value_or(0);
  job.selection = selection;
  job.mode = mode;
  if (mode == page::CharMode::ColorAnyChar) job.customBytes = page::ByteForm(customText);
  job.picture = picture;
  return job;
}

bool WriterFits(const Grid& grid, const sampling::PageJob& job) {
  const double bytes = sampling::WriterBytes(job);
  // The system's memory figures are read last, only once the fixed tests pass.
  return grid.rowBound && bytes <= kLargestWriterBytes && bytes <= base::AvailableMemory();
}

std::optional<sampling::PageWriter> NewWriter(const Grid& grid, const sampling::PageJob& job) {
  std::optional<sampling::PageWriter> writer;
  if (WriterFits(grid, job)) {
    try {
      // Allocation can still fail after the check; the writer then stays empty.
      writer.emplace(job);
    } catch (const std::bad_alloc&) {
    }
  }
  return writer;
}

}  // namespace convert
