#pragma once
#include <QString>
#include <QStringList>

class QMimeData;

// What is dragged over or dropped on a control.
class DataObject {
 public:
  static constexpr int FileListFormat = 15;

  explicit DataObject(const QMimeData* data);
  // Format 15 is a list of files: a non-empty list of URLs that are all local files.
  bool GetFormat(int format) const;
  // The files of the list, counted from 1.
  QString Files(int index) const { return files_.value(index - 1); }
  int FilesCount() const { return static_cast<int>(files_.size()); }

 private:
  QStringList files_;
};
