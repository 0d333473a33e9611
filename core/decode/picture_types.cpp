/*
 * Builds the list of file name patterns from what Qt's image readers say they support, going
 * through the MIME database for the usual names. The list is made on the first call and kept, so
 * later calls cost no lookup.
 */
#include "core/decode/picture_types.h"

#include <QImageReader>
#include <QMimeDatabase>
#include <algorithm>

namespace decode {

namespace {

QStringList collectPatterns() {
  QStringList patterns;
  const QMimeDatabase mime;
  for (const QByteArray& name : QImageReader::supportedMimeTypes()) {
    const QMimeType type = mime.mimeTypeForName(QString::fromLatin1(name));
    patterns << type.globPatterns();
    // Only ancestors within image/ count: a general parent type would bring in names of files that
    // are not pictures.
    for (const QString& ancestor : type.allAncestors())
      if (ancestor.startsWith(QLatin1String("image/"))) patterns << mime.mimeTypeForName(ancestor).globPatterns();
  }
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    patterns << QStringLiteral("*.") + QString::fromLatin1(format);
  // Lowering the case first makes patterns that differ only in case equal, so that
  // removeDuplicates drops them.
  for (QString& p : patterns) p = p.toLower();
  patterns.sort();
  patterns.removeDuplicates();

  // The three types pictures were always opened as, then the two most common others.
  const QStringList first{QStringLiteral("*.bmp"), QStringLiteral("*.gif"), QStringLiteral("*.jpg"),
                          QStringLiteral("*.jpeg"), QStringLiteral("*.png")};
  QStringList ordered;
  for (const QString& p : first)
    if (patterns.contains(p)) ordered << p;
  std::copy_if(patterns.begin(), patterns.end(), std::back_inserter(ordered),
               [&first](const QString& p) { return !first.contains(p); });
  return ordered;
}

}  // namespace

QStringList PictureNamePatterns() {
  static const QStringList patterns = collectPatterns();
  return patterns;
}

}  // namespace decode
