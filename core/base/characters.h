#pragma once
// The characters that no output holds, for both programs: C0 controls but
// TAB, LF and CR, DEL, C1 controls, the noncharacters (U+FDD0 to U+FDEF and
// the last two of every plane, U+xFFFE and U+xFFFF) and halves of surrogate
// pairs that stand alone. XML refuses them (an SVG holding one is no SVG),
// and a terminal obeys a control that a page or a text replays. A name
// written into an output (a title) shows each as U+FFFD; a text that the
// user gives for the cells (the custom text) is refused when it holds one,
// or any other control character.
#include <QString>
#include <QStringView>
#include <optional>
#include <string>

namespace base {

// Whether a code point is one that no output holds; a surrogate's code
// (U+D800 to U+DFFF) stands for a half of a pair standing alone.
bool NeverWritten(char32_t code);

// The text with each character that no output holds, and each half of a
// surrogate pair standing alone, as U+FFFD.
QString Writable(QStringView text);

// The first character that a text for the cells may not hold: a control
// character (TAB, LF and CR too: a cell is one character's place on one
// line) or one that no output holds; a half of a pair standing alone as its
// surrogate's code. Nothing when the text may stand in a cell.
std::optional<char32_t> RefusedInCellText(QStringView text);
// The same for one character (a code point, or a surrogate's code for a half
// standing alone).
bool RefusedInCell(char32_t code);

// A text's code points, a pair's two halves as one and a half standing alone
// as its own unit's code (which RefusedInCell refuses), where
// QString::toStdU32String would make it U+FFFD.
std::u32string CodePoints(QStringView text);

}  // namespace base
