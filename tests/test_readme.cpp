// Every command of the README (the lines of its code blocks) works as
// written. The converter's examples and the manual pages are run here,
// exactly as the README writes them, in a folder of the test's own laid out
// as the clone is (build/, app/, cli/) and holding the pictures they name;
// the commands that clone, build, package and install are run by CI
// (.ci/run and .ci/package). A command that neither runs fails the test.
#include "tests/watchdog.h"
#include "tests/tree_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kSources = tree_paths::Path(KAMOJIRA_SOURCES);

QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The lines of the README's code blocks (indented by four spaces), in order.
QStringList readmeCommands() {
  QStringList commands;
  for (const QString& line : readText(kSources + QStringLiteral("/README.md")).split(u'\n'))
    if (line.startsWith(QStringLiteral("    ")) && !line.trimmed().isEmpty()) commands << line.trimmed();
  return commands;
}

// A command without the comment that follows it.
QString withoutComment(const QString& command) {
  return QString(command).remove(QRegularExpression(QStringLiteral("\\s+#.*$")));
}

// Whether a line of CI's scripts runs the command as it is written: the whole
// line, or its end after the helper that checks the command's outcome.
bool runByCi(const QString& command) {
  for (const QString& script : {QStringLiteral("/.ci/run"), QStringLiteral("/.ci/package")})
    for (const QString& line : readText(kSources + script).split(u'\n')) {
      const QString run = line.trimmed();
      if (run == command || run.endsWith(u' ' + command)) return true;
    }
  return false;
}

struct RunHere {
  const char* command;  // as the README writes it, without its comment
  const char* leaves;   // a file it must make, or nothing
  const char* prints;   // what its standard output must hold, or nothing
};

// The commands this test runs, and what each must do.
const RunHere kRunHere[] = {
    {"build/kamojira-convert cat.jpg", "cat.html", nullptr},
    {"build/kamojira-convert -m mono -w 120 -o - cat.jpg", nullptr, "<HTML>"},
    {"build/kamojira-convert -m color --output-dir pages *.png", "pages/dog.html", nullptr},
    {"build/kamojira-convert -f ansi cat.jpg", nullptr, "\n"},
    {"build/kamojira-convert -f web -w 200 cat.jpg", "cat.web.html", nullptr},
    {"build/kamojira-convert -f ansi -m color --symbols half cat.jpg", nullptr, "\xe2\x96\x80"},
    {"build/kamojira-convert -f web -m color --symbols ascii --fill -w 160 cat.jpg", "cat.web.html", nullptr},
    {"build/kamojira-convert --help", nullptr, "--output-dir"},
    {"man -l cli/kamojira-convert.1", nullptr, "KAMOJIRA-CONVERT(1)"},
    {"man -l app/kamojira.1", nullptr, "KAMOJIRA(1)"},
};

const RunHere* runHere(const QString& command) {
  for (const RunHere& r : kRunHere)
    if (withoutComment(command) == QLatin1String(r.command)) return &r;
  return nullptr;
}

}  // namespace

class TestReadme : public QObject {
  Q_OBJECT

 private slots:
  void everyCommandIsRun();
  void commandsAsWritten_data();
  void commandsAsWritten();
};

void TestReadme::everyCommandIsRun() {
  const QStringList commands = readmeCommands();
  QVERIFY2(commands.size() >= int(std::size(kRunHere)), qPrintable(commands.join(u'\n')));
  QStringList notRun;
  for (const QString& command : commands)
    if (!runHere(command) && !runByCi(command)) notRun << command;
  QVERIFY2(notRun.isEmpty(), qPrintable(QStringLiteral("run neither by this test nor by CI:\n") + notRun.join(u'\n')));
}

void TestReadme::commandsAsWritten_data() {
  QTest::addColumn<QString>("command");
  for (const QString& command : readmeCommands())
    if (runHere(command)) QTest::newRow(qPrintable(withoutComment(command))) << command;
}

void TestReadme::commandsAsWritten() {
  QFETCH(QString, command);
  const RunHere& expected = *runHere(command);
  if (command.startsWith(QStringLiteral("man ")) && QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
    QSKIP("man is not installed");

  // The clone's folders, and the pictures the examples name.
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QDir here(folder.path());
  QVERIFY(QFile::link(QFileInfo(tree_paths::Path(KAMOJIRA_CONVERT)).absolutePath(), here.filePath(QStringLiteral("build"))));
  for (const char* sub : {"app", "cli"})
    QVERIFY(QFile::link(kSources + u'/' + QLatin1String(sub), here.filePath(QLatin1String(sub))));
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(qRgb(200, 120, 40));
  QVERIFY(picture.save(here.filePath(QStringLiteral("cat.jpg")), "JPEG"));
  QVERIFY(picture.save(here.filePath(QStringLiteral("dog.png")), "PNG"));

  QProcess shell;
  shell.setWorkingDirectory(folder.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
  shell.setProcessEnvironment(env);
  shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
  shell.closeWriteChannel();
  QVERIFY(finishesInTime(shell, 30, command.toUtf8()));
  const QByteArray out = shell.readAllStandardOutput(), err = shell.readAllStandardError();
  QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0, err.constData());
  QVERIFY2(err.isEmpty(), err.constData());  // no warning, no failing picture
  if (expected.leaves) QVERIFY2(QFileInfo(here.filePath(QLatin1String(expected.leaves))).size() > 0, expected.leaves);
  if (expected.prints) QVERIFY2(out.contains(expected.prints), out.left(2000).constData());
}

QTEST_GUILESS_MAIN(TestReadme)
#include "test_readme.moc"
