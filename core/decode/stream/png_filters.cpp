#include "core/decode/stream/png_filters.h"

#include "core/base/upper_halves.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace decode::png {
namespace {

constexpr int kSub = 1, kUp = 2, kAvg = 3, kPaeth = 4;

void undoUp(uint8_t* row, const uint8_t* prev, size_t n) {
  for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
}

#if defined(__SSE2__)

// A pixel's bytes, one to a 16-bit lane. The load takes four bytes (eight
// for pixels of more than four), reaching past the pixel into bytes that the
// row buffer always has; the lanes beyond the pixel are never stored, and
// every step below works lane by lane, so they never reach one that is.
template <int kBpp>
[[gnu::always_inline]] inline __m128i loadPixel(const uint8_t* p) {
  if constexpr (kBpp <= 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
  } else {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(v)), _mm_setzero_si128());
  }
}

template <int kBpp>
[[gnu::always_inline]] inline void storePixel(uint8_t* p, __m128i wide) {
  const __m128i bytes = _mm_packus_epi16(wide, wide);
  if constexpr (kBpp == 3) {  // two stores from the register, not a copy through memory
    const uint32_t v = uint32_t(_mm_cvtsi128_si32(bytes));
    const uint16_t low = uint16_t(v);
    std::memcpy(p, &low, 2);
    p[2] = uint8_t(v >> 16);
  } else if constexpr (kBpp <= 4) {
    const uint32_t v = uint32_t(_mm_cvtsi128_si32(bytes));
    std::memcpy(p, &v, kBpp);
  } else {
    const uint64_t v = uint64_t(_mm_cvtsi128_si64(bytes));
    std::memcpy(p, &v, kBpp);
  }
}

