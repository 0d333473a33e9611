/*
 * Works on the text alone: "a.b/pic" gives "a.html", and "pic" gives "pic.html".
 */
#include "source/output_path.h"

namespace source {

QString ProposeOutputPath(const QString& inputPath) {
  const qsizetype lastDot = inputPath.lastIndexOf(u'.');
  const qsizetype keep = lastDot < 0 ? inputPath.size() : lastDot;
  return inputPath.left(keep) + QStringLiteral(".html");
}

}  // namespace source
