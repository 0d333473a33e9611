#pragma once
// The edges of East Asian Width's wide and full-width ranges as Unicode
// draws them, for the tests of every part that counts a text's columns: a
// range's first and last code points take two columns, those just outside it
// one (none for a combining mark).
#include <vector>

namespace wide_ranges {

struct Edge {
  char32_t code;
  int columns;
};

inline std::vector<Edge> Edges() {
  const struct {
    char32_t first, last;
    int before, after;  // the columns of first - 1 and of last + 1
  } ranges[] = {
      {0x1100, 0x115F, 1, 1},   // Hangul's leading jamo; U+1160, a vowel, is narrow
      {0x2E80, 0x303E, 1, 1},   // CJK radicals to punctuation; U+303F, a half fill space, is narrow
      {0x3041, 0x33FF, 1, 2},   // kana to CJK compatibility; then Extension A
      {0x3400, 0x4DBF, 2, 1},   // Extension A; then the Yijing hexagrams, narrow
      {0x4E00, 0x9FFF, 1, 2},   // the unified ideographs; then Yi
      {0xA000, 0xA4CF, 2, 1},   // Yi; then Lisu, narrow
      {0xAC00, 0xD7A3, 1, 1},   // Hangul syllables
      {0xF900, 0xFAFF, 1, 1},   // compatibility ideographs, between private use and Latin ligatures
      {0xFE30, 0xFE4F, 0, 1},   // CJK compatibility forms, after a combining half mark
      {0xFF00, 0xFF60, 1, 1},   // full-width forms, after U+FEFF (a format character, one column); then half-width katakana
      {0xFFE0, 0xFFE6, 1, 1},   // full-width signs
      {0x1F300, 0x1F64F, 1, 1}, // pictographs and emoticons
      {0x1F900, 0x1F9FF, 1, 1}, // supplemental symbols and pictographs
      {0x20000, 0x3FFFD, 1, 1}, // the supplementary ideographic planes
  };
  std::vector<Edge> edges;
  for (const auto& r : ranges) {
    edges.push_back({r.first - 1, r.before});
    edges.push_back({r.first, 2});
    edges.push_back({r.last, 2});
    edges.push_back({r.last + 1, r.after});
  }
  return edges;
}

}  // namespace wide_ranges
