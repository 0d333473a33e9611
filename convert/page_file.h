#pragma once
// Writing one page safely, for the window and the command-line converter
// alike: the page goes to a temporary file beside its target and is renamed
// over it only once it is complete, so the old page stays whole until then
// and a failed run leaves nothing behind. Only a regular file (an existing one
// or a new one) is ever a target, never the picture the page is made from.
#include "source/picture.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <vector>

namespace pagefile {

enum class Error {
  None,
  CannotCreate,  // no path, a missing folder, a read-only file or folder, not a regular file, the picture itself
  TooLarge,      // the page cannot fit in the free space of the target's file system
  CannotWrite,   // a write, or putting the page in place, failed
};

class PageFile {
 public:
  PageFile() = default;
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;
  ~PageFile();  // an unfinished page is discarded

  // Checks the target and creates the temporary file beside it; nothing is
  // written yet. pageBytes is the page's exact size; pictures are the files
  // that must never be replaced (the picture the page is made from).
  Error Open(const QString& target, double pageBytes, const std::vector<source::FileIdentity>& pictures);
  // Writes to an open descriptor that the caller owns, such as standard
  // output: the bytes go straight there, and Commit only reports.
  Error OpenDescriptor(int fd);

  Error Append(const char* data, size_t size);
  // Puts the complete page in place of the target, keeping the old file's
  // permissions (a new page gets 0666 less the umask).
  Error Commit();
  // Removes the temporary file; the target stays as it was.
  void Discard();

 private:
  int fd_ = -1;
  bool ownsFd_ = false;
  QByteArray temporary_;  // empty when writing to a caller's descriptor
  QByteArray target_;     // the file renamed over, symbolic links followed
};

}  // namespace pagefile
