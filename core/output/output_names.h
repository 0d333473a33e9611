#pragma once
#include <QString>

namespace output {

// The output path proposed for an input path: everything before the last "."
// anywhere in the path (folder names included) followed by ".html"; the whole
// path followed by ".html" when it holds no ".".
QString ProposeOutputPath(const QString& inputPath);

// Positions in the path are 16-bit, so the loader takes paths of at most this
// many characters.
inline constexpr int kLongestPath = 32766;

}  // namespace output
