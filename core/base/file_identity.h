#pragma once
// Which file on disk a picture came from, so that no output is ever written
// over it, and the system's words for why a file could not be used.
#include <QString>
#include <sys/types.h>

namespace base {

struct FileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// The identity of the file at path (links followed), or an unknown one.
FileIdentity IdentityOf(const QString& path);

// The system's word for an error number as the messages write it, in the
// locale's language and lower case ("permission denied"); EISDIR is "is a
// folder".
QString SystemErrorText(int error);

}  // namespace base
