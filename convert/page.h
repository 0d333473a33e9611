#pragma once
// The character-art page: its fixed header and footer, the text of one cell in
// each mode, and the byte form of the text. Pure functions, no widgets.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace page {

// Red in bits 0-7, green 8-15, blue 16-23; -1 for a point outside the picture.
using PixelColor = int32_t;

enum class CharMode { Monochrome, Color, ColorAnyChar };

inline constexpr char kHeader[] = "<HTML>\n<BODY BGCOLOR=black TEXT=white>\n<FONT SIZE=1><PRE>";
inline constexpr char kFooter[] = "</PRE></FONT>\n</BODY>\n</HTML>\n";
inline constexpr char kRowEnd = '\n';

// Nine glyphs from the emptiest to the densest.
inline constexpr char kGlyphRamp[9] = {' ', '.', ':', '|', '/', '0', '$', '#', '@'};

// The ramp index of a colour: the sum of its three bytes divided by 86.
// -1 (outside the picture) gives 5.
int RampIndex(PixelColor p);

// The six-character colour code, red green blue, cut from the hexadecimal
// text of the value (so -1 gives "FFFFFF").
QByteArray ColorCode(PixelColor p);

// The text of one cell; customText is used only in ColorAnyChar.
QString CellText(PixelColor p, CharMode mode, const QString& customText);

// Text to the bytes written: the character set of the user's locale, one "?"
// for each character that it cannot represent. No byte-order mark.
QByteArray ByteForm(const QString& text);

}  // namespace page
