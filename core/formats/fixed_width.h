#pragma once
// What the fixed-width faces the art is drawn in share, whoever draws it (the
// painter, or a browser or viewer drawing the web page and the SVG): the
// columns a text takes, and the face of the formats that keep the picture's
// proportions.
#include <QString>

namespace formats {

// The font families and size of the formats that keep the picture's
// proportions, first choice first: faces whose half-width glyphs are half
// their full-width ones, so that a wide character fills two cells' columns.
inline constexpr const char* kTrueFamilies[] = {"Noto Sans Mono CJK JP", "Noto Sans Mono CJK SC", "Source Han Mono",
                                                "Sarasa Mono J", "MS Gothic", "Osaka-Mono"};
inline constexpr int kTruePixelSize = 12;

// How many half-width columns a text takes in a fixed-width face: two for an
// East Asian wide or full-width character, none for a combining mark.
int TextColumns(const QString& text);

// Whether a text can stand in the cells of a row (the custom text, a ramp's
// characters): no line feed or other control character, C1 (U+0080 to
// U+009F, such as U+0085, the next line) too.
bool IsCellText(const QString& text);

}  // namespace formats
