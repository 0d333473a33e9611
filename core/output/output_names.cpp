/*
 * Builds the output path from text alone, without disk access.
 */
#include "core/output/output_names.h"

namespace output {

QString ProposeOutputPath(const QString& inputPath) {
  const qsizetype lastDot = inputPath.lastIndexOf(u'.');
  // For "a.b/pic", lastDot is 1, giving "a.html".
  const qsizetype keep = lastDot < 0 ? inputPath.size() : lastDot;
  return inputPath.left(keep) + QStringLiteral(".html");
}

}  // namespace output
