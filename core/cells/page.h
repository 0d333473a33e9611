#pragma once
// The character-art page: its fixed header and footer, the text of one cell in
// each mode, and the byte form of the text. Pure functions, no widgets.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace page {

// Red in bits 0-7, green 8-15, blue 16-23; -1 for a point outside the picture.
using PixelColor = int32_t;

enum class CharMode { Monochrome, Color, ColorAnyChar };

inline constexpr char kHeader[] = "<HTML>\n<BODY BGCOLOR=black TEXT=white>\n<FONT SIZE=1><PRE>";
inline constexpr char kFooter[] = "</PRE></FONT>\n</BODY>\n</HTML>\n";
inline constexpr char kRowEnd = '\n';

// Nine glyphs from the emptiest to the densest.
inline constexpr char kGlyphRamp[9] = {' ', '.', ':', '|', '/', '0', '$', '#', '@'};

// One cell's bytes. This is the one definition of a cell: the page writer
// calls it for every cell of a run.
//
// Inside the picture the glyph is the ramp entry at (red + green + blue) / 86
// and the colour code is red, green and blue in two upper-case hexadecimal
// digits each. A point outside the picture reads as the colour -1, whose
// bytes' arithmetic gives the glyph "0" and the code "FFFFFF".
class CellWriter {
 public:
  // A cell may store this many bytes beyond its end; the next cell or the row
  // end writes over them, and a row's buffer has them to spare.
  static constexpr size_t kSpareBytes = 16;

  // customBytes is the custom text's byte form, used in ColorAnyChar only.
  CellWriter(CharMode mode, const QByteArray& customBytes);

  // Every cell of a run has this many bytes.
  size_t CellBytes() const;

  // What a cell shows apart from its tags: the colour its code names and its
  // ramp glyph. inside false is a point outside the picture. Write builds
  // every cell from this; the preview draws from it.
  struct Look {
    int red, green, blue;
    char glyph;
  };
  Look LookOf(uint32_t rgb32, bool inside) const {
    const int r = inside ? int((rgb32 >> 16) & 0xFF) : 255;
    const int g = inside ? int((rgb32 >> 8) & 0xFF) : 255;
    const int b = inside ? int(rgb32 & 0xFF) : 255;
    return {r, g, b, inside ? glyphBySum_[r + g + b] : kGlyphRamp[5]};
  }

  // Writes the cell of an RGB32 word (0xffRRGGBB), or of a point outside the
  // picture when inside is false; returns the new end. The mode is a template
  // argument so that a row's loop is made once for each mode, without tests
  // per cell; it must be the writer's mode.
  template <CharMode Mode>
  char* Write(char* out, uint32_t rgb32, bool inside) const;

  // The monochrome cells of n points inside the picture, the RGB32 words
  // line[xs[0]], line[xs[1]] ...: the bytes Write<CharMode::Monochrome>
  // writes for each, several cells at a time. Returns the new end.
  char* WriteGlyphs(char* out, const uint32_t* line, const int32_t* xs, size_t n) const;

  // The cell of a colour as the picture box's point query gives it: red in
  // bits 0-7, green 8-15, blue 16-23, or -1 outside the picture.
  QByteArray Cell(PixelColor p) const;

 private:
  CharMode mode_;
  QByteArray custom_;
  char glyphBySum_[766];
  char hex_[256][2];
  // What follows the colour code in ColorAnyChar: ">", the custom text,
  // "</FONT>". When it is short it is stored in one piece of kSpareBytes.
  QByteArray customTail_;
  char shortTail_[kSpareBytes] = {};
  bool tailIsShort_ = false;
};

template <CharMode Mode>
char* CellWriter::Write(char* out, uint32_t rgb32, bool inside) const {
  const Look look = LookOf(rgb32, inside);
  const int r = look.red, g = look.green, b = look.blue;
  const char glyph = look.glyph;
  if constexpr (Mode == CharMode::Monochrome) {
    *out = glyph;
    return out + 1;
  } else {
    std::memcpy(out, "<FONT COLOR=\"#", 14);
    std::memcpy(out + 14, hex_[r], 2);
    std::memcpy(out + 16, hex_[g], 2);
    std::memcpy(out + 18, hex_[b], 2);
    if constexpr (Mode == CharMode::Color) {
      std::memcpy(out + 20, "\">", 2);
      out[22] = glyph;
      std::memcpy(out + 23, "</FONT>", 7);
      return out + 30;
    } else {
      const size_t tail = static_cast<size_t>(customTail_.size());
      if (tailIsShort_) std::memcpy(out + 20, shortTail_, kSpareBytes);  // one fixed-size store
      else std::memcpy(out + 20, customTail_.constData(), tail);
      return out + 20 + tail;
    }
  }
}

// Text to the bytes written: the character set of the user's locale (UTF-8
// when the locale names none, as the C and POSIX locales), one "?" for each
// character that it cannot represent. No byte-order mark.
QByteArray ByteForm(const QString& text);

// Takes the user's locale from the environment as Qt's application object
// takes it when it is made: for a program that makes none (the converter's
// streamed runs), so that its pages' bytes (and the system's words in its
// messages) are those the window writes with its own. Call first.
void UseTheUsersLocale();

// The custom text as the page's bytes give it back: each character that the
// character set cannot represent is a "?", as ByteForm writes it.
QString ShownText(const QString& text);

}  // namespace page
