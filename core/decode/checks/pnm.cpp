// PBM, PGM and PPM: "P1" to "P6", a blank, then the width, the height and
// (but for a bitmap) the largest sample, as decimal numbers between blanks and
// "#" comments; the pixels follow the byte after the last number. The raw
// kinds (P4, P5, P6) hold their rows exactly: a row of bits padded to a byte,
// or one or two bytes a sample (two above a largest sample of 255), one
// sample a pixel of grey, three of colour; the plain kinds (P1, P2, P3) a
// decimal number a sample, a blank between two. Qt's reader allocates the
// picture of the header's size first and fails at the first row that is not
// there.
#include "core/decode/checks/reader.h"

#include <cctype>
#include <climits>

namespace decode::checks {
namespace {

// A number of the header as the reader reads it from pos: blanks and comment
// lines skipped before it, the byte after it taken too (and the rest of its
// line when that is "#"); nothing where there is no number, or one too large
// for the reader.
std::optional<int> pnmNumber(ByteReader& in, qint64& pos) {
  const auto skipLine = [&] {
    for (int c; (c = in.at(pos)) >= 0;) {
      ++pos;
      if (c == '\n') return;
    }
  };
  int value = -1;
  for (int c; (c = in.at(pos)) >= 0;) {
    ++pos;
    const bool digit = std::isdigit(c);
    if (value >= 0) {
      if (!digit) {
        if (c == '#') skipLine();
        break;
      }
      if (value > (INT_MAX - 9) / 10) return std::nullopt;
      value = value * 10 + (c - '0');
    } else if (digit) {
      value = c - '0';
    } else if (c == '#') {
      skipLine();
    } else if (!std::isspace(c)) {
      break;
    }
  }
  if (value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Findings> CheckPnm(ByteReader& in) {
  const int kind = in.at(1) - '0';
  if (in.at(0) != 'P' || kind < 1 || kind > 6 || in.at(2) < 0 || !std::isspace(in.at(2))) return std::nullopt;
  qint64 pos = 3;
  const std::optional<int> width = pnmNumber(in, pos), height = pnmNumber(in, pos);
  const bool bitmap = kind == 1 || kind == 4;
  const std::optional<int> largest = bitmap ? std::optional<int>(1) : pnmNumber(in, pos);
  if (!width || !height || !largest || *width <= 0 || *width > 32767 || *height <= 0 || *height > 32767 ||
      *largest <= 0 || *largest > 0xFFFF)
    return std::nullopt;  // no header the reader takes
  const double pixels = double(*width) * *height;
  const int samples = kind == 3 || kind == 6 ? 3 : 1;
  double need = 0;
  if (kind == 4) need = double((*width + 7) / 8) * *height;
  else if (kind >= 5) need = pixels * samples * (*largest > 255 ? 2 : 1);
  else need = 2 * pixels * samples - 1;  // a digit a sample, a blank between two
  Findings found = kSound;
  if (!ClaimHolds(pixels, double(pos) + need, in.size())) found.verdict = Verdict::Damaged;
  return found;
}

}  // namespace decode::checks
