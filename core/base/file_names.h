#pragma once
// File names as the system holds them, bytes, and as the program shows and
// edits them, text. A name need not be valid UTF-8 (a file copied from an old
// disk, "lat\xe9.png"): each byte that is not part of valid UTF-8 is kept as
// a lone surrogate U+DC80 to U+DCFF, so that the text turns back into exactly
// the bytes it came from.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace base {

QString FileNameFromBytes(QByteArrayView bytes);
QByteArray FileNameBytes(const QString& name);

// A name for a one-line message: control characters, the bidirectional
// controls and the line and paragraph separators, and the bytes that are not
// UTF-8 written as escapes (\n, \t, \xE9, \u202E ...), so that a name can
// neither break the line nor turn the text after it around.
QString PrintableFileName(const QString& name);

}  // namespace base
