#pragma once
// A file system of the test's own, for rows that need one (a small free
// space, reserved blocks, a read-only file system): the row runs again in a
// child of the test program that lives in a mount namespace of its own, with
// a user namespace in which it is root when the test does not run as root.
// What the child mounts is seen by it alone and goes when it ends, so nothing
// it writes can reach a real disk and nothing stays mounted.
#include "tests/watchdog.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>
#include <unistd.h>

// Set in the child: the folder on which its file system is mounted.
inline constexpr char kOwnFileSystemVariable[] = "KAMOJIRA_OWN_FILE_SYSTEM";

inline QString ownFileSystem() { return qEnvironmentVariable(kOwnFileSystemVariable); }

struct ChildRow {
  enum { Passed, Failed, Skipped } outcome = Failed;
  QString report;  // what the child said, for a failure or a skip
};

// Runs the current row in a child whose `setUp` (a shell script, $1 the
// folder, an existing empty folder of the caller's) mounts the file system
// the row needs. Skipped where the machine gives no such namespace, or the
// script cannot mount what it needs.
inline ChildRow runRowOnOwnFileSystem(const QString& folder, const QString& setUp, int seconds = 20) {
  const QString row = QString::fromLatin1(QTest::currentTestFunction()) + u':' +
                      QString::fromLatin1(QTest::currentDataTag());
  QStringList arguments{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")};
  if (::geteuid() != 0) arguments << QStringLiteral("--map-root-user");
  const QString script = QStringLiteral("PATH=\"$PATH:/usr/sbin:/sbin\"\n(\n") + setUp +
                         QStringLiteral("\n) || exit 77\nexec \"$2\" \"$3\"");
  arguments << QStringLiteral("--") << QStringLiteral("/bin/sh") << QStringLiteral("-c") << script
            << QStringLiteral("sh") << folder << QCoreApplication::applicationFilePath() << row;
  QProcess child;
  child.setChildProcessModifier(EndWithTheTest);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kOwnFileSystemVariable), folder);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QStringLiteral("unshare"), arguments);
  const QByteArray what = "the child running " + row.toUtf8() + " on a file system of its own";
  ChildRow result;
  if (!child.waitForStarted(5000)) {
    result.outcome = ChildRow::Skipped;
    result.report = QStringLiteral("no unshare to run the row on a file system of its own: ") + child.errorString();
    return result;
  }
  const bool ended = finishesInTime(child, seconds, what);
  const QString log = QString::fromLocal8Bit(child.readAll()).trimmed();
  const bool started = log.contains(QStringLiteral("********* Start testing of"));
  const QString passed = QStringLiteral("::") + row.section(u':', 0, 0) + u'(' + row.section(u':', 1) + u')';
  bool rowPassed = false;
  for (const QString& line : log.split(u'\n'))
    rowPassed = rowPassed || (line.startsWith(QStringLiteral("PASS   : ")) && line.endsWith(passed));
  if (!ended) {
    result.report = QString::fromUtf8(what) + QStringLiteral(" hung: ") + log;
  } else if (!started) {
    // unshare refused (no user namespaces here, no right to mount), or the set-up could not mount.
    result.outcome = ChildRow::Skipped;
    result.report = QStringLiteral("no file system of the test's own here (exit %1): %2").arg(child.exitCode()).arg(log);
  } else if (log.contains(QStringLiteral("SKIP   :"))) {
    result.outcome = ChildRow::Skipped;
    result.report = log;
  } else if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && rowPassed) {
    result.outcome = ChildRow::Passed;
  } else {
    result.report = QStringLiteral("%1 failed (%2 %3):\n%4")
                        .arg(QString::fromUtf8(what),
                             child.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit") : QStringLiteral("signal"))
                        .arg(child.exitCode())
                        .arg(log);
  }
  return result;
}

// In a test function: outside the child, runs the row there and returns with
// its outcome; in the child, goes on.
#define ON_OWN_FILE_SYSTEM(folder, setUp)                                          \
  do {                                                                             \
    if (ownFileSystem().isEmpty()) {                                               \
      const ChildRow childRow_ = runRowOnOwnFileSystem((folder), (setUp));         \
      if (childRow_.outcome == ChildRow::Skipped) QSKIP(qPrintable(childRow_.report)); \
      QVERIFY2(childRow_.outcome == ChildRow::Passed, qPrintable(childRow_.report)); \
      return;                                                                      \
    }                                                                              \
  } while (0)
