// The converter's streamed way with kamojira_core alone: this program links
// no Qt Gui and no library of ours but core's, and a JPEG or PNG read as a
// stream of rows still becomes every output but the PNG, byte for byte as
// kamojira-convert writes it; a damaged one is found damaged as it finds it.
// The converter as it runs: no Qt Gui or libtiff in its process while it
// converts a JPEG or PNG to any other format; its module for the rest, found
// beside it or where the install puts it and nowhere else, and a picture that
// needs the module failing alone, in a line of its own, when it is missing;
// the locale it takes without an application object, as one takes it.
#include "core/cells/job.h"
#include "core/cells/page.h"
#include "core/decode/picture_stream.h"
#include "core/formats/format.h"
#include "tests/tree_paths.h"
#include "tests/watchdog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

QString corpus(const char* name) { return tree_paths::Path(KAMOJIRA_FUZZ_CORPUS "/") + QLatin1String(name); }

struct Converted {
  int exitCode = -1;
  QByteArray out, err;
};

Converted runConverter(const QStringList& arguments) {
  QProcess p;
  p.setProgram(tree_paths::Path(KAMOJIRA_CONVERT));
  p.setArguments(arguments);
  p.setChildProcessModifier([] { EndWithTheTest(); });
  p.start();
  Converted run;
  if (!finishesInTime(p, 10, "kamojira-convert " + arguments.join(u' ').toLocal8Bit())) return run;
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = p.readAllStandardOutput();
  run.err = p.readAllStandardError();
  return run;
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A run of a converter started by hand, for what QProcess does not give: its
// standard output a pipe of one page that the test leaves unread until it has
// looked into the process, a working folder and an environment of its own.
struct Run {
  QByteArray mapsWhileWriting;  // /proc/PID/maps once its output has begun, while it waits for the pipe
  QByteArray out, err;
  int exitCode = -1;            // -1: killed, or hung
};

Run runAsUser(const QString& program, const QStringList& arguments, const QByteArray& input,
              const QString& folder = QString(), const QByteArray& libraryPath = QByteArray()) {
  Run run;
  QTemporaryDir scratch;
  if (!scratch.isValid()) return run;
  QList<QByteArray> argv8{QFile::encodeName(program)};
  for (const QString& a : arguments) argv8 << QFile::encodeName(a);
  std::vector<char*> argv;
  for (QByteArray& a : argv8) argv.push_back(a.data());
  argv.push_back(nullptr);
  QList<QByteArray> env8;
  for (char** e = environ; *e; ++e)
    if (qstrncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) env8 << *e;
  if (!libraryPath.isEmpty()) env8 << "LD_LIBRARY_PATH=" + libraryPath;
  std::vector<char*> envp;
  for (QByteArray& e : env8) envp.push_back(e.data());
  envp.push_back(nullptr);
  const QByteArray cwd = QFile::encodeName(folder.isEmpty() ? scratch.path() : folder);
  const QByteArray errPath = QFile::encodeName(scratch.filePath(QStringLiteral("err")));
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return run;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return run;
  }
  ::fcntl(out[0], F_SETPIPE_SZ, 4096);  // the least the system allows: a page's first rows fill it
  const pid_t pid = ::fork();
  if (pid == 0) {
    EndWithTheTest();
    const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::chdir(cwd.constData()) != 0) ::_exit(126);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (::close_range(3, ~0U, 0) != 0)
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    return run;
  }
  Watchdog dog("the converter " + arguments.join(u' ').toLocal8Bit(), 20, [pid] { ::kill(pid, SIGKILL); });
  // The input at once (a small picture: the pipe holds it), then its end.
  for (qsizetype done = 0; done < input.size();) {
    const ssize_t n = ::write(in[1], input.constData() + done, size_t(input.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  ::close(in[1]);
  // The first bytes of the output: every picture is read by then, and the
  // process waits for the pipe until the test reads it.
  pollfd ready{out[0], POLLIN, 0};
  while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
  if (ready.revents & POLLIN) run.mapsWhileWriting = fileBytes(QStringLiteral("/proc/%1/maps").arg(pid));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.out.append(buffer, qsizetype(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  dog.stop();
  if (!dog.fired() && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.err = fileBytes(scratch.filePath(QStringLiteral("err")));
  return run;
}

// The converter and its module copied into a folder of the test's, laid out
// as `layout` says.
struct Copied {
  QString program;
  bool ok = false;
};

Copied copyConverter(const QString& folder, const QString& layout) {
  Copied c;
  const QString module = tree_paths::Path(KAMOJIRA_CONVERT_MODULE);
  const QString bin = layout == QLatin1String("installed") ? folder + QStringLiteral("/bin") : folder;
  if (!QDir().mkpath(bin)) return c;
  c.program = bin + QStringLiteral("/kamojira-convert");
  if (!QFile::copy(tree_paths::Path(KAMOJIRA_CONVERT), c.program)) return c;
  c.ok = true;
  if (layout == QLatin1String("beside")) c.ok = QFile::copy(module, folder + QStringLiteral("/kamojira-convert-gui.so"));
  if (layout == QLatin1String("installed")) {
    const QString place = QDir::cleanPath(bin + QStringLiteral("/" KAMOJIRA_MODULE_FROM_PROGRAM));
    c.ok = QDir().mkpath(place) && QFile::copy(module, place + QStringLiteral("/kamojira-convert-gui.so"));
  }
  if (layout == QLatin1String("no module beside")) {
    QFile junk(folder + QStringLiteral("/kamojira-convert-gui.so"));
    c.ok = junk.open(QIODevice::WriteOnly) && junk.write("not a module\n") > 0;
  }
  return c;
}

}  // namespace

class TestCoreAlone : public QObject {
  Q_OBJECT

 private slots:
  void init() { watch.Start(); }
  void cleanup() { watch.Stop(); }
  void noQtGuiInTheProcess();
  void streamedOutputs_data();
  void streamedOutputs();
  void damageFound_data();
  void damageFound();
  void librariesOfARun_data();
  void librariesOfARun();
  void whereTheModuleIsFound_data();
  void whereTheModuleIsFound();
  void localeAsAnApplicationTakesIt_data();
  void localeAsAnApplicationTakesIt();

 private:
  FunctionWatch watch;
};

// What the build proves by the link, the process shows as it runs.
void TestCoreAlone::noQtGuiInTheProcess() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  QVERIFY(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  QVERIFY(mapped.contains("libQt6Core"));
  QVERIFY(!mapped.contains("libQt6Gui"));
}

void TestCoreAlone::streamedOutputs_data() {
  QTest::addColumn<QString>("picture");
  QTest::addColumn<QString>("mode");  // as -m names it
  QTest::addColumn<QString>("format");  // as -f names it
  const char* const pictures[] = {
      "jpeg-baseline-16x12.jpg",          "jpeg-progressive-420-restart-16x12.jpg",
      "jpeg-exif-orientation-6-16x12.jpg", "jpeg-cmyk-16x12.jpg",
      "jpeg-grey-16x12.jpg",              "png-palette-trns-16x12.png",
      "png-grey1bit-16x12.png",           "png-grey16bit-trns-16x12.png",
      "png-grey-alpha16-16x12.png",       "png-rgb16-own-16x12.png",
  };
  for (const char* picture : pictures)
    for (const char* mode : {"mono", "color", "text"})
      QTest::addRow("%s, the page in %s", picture, mode)
          << corpus(picture) << QString::fromLatin1(mode) << QStringLiteral("page");
  for (const char* picture : {"jpeg-baseline-16x12.jpg", "png-palette-trns-16x12.png"})
    for (const char* format : {"web", "ansi", "text", "svg"})
      QTest::addRow("%s, %s", picture, format) << corpus(picture) << QStringLiteral("text") << QString::fromLatin1(format);
}

// The stream's kept pixels, the job and the format, put together as the
// converter puts them for -w 24 -H 10.
void TestCoreAlone::streamedOutputs() {
  QFETCH(QString, picture);
  QFETCH(QString, mode);
  QFETCH(QString, format);
  const decode::OpenedStream opened = decode::OpenPictureStream(picture);
  QVERIFY2(opened.stream, "the stream takes the picture");
  const QSize size = opened.stream->Size();
  const page::CharMode charMode = mode == QLatin1String("mono")    ? page::CharMode::Monochrome
                                  : mode == QLatin1String("color") ? page::CharMode::Color
                                                                   : page::CharMode::ColorAnyChar;
  const auto grid = convert::GridOf(QStringLiteral("24"), QStringLiteral("10"));
  QVERIFY(grid);
  const QString customText = QStringLiteral("@");
  formats::Job job;
  job.kind = formats::Find(format)->kind;
  job.cells = convert::JobOf(*grid, {0, 0, float(size.width()), float(size.height())}, charMode, customText,
                             {nullptr, size.width(), size.height(), 0});
  if (charMode == page::CharMode::ColorAnyChar) job.cellText = page::ShownText(customText);
  job.colors = formats::Colors::Palette256;
  job.title = QFileInfo(picture).fileName();
  sampling::SampledPicture sampled;
  QCOMPARE(opened.stream->Read(sampling::SampledRows(job.cells), sampling::SampledColumns(job.cells),
                               decode::kWorkspaceColour, &sampled),
           decode::LoadError::None);
  job.cells.sampled = &sampled;
  QByteArray written;
  QVERIFY(!formats::Write(
      job,
      [&](const char* data, size_t n) {
        written.append(data, qsizetype(n));
        return false;
      },
      [](size_t) {}));

  const Converted run = runConverter({"-q", "-w", "24", "-H", "10", "-m", mode, "-f", format, "--colors", "256", "-o", "-",
                                 picture});
  QCOMPARE(run.exitCode, 0);
  QCOMPARE(written, run.out);
}

void TestCoreAlone::damageFound_data() {
  QTest::addColumn<QString>("picture");
  QTest::newRow("JPEG, a bad Huffman code") << corpus("bad-noise-bad-huffman.jpg");
  QTest::newRow("JPEG, cut to a quarter") << corpus("bad-jpeg-cut-quarter-plus-eoi.jpg");
  QTest::newRow("PNG, a header that claims too much") << corpus("bad-huge-header-30000.png");
}

// A damaged picture is damaged to the stream alone as it is to the
// converter, whether its checks or its data tell.
void TestCoreAlone::damageFound() {
  QFETCH(QString, picture);
  decode::OpenedStream opened = decode::OpenPictureStream(picture);
  QVERIFY(!opened.wholePicture);
  decode::LoadError error = opened.error;
  if (opened.stream) {
    sampling::SampledPicture sampled;
    error = opened.stream->Read({0}, {0}, decode::kWorkspaceColour, &sampled);
  }
  QCOMPARE(error, decode::LoadError::Damaged);
  const Converted run = runConverter({"-q", "-o", "-", picture});
  QCOMPARE(run.exitCode, 1);
  QVERIFY2(run.err.contains(decode::ErrorText(decode::LoadError::Damaged)), run.err.constData());
}

void TestCoreAlone::librariesOfARun_data() {
  QTest::addColumn<QString>("picture");  // empty: the JPEG through standard input
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<bool>("gui");  // whether the run needs Qt Gui
  const QStringList large{"-q", "-w", "300", "-o", "-"};
  QTest::newRow("a JPEG from a pipe to the page") << QString() << large << false;
  QTest::newRow("a progressive JPEG to the page") << corpus("jpeg-progressive-420-restart-16x12.jpg") << large << false;
  QTest::newRow("a PNG to the web page") << corpus("png-palette-trns-16x12.png") << (QStringList{"-f", "web"} + large)
                                         << false;
  QTest::newRow("a PNG to ansi") << corpus("png-rgb16-own-16x12.png") << (QStringList{"-f", "ansi"} + large) << false;
  // The art layer's cells are the program's own, from the stream's rows.
  QTest::newRow("a JPEG to ansi, each cell's mean") << corpus("jpeg-baseline-16x12.jpg")
                                                    << (QStringList{"-f", "ansi", "--sample", "average"} + large) << false;
  QTest::newRow("a PNG to the SVG in half blocks") << corpus("png-rgb16-own-16x12.png")
                                                   << (QStringList{"-f", "svg", "-m", "color", "--symbols", "half"} + large)
                                                   << false;
  // What the module brings, seen the same way.
  QTest::newRow("a BMP to the page") << corpus("bmp-24bit-16x12.bmp") << large << true;
  QTest::newRow("an arithmetic-coded JPEG to the page") << corpus("jpeg-arithmetic-16x12.jpg") << large << true;
  QTest::newRow("a JPEG to the PNG format") << corpus("jpeg-baseline-16x12.jpg") << (QStringList{"-f", "png"} + large)
                                            << true;
  QTest::newRow("a JPEG to the PNG format in braille") << corpus("jpeg-baseline-16x12.jpg")
                                                       << (QStringList{"-f", "png", "-m", "color", "--symbols", "braille"} + large)
                                                       << true;
}

// What is mapped in the converter's process once every picture is read and
// its output is on the way: Qt Gui and libtiff only when a picture or the
// format needs them.
void TestCoreAlone::librariesOfARun() {
  QFETCH(QString, picture);
  QFETCH(QStringList, options);
  QFETCH(bool, gui);
  const QByteArray input = picture.isEmpty() ? fileBytes(corpus("jpeg-baseline-16x12.jpg")) : QByteArray();
  const Run run = runAsUser(tree_paths::Path(KAMOJIRA_CONVERT), options << (picture.isEmpty() ? QStringLiteral("-") : picture),
                            input);
  QCOMPARE(run.exitCode, 0);
  QVERIFY2(run.mapsWhileWriting.contains("libQt6Core"), "the process was looked into while it ran");
  QCOMPARE(run.mapsWhileWriting.contains("libQt6Gui"), gui);
  QCOMPARE(run.mapsWhileWriting.contains("libtiff"), gui);
  QCOMPARE(run.mapsWhileWriting.contains("kamojira-convert-gui.so"), gui);
  QVERIFY(run.out.size() > 4096);
  QCOMPARE(run.err, QByteArray());
}

void TestCoreAlone::whereTheModuleIsFound_data() {
  QTest::addColumn<QString>("layout");      // how the program and its module lie
  QTest::addColumn<bool>("moduleInFolder");  // a module in the working folder and on LD_LIBRARY_PATH
  QTest::addColumn<QString>("failure");     // what a picture that needs it says; empty: it is found
  QTest::newRow("beside the program (a build tree)") << "beside" << false << QString();
  QTest::newRow("where the install puts it") << "installed" << false << QString();
  QTest::newRow("nowhere") << "alone" << false << "neither beside the program nor in";
  QTest::newRow("in the working folder and the library path only") << "alone" << true
                                                                   << "neither beside the program nor in";
  QTest::newRow("a file that is no module beside the program") << "no module beside" << false
                                                                << "kamojira-convert-gui.so: ";
}

// The module is looked for from the program's own file alone; without it,
// each picture that needs it fails in a line of its own, and the others are
// converted.
void TestCoreAlone::whereTheModuleIsFound() {
  QFETCH(QString, layout);
  QFETCH(bool, moduleInFolder);
  QFETCH(QString, failure);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const Copied copied = copyConverter(dir.filePath(QStringLiteral("tree")), layout);
  QVERIFY(copied.ok);
  const QString work = dir.filePath(QStringLiteral("work"));
  QVERIFY(QDir().mkpath(work));
  if (moduleInFolder) QVERIFY(QFile::copy(tree_paths::Path(KAMOJIRA_CONVERT_MODULE), work + QStringLiteral("/kamojira-convert-gui.so")));
  const QByteArray libraryPath = moduleInFolder ? QFile::encodeName(work) : QByteArray();
  const QString jpeg = corpus("jpeg-baseline-16x12.jpg"), bmp = corpus("bmp-24bit-16x12.bmp"),
                gif = corpus("gif-plain-16x12.gif");
  const auto pages = [&](const QString& program, const QString& folder) {
    return runAsUser(program, {"-q", "-w", "40", "--output-dir", folder, jpeg, bmp, gif}, {}, work, libraryPath);
  };
  const QString expected = dir.filePath(QStringLiteral("expected")), written = dir.filePath(QStringLiteral("written"));
  QCOMPARE(pages(tree_paths::Path(KAMOJIRA_CONVERT), expected).exitCode, 0);
  const auto page = [](const QString& folder, const QString& picture) {
    return fileBytes(folder + u'/' + QFileInfo(picture).completeBaseName() + QStringLiteral(".html"));
  };

  // A JPEG, a BMP and a GIF in one run.
  const Run run = pages(copied.program, written);
  QVERIFY(!page(expected, jpeg).isEmpty());
  QCOMPARE(page(written, jpeg), page(expected, jpeg));
  if (failure.isEmpty()) {
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    for (const QString& picture : {bmp, gif}) QCOMPARE(page(written, picture), page(expected, picture));
    // The PNG format of art choices (backgrounds, block elements, braille),
    // which the module draws, as the build tree's module draws it.
    for (const char* symbols : {"blocks", "braille", "ascii"}) {
      const QStringList png{"-q", "-f", "png", "-m", "color", "--symbols", symbols, "--fill", "-w", "12", "-o", "-", jpeg};
      const Run there = runAsUser(copied.program, png, {}, work, libraryPath);
      const Run here = runAsUser(tree_paths::Path(KAMOJIRA_CONVERT), png, {}, work, {});
      QCOMPARE(there.exitCode, 0);
      QCOMPARE(there.err, QByteArray());
      QVERIFY(there.out.startsWith("\x89PNG"));
      QCOMPARE(there.out, here.out);
    }
    return;
  }
  QCOMPARE(run.exitCode, 1);
  QList<QByteArray> lines = run.err.split('\n');
  QCOMPARE(lines.size(), 3);  // one for each picture that needs the module, and nothing after the last
  std::sort(lines.begin(), lines.end() - 1);  // in the order the workers finished: bmp-..., gif-...
  for (const QString& picture : {bmp, gif}) {
    const QByteArray line = lines[picture == bmp ? 0 : 1];
    QVERIFY2(line.startsWith("kamojira-convert: " + QFile::encodeName(picture) +
                             ": cannot open the module that loads this picture: "),
             line.constData());
    QVERIFY2(line.contains(failure.toLocal8Bit()), line.constData());
    QVERIFY(!QFileInfo::exists(written + u'/' + QFileInfo(picture).completeBaseName() + QStringLiteral(".html")));
  }
  QVERIFY(lines[2].isEmpty());

  // The PNG format, which the module draws: each picture says so.
  const Run png = runAsUser(copied.program, {"-q", "-f", "png", "-o", "-", jpeg}, {}, work, libraryPath);
  QCOMPARE(png.exitCode, 1);
  QVERIFY2(png.err.startsWith("kamojira-convert: " + QFile::encodeName(jpeg) +
                              ": cannot open the module that draws the PNG format: "),
           png.err.constData());
  QCOMPARE(png.err.count('\n'), 1);
  QCOMPARE(png.out, QByteArray());
}

void TestCoreAlone::localeAsAnApplicationTakesIt_data() {
  QTest::addColumn<QStringList>("environment");  // besides LC_ALL, LC_CTYPE, LC_MESSAGES and LANG, which are cleared
  QTest::newRow("LANG=C") << QStringList{"LANG=C"};
  QTest::newRow("LC_ALL=POSIX") << QStringList{"LC_ALL=POSIX"};
  QTest::newRow("LANG=C.UTF-8") << QStringList{"LANG=C.UTF-8"};
  QTest::newRow("LANG=C.UTF-8, LC_CTYPE=C") << QStringList{"LANG=C.UTF-8", "LC_CTYPE=C"};
  QTest::newRow("LC_MESSAGES=C.UTF-8") << QStringList{"LC_MESSAGES=C.UTF-8"};
  QTest::newRow("a locale the system may not have") << QStringList{"LANG=fr_FR.UTF-8"};
  QTest::newRow("none") << QStringList{};
  QTest::newRow("ISO-8859-1, built here") << QStringList{"LANG=kamojira.ISO-8859-1"};
}

// The converter makes no application object, and takes the locale from the
// environment as an application's making takes it: the same categories, the
// same character set for its pages.
void TestCoreAlone::localeAsAnApplicationTakesIt() {
  QFETCH(QStringList, environment);
  QTemporaryDir built;
  QVERIFY(built.isValid());
  if (QTest::currentDataTag() == QByteArray("ISO-8859-1, built here")) {
    // A locale of the test's own (its character set is what counts), built
    // with localedef into the scratch folder, which LOCPATH points to.
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"), {"-c", "-i", "POSIX", "-f", "ISO-8859-1",
                                                  built.filePath(QStringLiteral("kamojira.ISO-8859-1"))});
    if (!localedef.waitForStarted(5000)) QSKIP("no localedef to build a locale of ISO-8859-1 with");
    QVERIFY(finishesInTime(localedef, 10, "localedef"));
    if (!QFileInfo::exists(built.filePath(QStringLiteral("kamojira.ISO-8859-1"))))
      QSKIP("localedef built no locale of ISO-8859-1 (no charmap?)");
    environment << QStringLiteral("LOCPATH=") + built.path();
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG", "LANGUAGE", "LOCPATH"}) env.remove(name);
  for (const QString& setting : environment) env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
  const auto taken = [&](const char* how) {
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProgram(QCoreApplication::applicationFilePath());
    probe.setArguments({"--locale-probe", how});
    probe.setChildProcessModifier([] { EndWithTheTest(); });
    probe.start();
    return finishesInTime(probe, 10, "the locale probe") ? probe.readAllStandardOutput() : QByteArray();
  };
  const QByteArray application = taken("application");
  QVERIFY(!application.isEmpty());
  QCOMPARE(taken("converter"), application);
  if (environment.contains(QStringLiteral("LANG=C.UTF-8"))) QVERIFY2(application.contains("UTF-8"), application);

  // And the converter's page of a custom text in that character set.
  QProcess convert;
  convert.setProcessEnvironment(env);
  convert.setProgram(tree_paths::Path(KAMOJIRA_CONVERT));
  convert.setArguments({"-q", "-m", "text", "-t", QStringLiteral("\u00E9"), "-w", "4", "-o", "-", corpus("jpeg-baseline-16x12.jpg")});
  convert.setChildProcessModifier([] { EndWithTheTest(); });
  convert.start();
  QVERIFY(finishesInTime(convert, 10, "kamojira-convert"));
  const QByteArray written = convert.readAllStandardOutput();
  const QByteArray e = application.endsWith(" ISO-8859-1\n") ? QByteArray("\xE9") : QByteArray("\xC3\xA9");
  QVERIFY2(written.contains(">" + e + "</FONT>"), written.constData());
}

// As `test_core_alone --locale-probe application|converter`: the locale taken
// as an application object's making takes it, or as the converter takes it,
// and what it came to; otherwise the tests.
int main(int argc, char** argv) {
  if (argc == 3 && qstrcmp(argv[1], "--locale-probe") == 0) {
    std::unique_ptr<QCoreApplication> app;
    if (qstrcmp(argv[2], "application") == 0) app = std::make_unique<QCoreApplication>(argc, argv);
    else page::UseTheUsersLocale();
    std::printf("%s %s\n", std::setlocale(LC_ALL, nullptr), nl_langinfo(CODESET));
    return 0;
  }
  QCoreApplication app(argc, argv);
  TestCoreAlone test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "test_core_alone.moc"
