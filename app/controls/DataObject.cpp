#include "app/controls/DataObject.h"

#include "core/base/file_names.h"

#include <QMimeData>
#include <QUrl>

DataObject::DataObject(const QMimeData* data) {
  if (!data || !data->hasUrls()) return;
  QStringList files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return;  // a web link or other non-file entry: no file list at all
    // The name's bytes as the URL carries them (percent-encoded), so that a
    // name that is not UTF-8 stays the file it names.
    const QString host = url.host();
    if (host.isEmpty() || host == QLatin1String("localhost"))
      files << base::FileNameFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    else
      files << url.toLocalFile();
  }
  files_ = files;
}

bool DataObject::GetFormat(int format) const { return format == FileListFormat && !files_.isEmpty(); }
