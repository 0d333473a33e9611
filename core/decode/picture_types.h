#pragma once
// The picture types this machine's Qt image readers decode, as file name
// patterns: what the open dialog's picture entry lists and matches.
#include <QStringList>

namespace decode {

// "*.bmp", "*.gif", "*.jpg", "*.jpeg", "*.png", then every other pattern of
// a type the readers decode, in alphabetical order: the names the readers'
// MIME types give their files (and their image families', such as *.pnm),
// and the readers' own format names (*.cur, *.mng). Lower case; each once.
// The loader tells a picture's type from its content, so any of these names
// reaches the right reader.
QStringList PictureNamePatterns();

}  // namespace decode
