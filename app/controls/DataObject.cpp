#include "app/controls/DataObject.h"

#include <QMimeData>
#include <QUrl>

DataObject::DataObject(const QMimeData* data) {
  if (!data || !data->hasUrls()) return;
  QStringList files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return;  // a web link or other non-file entry: no file list at all
    files << url.toLocalFile();
  }
  files_ = files;
}

bool DataObject::GetFormat(int format) const { return format == FileListFormat && !files_.isEmpty(); }
