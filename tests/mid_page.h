#pragma once
// A process caught in the middle of writing a page: stopped as soon as it
// holds a file of part of the page open, then sent a signal.
#include "tests/watchdog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <thread>

// The state letter of a process (R, S, T, Z ...), or 0 when it is gone.
inline char processState(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  const qsizetype end = line.lastIndexOf(')');
  return end >= 0 && end + 2 < line.size() ? line[end + 2] : char(0);
}

// A regular file in folder other than `other` that pid holds open (its path as
// the kernel shows it: a file with no name as "folder/#inode (deleted)"), and its size.
struct OpenFile {
  QString path;
  qint64 size = -1;
};
inline std::optional<OpenFile> openFileIn(qint64 pid, const QString& folder, const QString& other) {
  const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
  for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    const QString target = QFile::symLinkTarget(fds + u'/' + fd);
    if (!target.startsWith(folder + u'/') || target == other) continue;
    struct stat st {};
    if (::stat(QFile::encodeName(fds + u'/' + fd).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    return OpenFile{target, qint64(st.st_size)};
  }
  return std::nullopt;
}

struct MidPage {
  std::optional<OpenFile> caught;  // the file it was writing when the signal went
  bool ended = false;              // it ended within the watchdog's time
};

// For a started process that writes a page of pageBytes into folder: stops it
// once its file holds part of the page, sends it `signal` and waits for its
// end. A process that got through its page before it could be stopped is
// waited for and nothing is sent (caught stays empty).
inline MidPage signalMidPage(QProcess& p, const QString& folder, const QString& other, qint64 pageBytes, int signal,
                             const QByteArray& what) {
  MidPage result;
  const qint64 pid = p.processId();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto alive = [pid] { return processState(pid) && processState(pid) != 'Z'; };
  while (!result.caught && alive() && std::chrono::steady_clock::now() < deadline) {
    if (!openFileIn(pid, folder, other)) continue;
    ::kill(pid_t(pid), SIGSTOP);
    while (alive() && processState(pid) != 'T') std::this_thread::yield();
    const std::optional<OpenFile> open = openFileIn(pid, folder, other);
    if (open && open->size > 0 && open->size < pageBytes) result.caught = open;
    else ::kill(pid_t(pid), SIGCONT);
  }
  if (result.caught) {
    ::kill(pid_t(pid), signal);
    ::kill(pid_t(pid), SIGCONT);
  }
  result.ended = finishesInTime(p, 10, what + (result.caught ? " after its signal" : ""));
  return result;
}
