#pragma once
// The Convert command's arithmetic, shared by the window's Convert button and
// the command-line converter: the size texts to the grid, and the writer for
// a job, refused when the run could not be carried out.
#include "core/cells/sampling.h"

#include <QString>
#include <optional>

namespace convert {

struct Grid {
  double columns = 0;  // W, the width text's value
  double rows = 0;     // H, the height text's value
  // round16(H - 1): the height passes through 16 bits, the width does not.
  // Nothing when it does not fit (a height above 32768).
  std::optional<int16_t> rowBound;
};

// The grid of two size texts, or nothing when either is not numeric or not
// positive (Convert then does nothing at all).
std::optional<Grid> GridOf(const QString& widthText, const QString& heightText);

// The writer for a job, or nothing when the run cannot be carried out: a row
// bound that does not fit, a writer that would hold more than 1 GiB (the
// header with the first row and the column table) or more than the process
// may still use, or memory that cannot be had. Nothing has been written then.
// What the writer is handed for a grid over a selection of the picture: the
// column bound W - 1, the row bound (0 when it does not fit; NewWriter then
// refuses the run), the mode, the custom text's bytes in the mode that
// writes them, and the picture's pixels.
sampling::PageJob JobOf(const Grid& grid, const sampling::Selection& selection, page::CharMode mode,
                        const QString& customText, const sampling::Picture& picture);

// The most memory a run's writer may hold, in bytes.
inline constexpr double kLargestWriterBytes = 1024.0 * 1024 * 1024;

// Whether the writer for a job may be made: a row bound that fits, and at
// most 1 GiB held and no more than the process may still use. NewWriter
// still refuses when the memory cannot be had.
bool WriterFits(const Grid& grid, const sampling::PageJob& job);

std::optional<sampling::PageWriter> NewWriter(const Grid& grid, const sampling::PageJob& job);

}  // namespace convert