[[gnu::always_inline]] inline __m128i absolute(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
[[gnu::always_inline]] inline __m128i choose(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

[[gnu::always_inline]] inline __m128i paethOf(__m128i a, __m128i b, __m128i c) {
  // p = a + b - c; |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |(a - c) + (b - c)|.
  const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
  const __m128i pa = absolute(bc), pb = absolute(ac), pc = absolute(_mm_add_epi16(ac, bc));
  const __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
  // Ties go to a, then b.
  return choose(_mm_cmpeq_epi16(pa, smallest), a, choose(_mm_cmpeq_epi16(pb, smallest), b, c));
}

// Each step above is a few instructions, and the loops below keep their
// values in registers only when every step is inlined.

// ---- One row: a pixel at a time, the pixel's bytes side by side -------------------

template <int kBpp>
void undoSub(uint8_t* row, size_t n) {
  const __m128i low = _mm_set1_epi16(0xff);
  __m128i a = _mm_setzero_si128();
  for (size_t i = 0; i < n; i += kBpp) {
    a = _mm_and_si128(_mm_add_epi16(loadPixel<kBpp>(row + i), a), low);
    storePixel<kBpp>(row + i, a);
  }
}

template <int kBpp>
void undoAvg(uint8_t* row, const uint8_t* prev, size_t n) {
  const __m128i low = _mm_set1_epi16(0xff);
  __m128i a = _mm_setzero_si128();
  for (size_t i = 0; i < n; i += kBpp) {
    const __m128i b = loadPixel<kBpp>(prev + i);
    a = _mm_and_si128(_mm_add_epi16(loadPixel<kBpp>(row + i), _mm_srli_epi16(_mm_add_epi16(a, b), 1)), low);
    storePixel<kBpp>(row + i, a);
  }
}

template <int kBpp>
void undoPaeth(uint8_t* row, const uint8_t* prev, size_t n) {
  const __m128i low = _mm_set1_epi16(0xff);
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  for (size_t i = 0; i < n; i += kBpp) {
    const __m128i b = loadPixel<kBpp>(prev + i);
    a = _mm_and_si128(_mm_add_epi16(loadPixel<kBpp>(row + i), paethOf(a, b, c)), low);
    c = b;
    storePixel<kBpp>(row + i, a);
  }
}

template <int kBpp>
void undoRow(int filter, uint8_t* row, const uint8_t* prev, size_t n) {
  switch (filter) {
    case kSub: undoSub<kBpp>(row, n); break;
    case kUp: undoUp(row, prev, n); break;
    case kAvg: undoAvg<kBpp>(row, prev, n); break;
    case kPaeth: undoPaeth<kBpp>(row, prev, n); break;
    default: break;
  }
}

// ---- Rows side by side: a staggered wavefront -------------------------------------
//
// Pixel x of a row needs pixels x and x - 1 of the row above undone, and pixel
// x - 1 of its own row. So rows go together, each a pixel behind the one
// above: at each step the top row undoes pixel t, the next pixel t - 1, and
// so on. The steps of one row still follow one another, but those of the
// rows side by side do not wait for each other, and each row takes the pixel
// above it (b) from the register the row above has just left it in. Each row
// keeps its own filter.

// The prediction of None, Sub, Up and Avg in one form: ((a & takeA) + (b & takeB)) >> halve.
struct Linear {
  __m128i takeA, takeB, halve;
};

inline Linear linearOf(int filter) {
  const __m128i all = _mm_set1_epi16(-1), none = _mm_setzero_si128();
  switch (filter) {
    case kSub: return {all, none, _mm_cvtsi32_si128(0)};
    case kUp: return {none, all, _mm_cvtsi32_si128(0)};
    case kAvg: return {all, all, _mm_cvtsi32_si128(1)};
    default: return {none, none, _mm_cvtsi32_si128(0)};
  }
}

enum class Rows {
  Linear,  // no row filtered with Paeth
  Paeth,   // every row
  Mixed,   // some
};

template <int kBpp, int kRows, Rows kKind>
void undoStaggered(uint8_t* first, size_t stride, size_t n) {
  const __m128i low = _mm_set1_epi16(0xff), all = _mm_set1_epi16(-1), zero = _mm_setzero_si128();
  Linear linear[kRows];
  __m128i paeth[kRows];
  __m128i left[kRows], aboveLeft[kRows];  // each row's a and c for its next pixel
  for (int l = 0; l < kRows; ++l) {
    const int filter = (first + size_t(l) * stride)[-1];
    linear[l] = linearOf(filter);
    paeth[l] = filter == kPaeth ? all : zero;
    left[l] = aboveLeft[l] = zero;
  }
  const uint8_t* const above = first - stride;
  const size_t pixels = n / kBpp;

  // Pixel x of row l; row l - 1 undid the same pixel in the step before.
  const auto undo = [&](int l, size_t x) __attribute__((always_inline)) {
    uint8_t* const p = first + size_t(l) * stride + x * kBpp;
    const __m128i a = left[l], c = aboveLeft[l];
    const __m128i b = l == 0 ? loadPixel<kBpp>(above + x * kBpp) : left[l - 1];
    __m128i predictor;
    if constexpr (kKind == Rows::Paeth) {
      predictor = paethOf(a, b, c);
    } else {
      const Linear& f = linear[l];
      const __m128i simple =
          _mm_srl_epi16(_mm_add_epi16(_mm_and_si128(a, f.takeA), _mm_and_si128(b, f.takeB)), f.halve);
      predictor = kKind == Rows::Mixed ? choose(paeth[l], paethOf(a, b, c), simple) : simple;
    }
    left[l] = _mm_and_si128(_mm_add_epi16(loadPixel<kBpp>(p), predictor), low);
    aboveLeft[l] = b;
    storePixel<kBpp>(p, left[l]);
  };
  // The lower rows first within a step: each takes what the row above left
  // in the step before.
  const auto edgeStep = [&](size_t t) {
    for (int l = kRows - 1; l >= 0; --l)
      if (t >= size_t(l) && t - size_t(l) < pixels) undo(l, t - size_t(l));
  };
  const size_t steps = pixels + kRows - 1;
  size_t t = 0;
  for (; t < std::min<size_t>(kRows - 1, steps); ++t) edgeStep(t);  // the lower rows not yet started
  for (; t < pixels; ++t)
    for (int l = kRows - 1; l >= 0; --l) undo(l, t - size_t(l));
  for (; t < steps; ++t) edgeStep(t);  // the upper rows done
}

template <int kBpp, int kRows>
void undoGroup(uint8_t* first, size_t stride, size_t n, int paeths) {
  if (paeths == 0) undoStaggered<kBpp, kRows, Rows::Linear>(first, stride, n);
  else if (paeths == kRows) undoStaggered<kBpp, kRows, Rows::Paeth>(first, stride, n);
  else undoStaggered<kBpp, kRows, Rows::Mixed>(first, stride, n);
}

template <int kBpp>
void undoRows(uint8_t* first, size_t stride, size_t n, size_t count) {
  base::ClearUpperHalves();
  for (size_t j = 0; j < count;) {
    uint8_t* const row = first + j * stride;
    // A row of None, Sub or Up has no chain along it to wait on: alone, it
    // goes as fast as rows side by side, and Up many bytes at a time.
    const int filter = row[-1];
    if (filter != kAvg && filter != kPaeth) {
      undoRow<kBpp>(filter, row, row - stride, n);
      ++j;
      continue;
    }
    const size_t rows = std::min(kRowsSideBySide, count - j);
    int paeths = 0;
    for (size_t l = 0; l < rows; ++l) paeths += (row + l * stride)[-1] == kPaeth;
    switch (rows) {
      case 1: undoRow<kBpp>(filter, row, row - stride, n); break;
      case 2: undoGroup<kBpp, 2>(row, stride, n, paeths); break;
      case 3: undoGroup<kBpp, 3>(row, stride, n, paeths); break;
      default: undoGroup<kBpp, 4>(row, stride, n, paeths); break;
    }
    j += rows;
  }
}

#else  // no vector registers: a byte at a time, a row at a time

inline int paethOf(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

template <int kBpp>
void undoRow(int filter, uint8_t* row, const uint8_t* prev, size_t n) {
  switch (filter) {
    case kSub:
      for (size_t i = kBpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - kBpp]);
      break;
    case kUp: undoUp(row, prev, n); break;
    case kAvg:
      for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + (((i >= kBpp ? row[i - kBpp] : 0) + prev[i]) >> 1));
      break;
    case kPaeth:
      for (size_t i = 0; i < n; ++i)
        row[i] = uint8_t(row[i] + (i >= kBpp ? paethOf(row[i - kBpp], prev[i], prev[i - kBpp]) : prev[i]));
      break;
    default: break;
  }
}

template <int kBpp>
void undoRows(uint8_t* first, size_t stride, size_t n, size_t count) {
  for (size_t j = 0; j < count; ++j) {
    uint8_t* const row = first + j * stride;
    undoRow<kBpp>(row[-1], row, row - stride, n);
  }
}

#endif

}  // namespace

UndoRows UndoRowsFor(int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1: return undoRows<1>;
    case 2: return undoRows<2>;
    case 3: return undoRows<3>;
    case 4: return undoRows<4>;
    case 6: return undoRows<6>;
    default: return undoRows<8>;
  }
}

}  // namespace decode::png
