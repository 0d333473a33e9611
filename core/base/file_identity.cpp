/*
 * Asks the system through stat which device and inode a path leads to, and words system error
 * numbers for messages.
 */
#include "core/base/file_identity.h"

#include "core/base/file_names.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace base {

FileIdentity IdentityOf(const QString& path) {
  const QByteArray name = FileNameBytes(path);
  struct stat st {};
  // A C string ends at its first zero byte, so stat would look up a shorter name.
  if (path.isEmpty() || name.contains('\0') || ::stat(name.constData(), &st) != 0) return {};
  return FileIdentity{true, st.st_dev, st.st_ino};
}

QString SystemErrorText(int error) {
  if (error == EISDIR) return QStringLiteral("is a folder");
  QString text = QString::fromLocal8Bit(std::strerror(error));
  if (!text.isEmpty()) text[0] = text[0].toLower();
  return text;
}

}  // namespace base
