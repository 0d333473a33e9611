#pragma once
// Sampling the selection on a grid of cells and writing the page row by row.
// Pure code over a picture's scanlines, shared by the Convert button and any
// front end that converts without the window.
#include "convert/page.h"

#include <QByteArray>
#include <QtGlobal>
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

// The colour at pixel (x, y), or -1 outside the picture. A position between
// pixels belongs to the pixel it lies on.
inline page::PixelColor PixelAt(const Picture& picture, float x, float y) {
  if (!(x >= 0.0f && y >= 0.0f)) return -1;
  const double fx = std::floor(static_cast<double>(x)), fy = std::floor(static_cast<double>(y));
  if (fx >= picture.width || fy >= picture.height) return -1;
  const auto* line = reinterpret_cast<const uint32_t*>(picture.bits + static_cast<qsizetype>(fy) * picture.bytesPerLine);
  const uint32_t argb = line[static_cast<qsizetype>(fx)];
  return static_cast<page::PixelColor>(((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16));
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

// What one run converts. columnBound is W - 1; rowBound is round16(H - 1).
struct PageJob {
  Picture picture;
  Selection selection;
  double columnBound = 0;
  int16_t rowBound = 0;
  page::CharMode mode = page::CharMode::Monochrome;
  QByteArray customBytes;  // the custom text's byte form, for ColorAnyChar
};

// Cells in one row: the whole numbers 0..columnBound.
inline double ColumnCount(double columnBound) { return columnBound >= 0 ? std::floor(columnBound) + 1 : 0; }

// Bytes of the largest text held at once (the header with the first row),
// as a double so that absurd sizes do not overflow.
double LargestPendingBytes(const PageJob& job);

// Bytes a PageWriter holds for the job: the largest pending text with the
// few bytes a cell may store beyond its end, and the pixel column of every
// cell in a row.
double WriterBytes(const PageJob& job);

// ---------------------------------------------------------------------------

namespace detail {

struct CellWriter {
  // A cell may store this many bytes beyond its end; the next cell or the row
  // end writes over them, and the row buffer has them to spare.
  static constexpr size_t kSpareBytes = 16;

  page::CharMode mode;
  const QByteArray& custom;
  char glyphBySum[766];
  char hex[256][2];
  // What follows the colour code in ColorAnyChar: ">", the custom text,
  // "</FONT>". When it is short it is stored in one piece of kSpareBytes.
  QByteArray customTail;
  char shortTail[kSpareBytes] = {};
  bool tailIsShort = false;

  explicit CellWriter(const PageJob& job) : mode(job.mode), custom(job.customBytes) {
    for (int s = 0; s < 766; ++s) glyphBySum[s] = page::kGlyphRamp[s / 86];
    static const char digits[] = "0123456789ABCDEF";
    for (int v = 0; v < 256; ++v) { hex[v][0] = digits[v >> 4]; hex[v][1] = digits[v & 15]; }
    customTail = "\">" + custom + "</FONT>";
    tailIsShort = size_t(customTail.size()) <= kSpareBytes;
    if (tailIsShort) std::memcpy(shortTail, customTail.constData(), size_t(customTail.size()));
  }

  size_t maxCellBytes() const {
    if (mode == page::CharMode::Monochrome) return 1;
    return 29 + (mode == page::CharMode::Color ? 1 : static_cast<size_t>(custom.size()));
  }

  // Writes the cell of an RGB32 word, or of a point outside the picture when
  // inside is false; returns the new end. The mode is a template argument so
  // that a row's loop is made once for each mode, without tests per cell.
  template <page::CharMode Mode>
  char* write(char* out, uint32_t argb, bool inside) const {
    const int r = inside ? int((argb >> 16) & 0xFF) : 255;
    const int g = inside ? int((argb >> 8) & 0xFF) : 255;
    const int b = inside ? int(argb & 0xFF) : 255;
    const char glyph = inside ? glyphBySum[r + g + b] : page::kGlyphRamp[5];
    if constexpr (Mode == page::CharMode::Monochrome) {
      *out = glyph;
      return out + 1;
    } else {
      std::memcpy(out, "<FONT COLOR=\"#", 14);
      std::memcpy(out + 14, hex[r], 2);
      std::memcpy(out + 16, hex[g], 2);
      std::memcpy(out + 18, hex[b], 2);
      if constexpr (Mode == page::CharMode::Color) {
        std::memcpy(out + 20, "\">", 2);
        out[22] = glyph;
        std::memcpy(out + 23, "</FONT>", 7);
        return out + 30;
      } else {
        const size_t tail = static_cast<size_t>(customTail.size());
        if (tailIsShort) std::memcpy(out + 20, shortTail, kSpareBytes);  // one fixed-size store
        else std::memcpy(out + 20, customTail.constData(), tail);
        return out + 20 + tail;
      }
    }
  }
};

}  // namespace detail

// Writes one page: the header travels with the first row, then one append
// per row and one for the footer. Memory holds one row: the buffer is made
// when the writer is (std::bad_alloc when it cannot be), before anything is
// written.
class PageWriter {
 public:
  explicit PageWriter(const PageJob& job) : job_(job), cells_(job_) {
    const Selection& sel = job_.selection;
    // The column positions are the same for every row: work them out once.
    const size_t columns = static_cast<size_t>(ColumnCount(job_.columnBound));
    pixelColumn_.resize(columns);
    for (size_t j = 0; j < columns; ++j) {
      const float x = SamplePosition(sel.left, sel.width, static_cast<double>(j), job_.columnBound);
      const double fx = std::floor(static_cast<double>(x));
      pixelColumn_[j] = (x >= 0.0f && fx < job_.picture.width) ? static_cast<int32_t>(fx) : -1;
    }
    pending_.resize(static_cast<size_t>(LargestPendingBytes(job_)) + detail::CellWriter::kSpareBytes);
  }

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
    const Selection& sel = job_.selection;
    const Picture& pic = job_.picture;
    const size_t headerBytes = sizeof page::kHeader - 1;
    const size_t footerBytes = sizeof page::kFooter - 1;
    char* const begin = pending_.data();
    std::memcpy(begin, page::kHeader, headerBytes);
    char* end = begin + headerBytes;
    for (int i = 0; i <= job_.rowBound; ++i) {
      const float y = SamplePosition(sel.top, sel.height, static_cast<double>(i), static_cast<double>(job_.rowBound));
      const double fy = std::floor(static_cast<double>(y));
      const uint32_t* line = (y >= 0.0f && fy < pic.height)
          ? reinterpret_cast<const uint32_t*>(pic.bits + static_cast<qsizetype>(fy) * pic.bytesPerLine)
          : nullptr;
      for (const int32_t px : pixelColumn_) {
        const bool inside = line && px >= 0;
        end = cells_.write<Mode>(end, inside ? line[px] : 0u, inside);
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
  detail::CellWriter cells_;
  std::vector<int32_t> pixelColumn_;  // -1 for a column outside the picture
  std::vector<char> pending_;
};

}  // namespace sampling
