#pragma once
// The converter's standard error: its own lines, one a failing picture, and
// the progress line on a terminal; nothing that the libraries print.
#include <QString>

namespace cli {

// Keeps standard error for the converter's lines and sends what anything
// else writes there (libpng, libtiff, Qt's warnings) nowhere. Called first.
void KeepStandardErrorForMessages();

// One line on standard error, in the locale's character set; over the
// progress line, which is drawn again after it.
void Say(const QString& line);

// The progress line, redrawn in place; an empty text takes it away.
void ShowProgress(const QString& line);

}  // namespace cli
