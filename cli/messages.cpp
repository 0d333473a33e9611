/*
 * Say and ShowProgress each build a whole update and write it under one lock to the descriptor in
 * messages. That is standard error itself until KeepStandardErrorForMessages swaps in a duplicate,
 * without the lock, so the swap must come before other threads print.
 */
#include "cli/messages.h"

#include <QByteArray>
#include <QtGlobal>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#if defined(KAMOJIRA_SANITIZED)
#include <sanitizer/common_interface_defs.h>
#endif

namespace cli {
namespace {

std::mutex lock;
int messages = STDERR_FILENO;
QByteArray progress;  // the line shown, empty when none

// Goes on after a short write or an interrupt; any other failure drops the rest silently. Callers
// hold the lock.
void writeAll(const QByteArray& bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::write(messages, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += n;
  }
}

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

void KeepStandardErrorForMessages() {
  qInstallMessageHandler(dropMessage);
  // The minimum of 3 keeps the duplicate off descriptors 0 to 2, even if one is closed.
  const int kept = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // On failure messages stays at descriptor 2, so the converter's lines still show.
  if (kept < 0 || nowhere < 0 || ::dup2(nowhere, STDERR_FILENO) < 0) {
    if (kept >= 0) ::close(kept);
    if (nowhere >= 0) ::close(nowhere);
    return;
  }
  ::close(nowhere);
  messages = kept;
#if defined(KAMOJIRA_SANITIZED)
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(kept)));  // the sanitizers' reports still show
#endif
}

void Say(const QString& line) {
  const std::lock_guard<std::mutex> guard(lock);
  QByteArray out;
  if (!progress.isEmpty()) out += "\r\033[K";
  // The progress text ends without a newline, so the next carriage return lands on its row.
  out += line.toLocal8Bit() + '\n' + progress;
  writeAll(out);
}

void ShowProgress(const QString& line) {
  const std::lock_guard<std::mutex> guard(lock);
  const QByteArray next = line.toLocal8Bit();
  // With nothing shown and nothing to show, no escape codes are written.
  if (next.isEmpty() && progress.isEmpty()) return;
  progress = next;
  writeAll("\r\033[K" + progress);
}

}  // namespace cli
