#pragma once
// Sampling the selection on a grid of cells and writing the page row by row.
// Pure code over a picture's scanlines, shared by the Convert button and any
// front end that converts without the window.
#include "core/cells/page.h"

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace sampling {

// A decoded picture as 32-bit 0xffRRGGBB words per pixel (QImage's RGB32).
struct Picture {
  const uchar* bits = nullptr;
  int width = 0;
  int height = 0;
  qsizetype bytesPerLine = 0;
};

// The pixel a position lies on along an axis of `size` pixels (a position
// between pixels belongs to the pixel it lies on), or -1 outside.
inline int32_t PixelIndex(float position, int size) {
  if (!(position >= 0.0f)) return -1;
  const double whole = std::floor(static_cast<double>(position));
  return whole < size ? static_cast<int32_t>(whole) : -1;
}

// The RGB32 words of row y, a row inside the picture.
inline const uint32_t* Row(const Picture& picture, int32_t y) {
  return reinterpret_cast<const uint32_t*>(picture.bits + static_cast<qsizetype>(y) * picture.bytesPerLine);
}

// The colour at (x, y) as the picture box's point query gives it: red |
// green << 8 | blue << 16, or -1 outside the picture.
inline page::PixelColor PixelAt(const Picture& picture, float x, float y) {
  const int32_t px = PixelIndex(x, picture.width), py = PixelIndex(y, picture.height);
  if (px < 0 || py < 0) return -1;
  const uint32_t rgb32 = Row(picture, py)[px];
  return static_cast<page::PixelColor>(((rgb32 >> 16) & 0xFF) | (rgb32 & 0xFF00) | ((rgb32 & 0xFF) << 16));
}

// The selection rectangle in the picture's pixels.
struct Selection {
  float left = 0, top = 0, width = 0, height = 0;
};

// One axis of the grid: index k of 0..bound samples start + floor(k / bound * (size - 1)).
// The quotient comes first, in double precision; size - 1 is single precision.
// A bound of 0 (one column or one row) samples the first pixel.
inline float SamplePosition(float start, float size, double k, double bound) {
  const float span = size - 1.0f;
  const double quotient = bound == 0 ? 0.0 : k / bound;
  return static_cast<float>(static_cast<double>(start) + std::floor(quotient * static_cast<double>(span)));
}

// Only the pixels a grid samples, as the converter keeps them when it decodes
// a picture as a stream of rows: row y of the whole picture is row rowSlot[y]
// of `kept` and column x is column columnSlot[x]; -1 for a row or column that
// no cell samples.
struct SampledPicture {
  Picture kept;
  std::vector<int32_t> rowSlot;
  std::vector<int32_t> columnSlot;
};

// What one run converts. columnBound is W - 1; rowBound is round16(H - 1).
// The picture's pixels are its scanlines, or, when `sampled` is set, only the
// sampled ones held there (picture.bits is not read then; its size still
// bounds the grid).
struct PageJob {
  Picture picture;
  Selection selection;
  double columnBound = 0;
  int16_t rowBound = 0;
  page::CharMode mode = page::CharMode::Monochrome;
  QByteArray customBytes;  // the custom text's byte form, for ColorAnyChar
  const SampledPicture* sampled = nullptr;
};

// The picture column that cell column j samples, or -1 outside the picture.
// The writer and the preview both take a cell's pixel from here and SampledRow.
inline int32_t SampledColumn(const PageJob& job, double j) {
  return PixelIndex(SamplePosition(job.selection.left, job.selection.width, j, job.columnBound), job.picture.width);
}

// The picture row that cell row i samples, or -1 outside the picture.
inline int32_t SampledRow(const PageJob& job, int i) {
  return PixelIndex(SamplePosition(job.selection.top, job.selection.height, static_cast<double>(i),
                                   static_cast<double>(job.rowBound)),
                    job.picture.height);
}

// Cells in one row: the whole numbers 0..columnBound.
inline double ColumnCount(double columnBound) { return columnBound >= 0 ? std::floor(columnBound) + 1 : 0; }

// Rows: the whole numbers 0..rowBound.
inline double RowCount(int16_t rowBound) { return rowBound >= 0 ? double(rowBound) + 1 : 0; }

// The page's exact size in bytes, as a double so that absurd sizes do not
// overflow.
double PageBytes(const PageJob& job);

// The rows (or columns) of the picture that the grid's cells sample, each once,
// in ascending order; none outside the picture.
std::vector<int32_t> SampledRows(const PageJob& job);
std::vector<int32_t> SampledColumns(const PageJob& job);

// Bytes a PageWriter holds for the job: the largest text held at once (the
// header with the first row, or the header with the footer) with the few bytes
// a cell may store beyond its end, and the pixel column of every cell in a row.
double WriterBytes(const PageJob& job);

// The pixel column of cell column j, the same for every row: the picture's
// column, or its slot among the kept columns; -1 outside.
inline int32_t PixelColumn(const PageJob& job, double j) {
  const int32_t x = SampledColumn(job, j);
  return job.sampled && x >= 0 ? job.sampled->columnSlot[size_t(x)] : x;
}

// The pixel column of every cell in a row.
inline std::vector<int32_t> PixelColumns(const PageJob& job) {
  std::vector<int32_t> columns(static_cast<size_t>(ColumnCount(job.columnBound)));
  for (size_t j = 0; j < columns.size(); ++j) columns[j] = PixelColumn(job, static_cast<double>(j));
  return columns;
}

// The RGB32 words of the pixel row that cell row i samples (the kept row
// when only the sampled ones are held), or nullptr outside the picture.
inline const uint32_t* SampledLine(const PageJob& job, int i) {
  const int32_t py = SampledRow(job, i);
  return py < 0 ? nullptr : job.sampled ? Row(job.sampled->kept, job.sampled->rowSlot[size_t(py)]) : Row(job.picture, py);
}

// The look of the cell whose row samples `line` (SampledLine) in pixel
// column px (PixelColumn): its colour and glyph, or a point outside the
// picture's. Every reader of the cells takes a cell's look from here.
inline page::CellWriter::Look CellLook(const page::CellWriter& cells, const uint32_t* line, int32_t px) {
  const bool inside = line && px >= 0;
  return cells.LookOf(inside ? line[px] : 0u, inside);
}

// Writes one page: the header travels with the first row, then one append
// per row and one for the footer. Memory holds one row: the buffer is made
// when the writer is (std::bad_alloc when it cannot be), before anything is
// written.
class PageWriter {
 public:
  explicit PageWriter(const PageJob& job)
      : job_(job), cells_(job_.mode, job_.customBytes), pixelColumn_(PixelColumns(job_)) {
    pending_.resize(static_cast<size_t>(LargestPendingBytes(job_, cells_)) + page::CellWriter::kSpareBytes);
    allInside_ = std::all_of(pixelColumn_.begin(), pixelColumn_.end(), [](int32_t px) { return px >= 0; });
  }

  // The largest text held at once: the header with the first row, or the
  // header with the footer when there are no rows.
  static double LargestPendingBytes(const PageJob& job, const page::CellWriter& cells);

  // append(const char*, size_t) returns true when it failed, which stops the
  // run; tick(cells) counts the cells of each row once they are built, before
  // the row is appended. Returns true when an append failed.
  template <class Append, class Tick>
  bool Write(Append&& append, Tick&& tick) {
    switch (job_.mode) {
      case page::CharMode::Monochrome: return write<page::CharMode::Monochrome>(append, tick);
      case page::CharMode::Color: return write<page::CharMode::Color>(append, tick);
      case page::CharMode::ColorAnyChar: break;
    }
    return write<page::CharMode::ColorAnyChar>(append, tick);
  }

 private:
  template <page::CharMode Mode, class Append, class Tick>
  bool write(Append& append, Tick& tick) {
    const size_t headerBytes = sizeof page::kHeader - 1;
    const size_t footerBytes = sizeof page::kFooter - 1;
    char* const begin = pending_.data();
    std::memcpy(begin, page::kHeader, headerBytes);
    char* end = begin + headerBytes;
    for (int i = 0; i <= job_.rowBound; ++i) {
      const uint32_t* const line = SampledLine(job_, i);
      if (Mode == page::CharMode::Monochrome && line && allInside_) {
        end = cells_.WriteGlyphs(end, line, pixelColumn_.data(), pixelColumn_.size());
      } else {
        for (const int32_t px : pixelColumn_) {
          const bool inside = line && px >= 0;
          end = cells_.Write<Mode>(end, inside ? line[px] : 0u, inside);
        }
      }
      tick(pixelColumn_.size());
      *end++ = page::kRowEnd;
      if (append(begin, static_cast<size_t>(end - begin))) return true;
      end = begin;
    }
    std::memcpy(end, page::kFooter, footerBytes);
    end += footerBytes;
    return append(begin, static_cast<size_t>(end - begin));
  }

  PageJob job_;
  page::CellWriter cells_;
  std::vector<int32_t> pixelColumn_;  // -1 for a column outside the picture
  bool allInside_ = false;             // no column outside the picture
  std::vector<char> pending_;
};

// The cells of a job, row by row, as every format takes them: each cell's
// look (its colour and ramp glyph, page::CellWriter::LookOf), left to right.
// Memory holds one row.
class CellRows {
 public:
  explicit CellRows(const PageJob& job)
      : job_(job), cells_(job_.mode, job_.customBytes), pixelColumn_(PixelColumns(job_)), looks_(pixelColumn_.size()) {}

  size_t Columns() const { return looks_.size(); }
  double Rows() const { return RowCount(job_.rowBound); }

  // row(const page::CellWriter::Look* cells, size_t count) is called for each
  // row, top to bottom, and returns true to stop. Returns true when stopped.
  template <class RowOf>
  bool Each(RowOf&& row) {
    for (int i = 0; i <= job_.rowBound; ++i) {
      const uint32_t* const line = SampledLine(job_, i);
      for (size_t j = 0; j < pixelColumn_.size(); ++j) looks_[j] = CellLook(cells_, line, pixelColumn_[j]);
      if (row(static_cast<const page::CellWriter::Look*>(looks_.data()), looks_.size())) return true;
    }
    return false;
  }

 private:
  PageJob job_;
  page::CellWriter cells_;
  std::vector<int32_t> pixelColumn_;
  std::vector<page::CellWriter::Look> looks_;
};

}  // namespace sampling
