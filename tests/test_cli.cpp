// kamojira-convert against the window: the same bytes for the same picture,
// selection, size and mode; its usage errors, its failures one line each, and
// its batches.
#include "core/output/output_file.h"
#include "tests/mid_page.h"
#include "tests/tree_paths.h"
#include "tests/device_node.h"
#include "tests/watchdog.h"
#include "core/decode/picture_stream.h"
#include "tests/made_pictures.h"
#include "tests/window_fixture.h"
#include "core/base/file_identity.h"
#include "core/base/file_names.h"
#include "tests/named_file.h"
#include "tests/own_file_system.h"
#include "tests/peak_memory.h"
#include "core/base/file_identity.h"
#include "core/base/memory.h"
#include "cli/workers.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString dataPath(const QString& name) { return tree_paths::Path(KAMOJIRA_TEST_DATA "/") + name; }

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct Run {
  int exitCode = -1;
  QByteArray out, err;
};

// No file the converter writes in a test grows beyond this, whatever goes wrong.
constexpr rlim_t kFileSizeCap = 64 * 1024 * 1024;

// Sets the converter up to start: fileSizeLimit caps the size of any file it
// writes (a write past it fails; with SIGXFSZ left at its default, the
// converter itself must keep the signal from ending it), named makes its
// pages take the named temporary file of file systems without O_TMPFILE.
void prepare(QProcess& p, const QStringList& arguments, rlim_t fileSizeLimit, bool named,
             bool signalIgnored = true) {
  p.setProgram(tree_paths::Path(KAMOJIRA_CONVERT));
  p.setArguments(arguments);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (named) env.insert(QString::fromLatin1(output::kNamedTemporaryVariable), QStringLiteral("1"));
  else env.remove(QString::fromLatin1(output::kNamedTemporaryVariable));
  p.setProcessEnvironment(env);
  p.setChildProcessModifier([fileSizeLimit, signalIgnored] {
    EndWithTheTest();
    std::signal(SIGXFSZ, signalIgnored ? SIG_IGN : SIG_DFL);
    rlimit limit{fileSizeLimit, fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
}

QByteArray commandLine(const QStringList& arguments) {
  return "kamojira-convert " + arguments.join(u' ').toLocal8Bit();
}

// Runs the converter under a watchdog: a run that does not end within a few
// seconds is killed and fails the test with its command line.
Run runConverter(const QStringList& arguments, const QByteArray& input = {}, rlim_t fileSizeLimit = kFileSizeCap,
                 bool named = false, bool signalIgnored = true) {
  QProcess p;
  prepare(p, arguments, fileSizeLimit, named, signalIgnored);
  p.start();
  p.write(input);
  p.closeWriteChannel();
  Run run;
  if (!finishesInTime(p, 10, commandLine(arguments))) return run;
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = p.readAllStandardOutput();
  run.err = p.readAllStandardError();
  return run;
}


// What a terminal shows of what was written to it: a carriage return goes
// back to the line's start, ESC [ K clears the rest of the line, a line feed
// ends the line; the lines that stay.
QStringList onScreen(const QByteArray& bytes) {
  QStringList lines{QString()};
  qsizetype column = 0;
  const QString text = QString::fromLocal8Bit(bytes);
  for (qsizetype i = 0; i < text.size(); ++i) {
    QString& line = lines.last();
    if (text[i] == u'\r') {
      column = 0;
    } else if (text[i] == u'\n') {
      lines << QString();
      column = 0;
    } else if (text.mid(i, 3) == QStringLiteral("\x1B[K")) {
      line.truncate(column);
      i += 2;
    } else {
      if (column < line.size()) line[column] = text[i];
      else line += text[i];
      ++column;
    }
  }
  if (lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// A converter run as a child of its own, for what QProcess does not give:
// its peak memory, a cgroup to run in, a terminal or a pipe as its streams.
struct Child {
  int status = -1;        // as waitpid gives it
  bool hung = false;      // killed by the watchdog
  long peakKiB = 0;       // its largest resident size
  QByteArray err;         // what it wrote on standard error
};

struct ChildSetup {
  int in = -1, out = -1, err = -1;  // descriptors for its streams; -1: a scratch file (stdin: nothing)
  QByteArray cgroupProcs;           // a cgroup.procs file to join before it starts
  int descriptors = 0;              // a limit on its open files, when not 0
  rlim_t addressSpace = 0;          // a limit on its address space (ulimit -v), when not 0
  bool inputClosed = false;         // started with standard input closed (<&-)
  bool outputClosed = false, errorClosed = false;  // and standard output, standard error (>&-, 2>&-)
  int seconds = 20;                 // the watchdog, before the test function's own
};

// Starts the converter; the descriptors of setup are the child's, and closed here.
pid_t startConverter(const QStringList& arguments, const ChildSetup& setup, int errFile) {
  QList<QByteArray> argv8{QFile::encodeName(tree_paths::Path(KAMOJIRA_CONVERT))};
  for (const QString& a : arguments) argv8 << base::FileNameBytes(a);
  std::vector<char*> argv;
  for (QByteArray& a : argv8) argv.push_back(a.data());
  argv.push_back(nullptr);
  const QByteArray procs = setup.cgroupProcs;
  const rlimit files{rlim_t(setup.descriptors), rlim_t(setup.descriptors)};
  const rlimit space{setup.addressSpace, setup.addressSpace};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only what is safe between fork and exec.
    EndWithTheTest();
    if (!procs.isEmpty()) {
      char digits[24];
      int n = 0;
      for (pid_t v = ::getpid(); v > 0; v /= 10) digits[n++] = char('0' + v % 10);
      char text[24];
      for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
      const int fd = ::open(procs.constData(), O_WRONLY);
      if (fd < 0 || ::write(fd, text, size_t(n)) != n) ::_exit(125);
      ::close(fd);
    }
    int in[2];
    if (setup.inputClosed) ::close(STDIN_FILENO);
    else if (setup.in >= 0) ::dup2(setup.in, STDIN_FILENO);
    else if (::pipe(in) == 0) { ::close(in[1]); ::dup2(in[0], STDIN_FILENO); }
    if (setup.out >= 0) ::dup2(setup.out, STDOUT_FILENO);
    else ::dup2(errFile, STDOUT_FILENO);
    ::dup2(setup.err >= 0 ? setup.err : errFile, STDERR_FILENO);
    if (setup.outputClosed) ::close(STDOUT_FILENO);
    if (setup.errorClosed) ::close(STDERR_FILENO);
    // The converter has its three streams and nothing else: whatever the
    // runner left open (make's job server, a CI runner's descriptors 3 and
    // 4) stays with the test.
    if (::close_range(3, ~0U, 0) != 0)
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (setup.descriptors > 0) ::setrlimit(RLIMIT_NOFILE, &files);
    if (setup.addressSpace > 0) ::setrlimit(RLIMIT_AS, &space);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  for (int fd : {setup.in, setup.out, setup.err})
    if (fd >= 0) ::close(fd);
  return pid;
}

// Waits for the child under the watchdog.
void waitFor(pid_t pid, Child& child, int seconds) {
  rusage usage{};
  for (int waited = 0;; waited += 20) {
    const pid_t done = ::wait4(pid, &child.status, WNOHANG, &usage);
    if (done == pid) break;
    if (waited >= seconds * 1000) {
      child.hung = true;
      ::kill(pid, SIGKILL);
      ::wait4(pid, &child.status, 0, &usage);
      break;
    }
    ::usleep(20000);
  }
  child.peakKiB = usage.ru_maxrss;
}

Child runChild(const QStringList& arguments, const QString& scratch, const ChildSetup& setup = {}) {
  const QByteArray errPath = QFile::encodeName(scratch + QStringLiteral("/.child-err"));
  const int errFile = ::open(errPath.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Child child;
  const pid_t pid = startConverter(arguments, setup, errFile);
  waitFor(pid, child, setup.seconds);
  ::close(errFile);
  child.err = readAll(QString::fromLocal8Bit(errPath));
  ::unlink(errPath.constData());
  return child;
}

// Offers bytes on a converter's standard input, `first` and then a block at
// a time, until it stops taking them or `most` were offered (then its input
// ends); how many it took. The child's end is in `child`, under the watchdog.
qint64 offerInput(const QStringList& arguments, const QByteArray& block, qint64 most, const QString& scratch,
                  ChildSetup setup, Child& child, const QByteArray& first = {}) {
  int pipeIn[2];
  if (::pipe2(pipeIn, O_CLOEXEC) != 0) return -1;
  const QByteArray errPath = QFile::encodeName(scratch + QStringLiteral("/.err"));
  const int errFile = ::open(errPath.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  setup.in = pipeIn[0];
  const pid_t pid = startConverter(arguments, setup, errFile);
  std::signal(SIGPIPE, SIG_IGN);
  qint64 sent = 0;
  for (qint64 done = 0; done < first.size();) {
    const ssize_t n = ::write(pipeIn[1], first.constData() + done, size_t(first.size() - done));
    if (n <= 0) break;
    done += n;
    sent += n;
  }
  while (sent < most) {
    const ssize_t n = ::write(pipeIn[1], block.constData(), size_t(std::min<qint64>(block.size(), most - sent)));
    if (n <= 0) break;
    sent += n;
  }
  ::close(pipeIn[1]);
  waitFor(pid, child, 20);
  ::close(errFile);
  child.err = readAll(QString::fromLocal8Bit(errPath));
  ::unlink(errPath.constData());
  return sent;
}

// A red BMP of side x side pixels, 24 bits a pixel.
QByteArray redBmp(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bmp;
  QBuffer buffer(&bmp);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "BMP")) qWarning("cannot make a BMP");
  return bmp;
}

bool exitedWith(const Child& child, int code) { return WIFEXITED(child.status) && WEXITSTATUS(child.status) == code; }

// A refusal for memory: "NAME: too large for the memory available: N MiB
// needed, M MiB available".
const QRegularExpression kNoMemoryLine(
    QStringLiteral("^kamojira-convert: (.+): too large for the memory available: (\\d+) MiB needed, (\\d+) MiB available$"));

// What a refusal says was available: the budget the run was held to, or
// less where the machine has less free than that (the converter measures
// it itself, a moment after this process), never more. Empty when that
// holds, otherwise what is wrong.
QString availableAsHeld(int said, int budgetMiB) {
  constexpr int kMovesMiB = 256;  // what the machine's free memory may move by meanwhile
  const double machine = base::AvailableMemory() / base::kMiB;
  if (said > budgetMiB) return QStringLiteral("%1 MiB available, above the budget of %2").arg(said).arg(budgetMiB);
  if (machine >= budgetMiB + kMovesMiB && said != budgetMiB)
    return QStringLiteral("%1 MiB available, where the budget is %2 and the machine has %3")
        .arg(said)
        .arg(budgetMiB)
        .arg(machine, 0, 'f', 0);
  return {};
}

// A BMP of one bit a pixel: a small file that decodes to a large picture,
// loaded whole (not read as a stream of rows, as a PNG would be).
QString bigMonoPicture(const QString& path, int side) {
  QImage mono(side, side, QImage::Format_Mono);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  mono.fill(1);
  if (!mono.save(path, "BMP")) qWarning("cannot write %s", qPrintable(path));
  return path;
}

// A cgroup of the test's own, below the process's own, with a limit on
// memory (bytes) or on tasks (processes and threads); gone when it goes.
// Empty when the machine does not allow one. Its name holds the test's
// process id, so that a later run removes one left by a test that was killed.
class TestCgroup {
 public:
  enum Controller { Memory, Tasks };
  TestCgroup(Controller controller, double limit) {
    if (::geteuid() != 0) return;
    QFile self(QStringLiteral("/proc/self/cgroup"));
    if (!self.open(QIODevice::ReadOnly)) return;
    static int made = 0;
    const QByteArray name = kPrefix + QByteArray::number(::getpid()) + "-" + QByteArray::number(++made);
    const QByteArray value = QByteArray::number(qint64(limit));
    const QByteArray v1Name = controller == Memory ? "memory" : "pids";
    for (const QByteArray& line : self.readAll().split('\n')) {
      const QList<QByteArray> parts = line.split(':');
      if (parts.size() < 3) continue;
      const QByteArray path = line.mid(parts[0].size() + parts[1].size() + 2);
      QByteArray folder, limitFile;
      if (parts[1].split(',').contains(v1Name)) {
        folder = "/sys/fs/cgroup/" + v1Name + path;
        limitFile = controller == Memory ? "memory.limit_in_bytes" : "pids.max";
      } else if (parts[0] == "0" && parts[1].isEmpty() && QFile::exists(QStringLiteral("/sys/fs/cgroup/cgroup.controllers"))) {
        folder = "/sys/fs/cgroup" + path;
        limitFile = controller == Memory ? "memory.max" : "pids.max";
      } else {
        continue;
      }
      folder = QDir::cleanPath(QString::fromLocal8Bit(folder)).toLocal8Bit();
      removeStale(folder);
      folder += "/" + name;
      if (::mkdir(folder.constData(), 0755) != 0) continue;
      folder_ = folder;
      QFile limitOf(QString::fromLocal8Bit(folder + "/" + limitFile));
      if (limitOf.open(QIODevice::WriteOnly) && limitOf.write(value) == value.size() && limitOf.flush()) {
        procs_ = folder + "/cgroup.procs";
        return;
      }
      ::rmdir(folder_.constData());
      folder_.clear();
    }
  }
  ~TestCgroup() {
    if (!folder_.isEmpty()) ::rmdir(folder_.constData());
  }
  const QByteArray& Procs() const { return procs_; }

 private:
  static constexpr char kPrefix[] = "kamojira-test-";

  // The test cgroups under a folder whose test process has gone (killed
  // before it could remove its own); one still in use stays.
  static void removeStale(const QByteArray& parent) {
    const QStringList names = QDir(QString::fromLocal8Bit(parent))
                                  .entryList({QString::fromLatin1(kPrefix) + QStringLiteral("*")}, QDir::Dirs);
    for (const QString& name : names) {
      bool ok = false;
      const pid_t owner = name.mid(int(sizeof kPrefix - 1)).section(u'-', 0, 0).toInt(&ok);
      if (ok && owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH)
        ::rmdir((parent + "/" + name.toLocal8Bit()).constData());
    }
  }

  QByteArray folder_, procs_;
};

// What a user does in the window, step by step.
struct WindowSteps {
  QRectF region;  // dragged when not empty
  QString width, height;
  int option = 3;  // Option1 mono, 2 colour, 3 custom text
  QString custom = QStringLiteral("@");
  bool upward = false;  // dragged from the bottom right corner to the top left one
};

}  // namespace

Q_DECLARE_METATYPE(WindowSteps)

class TestCli : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { recordMessages(); }
  void cleanupTestCase() { showMessagesAgain(); }
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  void sameBytesAsTheWindow_data();
  void sameBytesAsTheWindow();
  void sameBytesForStreamedPictures_data();
  void sameBytesForStreamedPictures();
  void sameBytesForRegionsUnderAPixel_data();
  void sameBytesForRegionsUnderAPixel();
  void standardInputAndOutput();
  void usageErrors_data();
  void usageErrors();
  void firstUsageErrorTold_data();
  void firstUsageErrorTold();
  void rangesEnds_data();
  void rangesEnds();
  void failures_data();
  void failures();
  void pageNotCreated_data();
  void pageNotCreated();
  void failedWriteKeepsTheOldPage_data();
  void failedWriteKeepsTheOldPage();
  void killedMidPage_data();
  void killedMidPage();
  void batch();
  void badFiles_data();
  void badFiles();
  void quietOnSuccess();
  void memoryBudget();
  void memorySizesInEverySpelling_data();
  void memorySizesInEverySpelling();
  void progressiveJpegInTheBudget();
  void memoryBudgetInACgroup();
  void largePicturesOfSmallFiles();
  void largePictureStreamed();
  void standardInputIsBounded();
  void standardInputWithinItsLimit_data();
  void standardInputWithinItsLimit();
  void standardInputCountsInTheLimit();
  void closedStandardInput();
  void closedStandardStreams_data();
  void closedStandardStreams();
  void workersWithinHalfTheMemory();
  void workersThatDoNotFit_data();
  void workersThatDoNotFit();
  void moreRoomNeverFewerPictures_data();
  void moreRoomNeverFewerPictures();
  void namesAsGiven();
  void namesAtTheirLengthLimit_data();
  void namesAtTheirLengthLimit();
  void librariesFromTheSystemAlone();
  void closedStandardOutput();
  void progressOnATerminal();
  void helpAndFolders();

 private:
  QByteArray windowPage(const QString& picture, const WindowSteps& steps);
  void sameBytes(const QString& picture, const QStringList& arguments, const WindowSteps& steps);
};

QByteArray TestCli::windowPage(const QString& picture, const WindowSteps& steps) {
  form->Text1.setText(picture);
  form->Command3.click();
  if (!steps.region.isEmpty()) {
    const QRectF r = steps.region;
    const QPointF from = steps.upward ? r.bottomRight() : r.topLeft(), to = steps.upward ? r.topLeft() : r.bottomRight();
    form->Picture2_MouseDown(1, 0, float(from.x()), float(from.y()));
    form->Picture2_MouseMove(1, 0, float(to.x()), float(to.y()));
    form->Picture2_MouseUp(1, 0, float(to.x()), float(to.y()));
  }
  if (!steps.width.isEmpty() && !steps.height.isEmpty()) {
    form->Check1.box()->click();  // the lock off: both as typed
    form->Text3.setText(steps.width);
    form->Text4.setText(steps.height);
  } else if (!steps.width.isEmpty()) {
    form->Text3.setText(steps.width);
  } else if (!steps.height.isEmpty()) {
    form->Text4.setText(steps.height);
  }
  OptionButton* options[] = {&form->Option1, &form->Option2, &form->Option3};
  options[steps.option - 1]->button()->click();
  form->Text5.setText(steps.custom);
  const QString page = scratch->filePath(QStringLiteral("window.html"));
  form->Text2.setText(page);
  if (!form->Command4.Enabled()) return "<Convert disabled>";
  form->Command4.click();
  if (!messages.isEmpty()) return "<" + messages.join(u' ').toUtf8() + ">";
  return readAll(page);
}

void TestCli::sameBytesAsTheWindow_data() {
  QTest::addColumn<QString>("picture");
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<WindowSteps>("steps");

  const auto steps = [](QRectF region, QString w, QString h, int option, QString custom = QStringLiteral("@")) {
    return WindowSteps{region, w, h, option, custom};
  };
  const QRectF whole;
  QTest::newRow("monochrome, the size after Load") << "picture-8x6.bmp" << QStringList{"-m", "mono"}
                                                   << steps(whole, "", "", 1);
  QTest::newRow("colour, width 30") << "red-blue-16x8.png" << QStringList{"-m", "color", "-w", "30"}
                                    << steps(whole, "30", "", 2);
  QTest::newRow("custom text, height 5 derives the width") << "picture-8x6.bmp" << QStringList{"-H", "5"}
                                                           << steps(whole, "", "5", 3);
  QTest::newRow("both sizes as given") << "red-blue-16x8.gif" << QStringList{"-m", "color", "-w", "7", "-H", "3"}
                                       << steps(whole, "7", "3", 2);
  QTest::newRow("a region") << "picture-8x6.bmp" << QStringList{"-m", "color", "--region", "2,1,5,4", "-w", "12"}
                            << steps(QRectF(2, 1, 5, 4), "12", "", 2);
  QTest::newRow("a region sticking out, fitted") << "red-blue-16x8.png"
                                                 << QStringList{"-m", "mono", "--region", "-3,-2,12,30"}
                                                 << steps(QRectF(-3, -2, 12, 30), "", "", 1);
  QTest::newRow("one column") << "picture-8x6.bmp" << QStringList{"-m", "color", "-w", "1", "-H", "4"}
                              << steps(whole, "1", "4", 2);
  QTest::newRow("one row") << "picture-8x6.bmp" << QStringList{"-m", "mono", "-w", "9", "-H", "1"}
                           << steps(whole, "9", "1", 1);
  QTest::newRow("non-ASCII custom text") << "red-blue-16x8.jpg" << QStringList{"-t", "漢字<b>", "-w", "8"}
                                         << steps(whole, "8", "", 3, QStringLiteral("漢字<b>"));
  QTest::newRow("transparency on the workspace colour") << "transparent.png" << QStringList{"-m", "color", "-w", "3", "-H", "1"}
                                                        << steps(whole, "3", "1", 2);
  QTest::newRow("EXIF-rotated JPEG") << "exif-orientation-6.jpg" << QStringList{"-m", "color", "-w", "10"}
                                     << steps(whole, "10", "", 2);
  QTest::newRow("animated GIF: the first frame") << "animated-red-then-blue.gif" << QStringList{"-m", "color", "-w", "4"}
                                                 << steps(whole, "4", "", 2);
}

void TestCli::sameBytesAsTheWindow() {
  QFETCH(QString, picture);
  QFETCH(QStringList, arguments);
  QFETCH(WindowSteps, steps);
  sameBytes(dataPath(picture), arguments, steps);
}

// JPEG and PNG made here in the variants the converter reads as a stream of
// rows, and those it loads whole; the same bytes either way.
void TestCli::sameBytesForStreamedPictures_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("streamed");
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<WindowSteps>("steps");
  const QStringList colour30{"-m", "color", "-w", "30"};
  const WindowSteps steps30{{}, "30", "", 2};
  const auto row = [&](const char* name, const QByteArray& file, bool streamed) {
    QTest::newRow(name) << file << streamed << colour30 << steps30;
  };
  const auto jpeg = [](made::Jpeg r) { return made::MakeJpeg(r); };
  const auto png = [](made::Png r) { return made::MakePng(r); };
  row("JPEG 4:4:4, 203 x 157", jpeg({203, 157, 3, 1, 1}), true);
  row("JPEG 4:2:2, 203 x 157", jpeg({203, 157, 3, 2, 1}), true);
  row("JPEG 4:2:0, 203 x 157", jpeg({203, 157, 3, 2, 2}), true);
  row("JPEG 4:2:0, 160 x 96", jpeg({160, 96, 3, 2, 2}), true);
  row("JPEG grey", jpeg({203, 157, 1, 1, 1}), true);
  row("JPEG CMYK", jpeg({203, 157, 4, 1, 1}), true);
  row("JPEG restart markers", jpeg({203, 157, 3, 2, 2, 2}), true);
  for (int o = 1; o <= 8; ++o)
    row(qPrintable(QStringLiteral("JPEG EXIF orientation %1").arg(o)), jpeg({203, 117, 3, 2, 2, 0, false, false, o}), true);
  row("JPEG progressive 4:2:0", jpeg({203, 157, 3, 2, 2, 0, true}), true);
  row("JPEG progressive 4:2:2", jpeg({203, 157, 3, 2, 1, 0, true}), true);
  row("JPEG progressive 4:4:4", jpeg({203, 157, 3, 1, 1, 0, true}), true);
  row("JPEG progressive 4:4:0", jpeg({203, 157, 3, 1, 2, 0, true}), true);
  row("JPEG progressive grey", jpeg({203, 157, 1, 1, 1, 0, true}), true);
  row("JPEG progressive, restart markers", jpeg({203, 157, 3, 2, 2, 3, true}), true);
  row("JPEG progressive, EXIF orientation 6", jpeg({203, 117, 3, 2, 2, 0, true, false, 6}), true);
  row("JPEG progressive sampled 4 across", jpeg({203, 157, 3, 4, 1, 0, true}), false);
  row("JPEG arithmetic coding", jpeg({203, 157, 3, 2, 2, 0, false, true}), false);
  row("PNG grey 1 bit", png({183, 131, PNG_COLOR_TYPE_GRAY, 1}), true);
  row("PNG grey 2 bits", png({183, 131, PNG_COLOR_TYPE_GRAY, 2}), true);
  row("PNG grey 4 bits", png({183, 131, PNG_COLOR_TYPE_GRAY, 4}), true);
  row("PNG grey 8 bits", png({183, 131, PNG_COLOR_TYPE_GRAY, 8}), true);
  row("PNG grey 16 bits", png({183, 131, PNG_COLOR_TYPE_GRAY, 16}), true);
  row("PNG RGB 8 bits", png({183, 131, PNG_COLOR_TYPE_RGB, 8}), true);
  row("PNG RGB 16 bits", png({183, 131, PNG_COLOR_TYPE_RGB, 16}), true);
  row("PNG RGBA 16 bits", png({183, 131, PNG_COLOR_TYPE_RGB_ALPHA, 16}), true);
  row("PNG palette with tRNS", png({183, 131, PNG_COLOR_TYPE_PALETTE, 8, false, true, 200}), true);
  row("PNG palette 2 bits with tRNS", png({183, 131, PNG_COLOR_TYPE_PALETTE, 2, false, true}), true);
  row("PNG grey 4 bits, transparent", png({183, 131, PNG_COLOR_TYPE_GRAY, 4, false, true}), true);
  row("PNG grey 16 bits, transparent", png({183, 131, PNG_COLOR_TYPE_GRAY, 16, false, true}), true);
  row("PNG RGB 8 bits, transparent", png({183, 131, PNG_COLOR_TYPE_RGB, 8, false, true}), true);
  row("PNG RGBA 8 bits", png({183, 131, PNG_COLOR_TYPE_RGB_ALPHA, 8}), true);
  row("PNG palette 1 bit", png({183, 131, PNG_COLOR_TYPE_PALETTE, 1}), true);
  row("PNG palette 4 bits, indices beyond it", png({183, 131, PNG_COLOR_TYPE_PALETTE, 4, false, false, 5, false, false, true}), true);
  row("PNG RGBA 16 bits, 900 x 700", png({900, 700, PNG_COLOR_TYPE_RGB_ALPHA, 16}), true);
  row("PNG grey with alpha", png({183, 131, PNG_COLOR_TYPE_GRAY_ALPHA, 8}), true);
  row("PNG grey with alpha, 16 bits", png({183, 131, PNG_COLOR_TYPE_GRAY_ALPHA, 16}), true);
  row("PNG interlaced", png({183, 131, PNG_COLOR_TYPE_RGB, 8, true}), false);
  row("PNG with gAMA", png({183, 131, PNG_COLOR_TYPE_RGB, 8, false, false, 0, true}), true);
  row("PNG with iCCP", png({183, 131, PNG_COLOR_TYPE_RGB, 8, false, false, 0, false, true}), true);
  QTest::newRow("JPEG, a region: the columns outside cropped")
      << jpeg({203, 157, 3, 2, 2}) << true << QStringList{"-m", "color", "--region", "70,40,50,60", "-w", "25"}
      << WindowSteps{QRectF(70, 40, 50, 60), "25", "", 2};
  QTest::newRow("JPEG progressive, a region")
      << jpeg({203, 157, 3, 2, 1, 0, true}) << true << QStringList{"-m", "color", "--region", "70,40,50,60", "-w", "25"}
      << WindowSteps{QRectF(70, 40, 50, 60), "25", "", 2};
  QTest::newRow("JPEG rotated, a region") << jpeg({203, 117, 3, 2, 2, 0, false, false, 6}) << true
                                          << QStringList{"-m", "mono", "--region", "10,70,90,60", "-w", "44"}
                                          << WindowSteps{QRectF(10, 70, 90, 60), "44", "", 1};
  QTest::newRow("JPEG, more columns than pixels") << jpeg({61, 45, 3, 2, 2}) << true
                                                  << QStringList{"-m", "color", "-w", "150"} << WindowSteps{{}, "150", "", 2};
  QTest::newRow("PNG, a region, custom text") << png({183, 131, PNG_COLOR_TYPE_RGB_ALPHA, 8}) << true
                                              << QStringList{"-t", "<>", "--region", "100,3,83,128", "-H", "20"}
                                              << WindowSteps{QRectF(100, 3, 83, 128), "", "20", 3, "<>"};
}

void TestCli::sameBytesForStreamedPictures() {
  QFETCH(QByteArray, file);
  QFETCH(bool, streamed);
  QFETCH(QStringList, arguments);
  QFETCH(WindowSteps, steps);
  const QString picture = scratch->filePath(file.startsWith("\x89PNG") ? "made.png" : "made.jpg");
  QFile f(picture);
  QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
  f.close();
  QCOMPARE(!decode::OpenPictureStream(picture).wholePicture, streamed);
  sameBytes(picture, arguments, steps);
}

// Selections the window holds after a drag of a fraction of a pixel, or one
// that ends a fraction past the picture's edge: a side under one pixel samples
// the pixel before the first for every cell but the first. The stream of rows
// (PNG, JPEG) and the whole picture (BMP) give the window's cells.
void TestCli::sameBytesForRegionsUnderAPixel_data() {
  QTest::addColumn<QString>("format");
  QTest::addColumn<QString>("region");
  QTest::addColumn<QRectF>("dragged");
  QTest::addColumn<bool>("upward");
  QTest::addColumn<bool>("widthAlone");  // -w 40 alone: the rows follow the selection's proportions
  struct Case {
    const char* name;
    const char* region;
    QRectF dragged;
    bool upward;
    bool widthAlone = false;
  };
  const Case cases[] = {
      {"half a pixel high", "10,10,5,0.5", QRectF(10, 10, 5, 0.5), false},
      {"half a pixel wide", "10,10,0.5,5", QRectF(10, 10, 0.5, 5), false},
      {"half a pixel each way", "10,10,0.5,0.5", QRectF(10, 10, 0.5, 0.5), false},
      {"a tenth of a pixel left at the right edge", "47.9,0,5,5", QRectF(47.9, 0, 5, 5), false},
      {"at the bottom edge, a fractional top", "3,35.5,6,0.5", QRectF(3, 35.5, 6, 0.5), true},
      {"at the top left corner", "0,0,0.25,0.75", QRectF(0, 0, 0.25, 0.75), false},
      {"one pixel and a half", "20,5,1.5,1.5", QRectF(20, 5, 1.5, 1.5), false},
      // A press on the last half row starts at the row below: the fitted height is 0.
      {"on the bottom edge, no height left", "11.5,36,4.5,3", QRectF(11.5, 35.75, 4.5, 3.25), false},
      {"half a pixel high, the rows derived", "10,10,5,0.5", QRectF(10, 10, 5, 0.5), false, true},
      {"a fraction of a pixel wide, the rows derived", "47.9,0,5,30", QRectF(47.9, 0, 5, 30), false, true},
  };
  for (const char* format : {"png", "jpg", "bmp"})
    for (const Case& c : cases)
      QTest::addRow("%s, %s", format, c.name) << QString::fromLatin1(format) << QString::fromLatin1(c.region)
                                              << c.dragged << c.upward << c.widthAlone;
}

void TestCli::sameBytesForRegionsUnderAPixel() {
  QFETCH(QString, format);
  QFETCH(QString, region);
  QFETCH(QRectF, dragged);
  QFETCH(bool, upward);
  QFETCH(bool, widthAlone);
  // Every pixel of its own colour, so that a cell taken from the wrong pixel shows.
  QImage image(48, 36, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 5, y * 7, 255 - x - y));
  const QString picture = scratch->filePath(QStringLiteral("gradient.") + format);
  QVERIFY(image.save(picture, nullptr, 100));
  QCOMPARE(!decode::OpenPictureStream(picture).wholePicture, format != QLatin1String("bmp"));
  WindowSteps steps{dragged, widthAlone ? "40" : "5", widthAlone ? "" : "4", 2};
  steps.upward = upward;
  const QStringList sizes = widthAlone ? QStringList{"-w", "40"} : QStringList{"-w", "5", "-H", "4"};
  sameBytes(picture, QStringList{"-m", "color", "--region", region} + sizes, steps);
}

void TestCli::sameBytes(const QString& picture, const QStringList& arguments, const WindowSteps& steps) {
  const QByteArray window = windowPage(picture, steps);
  QVERIFY2(window.startsWith("<HTML>"), window.constData());
  const QString page = scratch->filePath(QStringLiteral("cli.html"));
  const Run run = runConverter(arguments + QStringList{"-o", page, picture});
  QCOMPARE(run.err, QByteArray());
  QCOMPARE(run.exitCode, 0);
  QCOMPARE(readAll(page), window);
  // And to standard output.
  const Run piped = runConverter(arguments + QStringList{"-o", "-", picture});
  QCOMPARE(piped.exitCode, 0);
  QCOMPARE(piped.out, window);
}

// A picture read from standard input, its page written to standard output
// (the default for a picture read from standard input).
void TestCli::standardInputAndOutput() {
  const QByteArray window = windowPage(dataPath(QStringLiteral("picture-8x6.bmp")), WindowSteps{{}, "10", "", 2});
  const Run run = runConverter({"-m", "color", "-w", "10", "-"}, readAll(dataPath(QStringLiteral("picture-8x6.bmp"))));
  QCOMPARE(run.exitCode, 0);
  QCOMPARE(run.out, window);
  QCOMPARE(run.err, QByteArray());
  // A JPEG, read as a stream of rows from the bytes in memory.
  const QString jpeg = scratch->filePath(QStringLiteral("made.jpg"));
  QFile f(jpeg);
  QVERIFY(f.open(QIODevice::WriteOnly) && f.write(made::MakeJpeg({203, 117, 3, 2, 2, 0, false, false, 8})) > 0);
  f.close();
  const Run streamed = runConverter({"-m", "color", "-w", "40", "-"}, readAll(jpeg));
  QCOMPARE(streamed.exitCode, 0);
  QCOMPARE(streamed.out, windowPage(jpeg, WindowSteps{{}, "40", "", 2}));
  // A TGA, which only its footer names, larger than the start that is read
  // before standard input is taken for a picture: 160 x 160, 24 bits, with an
  // identification field (else Qt's icon reader would take its start for a cursor).
  QByteArray tgaFile("\x04\x00\x02" "\x00\x00\x00\x00\x00" "\x00\x00\x00\x00" "\xA0\x00\xA0\x00" "\x18\x20" "kamo", 22);
  for (int i = 0; i < 160 * 160; ++i) tgaFile += QByteArray(1, char(i % 160)) + char(i / 160) + char(90);
  tgaFile += QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
  const QString tga = scratch->filePath(QStringLiteral("made.tga"));
  QFile t(tga);
  QVERIFY(t.open(QIODevice::WriteOnly) && t.write(tgaFile) == tgaFile.size());
  t.close();
  const Run footer = runConverter({"-m", "color", "-w", "20", "-"}, tgaFile);
  QCOMPARE(footer.err, QByteArray());
  QCOMPARE(footer.out, windowPage(tga, WindowSteps{{}, "20", "", 2}));
}

void TestCli::usageErrors_data() {
  QTest::addColumn<QStringList>("arguments");
  const QString picture = dataPath(QStringLiteral("picture-8x6.bmp"));
  QTest::newRow("no picture") << QStringList{};
  QTest::newRow("no picture, options only") << QStringList{"-w", "10"};
  QTest::newRow("unknown option") << QStringList{"--colour", picture};
  QTest::newRow("unknown mode") << QStringList{"-m", "sepia", picture};
  QTest::newRow("width with a leading zero") << QStringList{"-w", "05", picture};
  QTest::newRow("width with a sign") << QStringList{"-w", "+5", picture};
  QTest::newRow("width with a point") << QStringList{"-w", "5.0", picture};
  QTest::newRow("height above 32767") << QStringList{"-H", "32768", picture};
  QTest::newRow("height not a number") << QStringList{"-H", "ten", picture};
  QTest::newRow("region of three numbers") << QStringList{"--region", "1,2,3", picture};
  QTest::newRow("region of no width") << QStringList{"--region", "1,2,0,3", picture};
  QTest::newRow("-o with two pictures") << QStringList{"-o", "x.html", picture, picture};
  QTest::newRow("standard input twice") << QStringList{"-", "-"};
  QTest::newRow("jobs 0") << QStringList{"-j", "0", picture};
  QTest::newRow("width 0") << QStringList{"-w", "0", picture};
  QTest::newRow("height 0") << QStringList{"-H", "0", picture};
  QTest::newRow("jobs not a number") << QStringList{"-j", "many", picture};
  QTest::newRow("output folder that is a file") << QStringList{"--output-dir", picture, picture};
  QTest::newRow("memory of no size") << QStringList{"--max-memory", "0", picture};
  QTest::newRow("memory not a size") << QStringList{"--max-memory", "lots", picture};
  QTest::newRow("text with a line feed") << QStringList{"-t", "a\nb", picture};
  QTest::newRow("text with a tab") << QStringList{"-t", "a\tb", picture};
  QTest::newRow("text with a C1 control, the next line") << QStringList{"-t", QStringLiteral("a\u0085b"), picture};
  QTest::newRow("text with a noncharacter, U+FFFF") << QStringList{"-t", QStringLiteral("a\uFFFFb"), picture};
  QTest::newRow("text with a noncharacter, U+FDD0") << QStringList{"-t", QStringLiteral("\uFDD0"), picture};
  QTest::newRow("text with a noncharacter beyond the BMP, U+1FFFE") << QStringList{"-t", QStringLiteral("a\U0001FFFE"), picture};
  // The art choices' values.
  QTest::newRow("unknown sample") << QStringList{"--sample", "median", picture};
  QTest::newRow("unknown symbols") << QStringList{"-m", "color", "--symbols", "emoji", picture};
  QTest::newRow("unknown levels") << QStringList{"--levels", "max", picture};
  QTest::newRow("unknown background") << QStringList{"--background", "grey", picture};
  QTest::newRow("brightness above 100") << QStringList{"--brightness", "101", picture};
  QTest::newRow("brightness below -100") << QStringList{"--brightness", "-101", picture};
  QTest::newRow("brightness with a point") << QStringList{"--brightness", "1.5", picture};
  QTest::newRow("contrast not a number") << QStringList{"--contrast", "high", picture};
  QTest::newRow("gamma under 0.1") << QStringList{"--gamma", "0.09", picture};
  QTest::newRow("gamma above 10") << QStringList{"--gamma", "10.5", picture};
  QTest::newRow("gamma not a number") << QStringList{"--gamma", "nan", picture};
  QTest::newRow("an empty ramp") << QStringList{"-m", "mono", "--ramp", "", picture};
  QTest::newRow("an empty ramp after =") << QStringList{"-m", "mono", "--ramp", "=", picture};
  QTest::newRow("a ramp with a tab") << QStringList{"-m", "mono", "--ramp", " .\t#", picture};
  QTest::newRow("a ramp with a wide character") << QStringList{"-m", "mono", "--ramp", QStringLiteral(" .猫"), picture};
  QTest::newRow("a ramp with a combining mark") << QStringList{"-m", "mono", "--ramp", QStringLiteral(" e\u0301#"), picture};
}

void TestCli::usageErrors() {
  QFETCH(QStringList, arguments);
  QDir::setCurrent(scratch->path());
  // The picture from a copy in the scratch folder: a run that took the
  // options after all writes its page there, not among the test data.
  const QString picture = QStringLiteral("picture-8x6.bmp");
  QVERIFY(QFile::copy(dataPath(picture), scratch->filePath(picture)));
  arguments.replaceInStrings(dataPath(picture), scratch->filePath(picture));
  const Run run = runConverter(arguments);
  QCOMPARE(run.exitCode, 2);
  QVERIFY2(run.err.contains("Usage: kamojira-convert [options] PICTURE..."), run.err.constData());
  QVERIFY(run.err.startsWith("kamojira-convert: "));
  QCOMPARE(run.out, QByteArray());
  QCOMPARE(QDir(scratch->path()).entryList(QDir::Files), QStringList{picture});
}

// Each option of a range at its ends, taken, and just past them, refused:
// the ends belong to the range; a value made of several (the region's width
// and height) at each of its parts' ends in turn.
void TestCli::rangesEnds_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("taken");
  struct Range {
    const char* option;
    const char *lowest, *highest, *below, *above;
    const char* pattern;  // the value's place in the option's text
  };
  const Range ranges[] = {
      {"--brightness", "-100", "100", "-101", "101", "%1"},
      {"--contrast", "-100", "100", "-101", "101", "%1"},
      {"--gamma", "0.1", "10", "0.0999", "10.001", "%1"},
      {"-H", "1", "32767", "0", "32768", "%1"},
      {"-w", "1", nullptr, "0", nullptr, "%1"},
      {"-j", "1", nullptr, "0", nullptr, "%1"},
      {"--region", "0.001", nullptr, "0", nullptr, "0,0,%1,4"},
      {"--region", "0.001", nullptr, "0", nullptr, "0,0,4,%1"},
  };
  for (const Range& r : ranges) {
    const auto row = [&](const char* value, bool taken) {
      if (!value) return;
      const QString text = QString::fromLatin1(r.pattern).arg(QLatin1String(value));
      QTest::addRow("%s %s", r.option, qPrintable(text)) << QStringList{r.option, text} << taken;
    };
    row(r.lowest, true);
    row(r.highest, true);
    row(r.below, false);
    row(r.above, false);
  }
}

void TestCli::rangesEnds() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, taken);
  // A side given, the other is one cell, so that the tallest grid stays a small text.
  const QString& option = arguments.first();
  const QStringList size = option == QLatin1String("-w")   ? QStringList{"-H", "1"}
                           : option == QLatin1String("-H") ? QStringList{"-w", "1"}
                                                           : QStringList{"-w", "3", "-H", "2"};
  const Run run = runConverter(QStringList{"-q", "-m", "color", "-f", "text", "-o", "-"} + size + arguments +
                               QStringList{"--", dataPath(QStringLiteral("picture-8x6.bmp"))});
  if (taken) {
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(!run.out.isEmpty());
  } else {
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("kamojira-convert: bad "), run.err.constData());
  }
}

void TestCli::firstUsageErrorTold_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QByteArray>("told");
  QTest::newRow("an unknown option before any value") << QStringList{"-w", "0", "--nosuch", "a.bmp"}
                                                      << QByteArray("Unknown option 'nosuch'.");
  QTest::newRow("the width before the height") << QStringList{"-H", "0", "-w", "0", "a.bmp"}
                                               << QByteArray("bad width (a whole number above 0): 0");
  QTest::newRow("the height's bound, the largest side") << QStringList{"-H", "32768", "a.bmp"}
                                                        << QByteArray("bad height (a whole number from 1 to 32767): 32768");
  QTest::newRow("the mode before the pictures") << QStringList{"-m", "sepia"} << QByteArray("unknown mode: sepia");
  QTest::newRow("the jobs before the memory") << QStringList{"--max-memory", "0", "-j", "0", "a.bmp"}
                                              << QByteArray("bad number of jobs: 0");
  QTest::newRow("standard input twice before -o") << QStringList{"-o", "x.html", "-", "-"}
                                                  << QByteArray("standard input given twice");
  QTest::newRow("-o with --output-dir before the folder is made")
      << QStringList{"-o", "x.html", "--output-dir", "made", "a.bmp", "b.bmp"}
      << QByteArray("-o and --output-dir do not go together");
  // An option of one value given twice, whichever its spelling, before its value is read.
  QTest::newRow("-o twice") << QStringList{"-o", "a", "-o", "b", "a.bmp"} << QByteArray("-o/--output given more than once");
  QTest::newRow("-w twice, the same value") << QStringList{"-w", "1", "--width", "1", "a.bmp"}
                                            << QByteArray("-w/--width given more than once");
  QTest::newRow("--region twice") << QStringList{"--region", "0,0,1,1", "--region", "1,1,1,1", "a.bmp"}
                                  << QByteArray("--region given more than once");
  QTest::newRow("twice before a bad value") << QStringList{"-w", "0", "-m", "mono", "-m", "color", "a.bmp"}
                                            << QByteArray("-m/--mode given more than once");
  QTest::newRow("a custom text in a mode that draws none") << QStringList{"-m", "mono", "-t", "abc", "a.bmp"}
      << QByteArray("-t/--text goes with -m text alone: the other modes draw no custom text");
  QTest::newRow("the region's form")
      << QStringList{"--region", "10,10", "a.bmp"}
      << QByteArray("bad region (LEFT,TOP,WIDTH,HEIGHT in pixels, WIDTH and HEIGHT above 0): 10,10");
  // What a mode, a format or ANSI's colours cannot carry, naming what can:
  // the mode's refusals first, then the format's, then the colours'.
  QTest::newRow("symbols in the default mode") << QStringList{"--symbols", "half", "a.bmp"}
                                               << QByteArray("--symbols half cannot be drawn with -m text (the default "
                                                             "mode); -m color can");
  QTest::newRow("a ramp of the custom text's mode") << QStringList{"-m", "text", "--ramp", "coverage", "a.bmp"}
                                                    << QByteArray("--ramp cannot be drawn with -m text; -m mono or -m "
                                                                  "color can");
  QTest::newRow("a flowing text outside the text mode")
      << QStringList{"-m", "color", "--text-flow", "a.bmp"}
      << QByteArray("--text-flow cannot be drawn with -m color; -m text can");
  QTest::newRow("a background in one ink") << QStringList{"-m", "mono", "-f", "page", "--fill", "a.bmp"}
                                           << QByteArray("--fill cannot be drawn with -m mono; -m color or -m text can");
  QTest::newRow("half in one ink") << QStringList{"-m", "mono", "-f", "ansi", "--symbols", "half", "a.bmp"}
                                   << QByteArray("--symbols half cannot be drawn with -m mono; -m color can");
  QTest::newRow("the page's black ground") << QStringList{"-m", "color", "--background", "light", "a.bmp"}
                                           << QByteArray("--background light cannot be written with -f page; -f web, "
                                                         "text, ansi, svg or png can");
  QTest::newRow("two colours on the page") << QStringList{"-m", "color", "--symbols", "blocks", "a.bmp"}
                                           << QByteArray("--symbols blocks cannot be written with -f page; -f web, "
                                                         "text, ansi, svg or png can");
  QTest::newRow("a background in plain text") << QStringList{"-m", "color", "-f", "text", "--fill", "a.bmp"}
                                              << QByteArray("--fill cannot be written with -f text; -f web, ansi, svg "
                                                            "or png can");
  QTest::newRow("half in plain text") << QStringList{"-m", "color", "-f", "text", "--symbols", "half", "a.bmp"}
                                      << QByteArray("--symbols half cannot be written with -f text; -f web, ansi, svg "
                                                    "or png can");
  QTest::newRow("half without colours")
      << QStringList{"-m", "color", "-f", "ansi", "--colors", "none", "--symbols", "half", "a.bmp"}
      << QByteArray("--symbols half needs colours, which --colors none leaves out; --colors full, 256 or 16 can");
  QTest::newRow("a light ground without colours")
      << QStringList{"-m", "mono", "-f", "ansi", "--colors", "none", "--background", "light", "a.bmp"}
      << QByteArray("--background light needs colours, which --colors none leaves out; --colors full, 256 or 16 can");
  QTest::newRow("a value before the rules") << QStringList{"-m", "mono", "--fill", "--gamma", "20", "a.bmp"}
                                            << QByteArray("bad gamma (0.1 to 10): 20");
  // The art choices of one value under the rule of every option of one value.
  QTest::newRow("--gamma twice, before its values") << QStringList{"--gamma", "20", "--gamma", "1", "a.bmp"}
                                                    << QByteArray("--gamma given more than once");
  QTest::newRow("--symbols twice, before the mode's rule") << QStringList{"-m", "mono", "--symbols", "half",
                                                                          "--symbols", "ascii", "a.bmp"}
                                                           << QByteArray("--symbols given more than once");
  // A ramp's characters under the custom text's rule, then a ramp's own.
  QTest::newRow("a ramp with a noncharacter")
      << QStringList{"-m", "mono", "--ramp", QStringLiteral(" .\uFFFE#"), "a.bmp"}
      << QByteArray("the ramp holds U+FFFE, which no output holds (a noncharacter or half of a surrogate pair)");
  QTest::newRow("a ramp with a control character") << QStringList{"-m", "mono", "--ramp", QStringLiteral(" .\u0085#"), "a.bmp"}
                                                   << QByteArray("the ramp holds a line feed or another control character");
  QTest::newRow("a ramp with a wide character")
      << QStringList{"-m", "mono", "--ramp", QStringLiteral(" .猫"), "a.bmp"}
      << QByteArray("each character of the ramp takes one column of a cell:  .猫");
  QTest::newRow("a flowing text with -t") << QStringList{"-m", "color", "-t", "ab", "--text-flow", "a.bmp"}
                                          << QByteArray("-t/--text goes with -m text alone: the other modes draw no custom text");
}

// Of several faults in a command line, the one told is the first in a fixed
// order, and nothing is made for the options after it.
void TestCli::firstUsageErrorTold() {
  QFETCH(QStringList, arguments);
  QFETCH(QByteArray, told);
  QDir::setCurrent(scratch->path());
  const Run run = runConverter(arguments);
  QCOMPARE(run.exitCode, 2);
  QCOMPARE(run.err.left(run.err.indexOf('\n')), "kamojira-convert: " + told);
  QCOMPARE(QDir(scratch->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestCli::failures_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QByteArray>("cause");
  QTest::newRow("no such file") << "missing" << QByteArray("no such file");
  QTest::newRow("not a picture") << "text" << QByteArray("not a picture");
  QTest::newRow("damaged picture") << "damaged" << QByteArray("damaged picture");
  QTest::newRow("picture too large") << "wide" << QByteArray("picture too large");
  QTest::newRow("cannot create the page") << "no folder" << QByteArray("cannot create the page");
  QTest::newRow("a FIFO as the page") << "fifo" << QByteArray("cannot create the page");
  QTest::newRow("the picture as the page") << "itself" << QByteArray("cannot create the page");
  QTest::newRow("the page would not fit on the disk") << "disk" << QByteArray("the page would not fit on the disk");
  QTest::newRow("a width that converts nothing") << "zero" << QByteArray("nothing to convert");
  QTest::newRow("two pictures, one page") << "clash" << QByteArray("another picture of this run writes the page");
  QTest::newRow("the page a link to another picture of the run") << "link" << QByteArray("cannot create the page");
  QTest::newRow("the page a hard link to another picture of the run") << "hard link" << QByteArray("cannot create the page");
  QTest::newRow("a width that converts nothing, read as a stream") << "zero, streamed" << QByteArray("nothing to convert");
  QTest::newRow("a region wholly outside the picture") << "region" << QByteArray("the region lies outside the picture");
  QTest::newRow("a region below the picture") << "region below" << QByteArray("the region lies outside the picture");
  QTest::newRow("a FIFO as the picture") << "fifo picture" << QByteArray("not a picture");
  QTest::newRow("a JPEG cut inside its scan, its end marker kept") << "jpeg stream" << QByteArray("damaged picture");
  QTest::newRow("a PNG whose data fails its checksum") << "png stream" << QByteArray("damaged picture");
}

// Each picture that fails gives one line naming it and the cause; the others
// are converted all the same, and the run ends with status 1.
void TestCli::failures() {
  QFETCH(QString, kind);
  QFETCH(QByteArray, cause);

  const QString good = scratch->filePath(QStringLiteral("good.bmp"));
  QVERIFY(QFile::copy(dataPath(QStringLiteral("picture-8x6.bmp")), good));
  QString bad = scratch->filePath(QStringLiteral("bad.png"));
  QStringList options{"-q"};
  if (kind == "missing") {
    // bad.png is not there
  } else if (kind == "text") {
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("just words\n") > 0);
  } else if (kind == "damaged") {
    QVERIFY(QFile::copy(dataPath(QStringLiteral("bad/green-64x48-cut50.bmp")), bad));
  } else if (kind == "wide") {
    QVERIFY(QImage(32768, 1, QImage::Format_Mono).save(bad, "PNG"));
  } else if (kind == "no folder") {
    QVERIFY(QFile::copy(good, bad));
    options << "--output-dir" << scratch->path();
    QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("bad.html")));  // a folder where the page goes
  } else if (kind == "fifo") {
    QVERIFY(QFile::copy(good, bad));
    QCOMPARE(::mkfifo(QFile::encodeName(scratch->filePath(QStringLiteral("bad.html"))).constData(), 0666), 0);
  } else if (kind == "itself") {
    bad = scratch->filePath(QStringLiteral("bad.html"));  // its page is itself
    QVERIFY(QFile::copy(good, bad));
  } else if (kind == "disk") {
    bad = scratch->filePath(QStringLiteral("bad.bmp"));
    QVERIFY(QFile::copy(good, bad));
    options << "-m" << "color" << "-w" << "30000000" << "-H" << "32767";
  } else if (kind == "link") {
    // bad.html leads to good.bmp, the other picture.
    QVERIFY(QFile::copy(good, bad));
    QVERIFY(QFile::link(good, scratch->filePath(QStringLiteral("bad.html"))));
  } else if (kind == "hard link") {
    // bad.html is good.bmp, the other picture, under another name.
    QVERIFY(QFile::copy(good, bad));
    QCOMPARE(::link(QFile::encodeName(good).constData(), QFile::encodeName(scratch->filePath(QStringLiteral("bad.html"))).constData()), 0);
  } else if (kind == "zero, streamed") {
    const QByteArray png = made::MakePng({8, 6});
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(png) == png.size());
    f.close();
    QVERIFY(!decode::OpenPictureStream(bad).wholePicture);
    options << "-w" << "1";  // no row
  } else if (kind == "zero") {
    QVERIFY(QFile::copy(good, bad));
    options << "-w" << "1";  // 8 x 6 at one column: no row
  } else if (kind == "clash") {
    bad = scratch->filePath(QStringLiteral("good.png"));  // proposes good.html too
    QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(bad, "PNG"));
  } else if (kind == "region") {
    QVERIFY(QFile::copy(good, bad));
    options << "--region" << "8,0,5,5";  // the picture is 8 x 6: this begins at its right edge
  } else if (kind == "region below") {
    QVERIFY(QFile::copy(good, bad));
    options << "--region" << "0,6.5,5,5";  // below the bottom edge, where no press starts a drag
  } else if (kind == "fifo picture") {
    // Were it opened for reading as it is, it would wait for a writer: the
    // converter's watchdog would end the run and fail the row.
    QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0666), 0);
  } else if (kind.endsWith(" stream")) {
    // Damage that only decoding finds: the stream fails in the middle, and the old page stays.
    QByteArray file;
    if (kind == "jpeg stream") {
      file = made::MakeJpeg({203, 157, 3, 2, 2});
      const qsizetype scan = file.indexOf("\xFF\xDA");
      file = file.left(scan + (file.size() - scan) / 2) + "\xFF\xD9";
    } else {
      file = made::MakePng({183, 131});
      file[file.indexOf("IDAT") + 90] = char(file[file.indexOf("IDAT") + 90] ^ 0x55);
    }
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    QFile old(scratch->filePath(QStringLiteral("bad.html")));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("earlier page") == 12);
  }
  const QByteArray before = kind == "fifo picture" ? QByteArray() : readAll(bad);
  // Options that fail every picture are tried on the bad one alone.
  const bool alone = kind == "disk" || kind == "zero" || kind == "zero, streamed" || kind == "region" || kind == "region below";
  const Run run = runConverter(options + (alone ? QStringList{bad} : QStringList{good, bad}));

  QCOMPARE(run.exitCode, 1);
  const QList<QByteArray> lines = run.err.split('\n');
  QCOMPARE(lines.size(), 2);  // one line and the final line end
  QVERIFY2(lines[0].startsWith("kamojira-convert: " + QFile::encodeName(bad) + ": " + cause), run.err.constData());
  if (kind != "fifo picture") QCOMPARE(readAll(bad), before);
  if (kind == "link") {
    QCOMPARE(lines[0], "kamojira-convert: " + QFile::encodeName(bad) + ": cannot create the page " +
                           QFile::encodeName(scratch->filePath(QStringLiteral("bad.html"))) + ": " +
                           "is a symbolic link, not written through (name it with -o to write where it leads)");
  }
  if (kind == "hard link")
    QCOMPARE(lines[0], "kamojira-convert: " + QFile::encodeName(bad) + ": cannot create the page " +
                           QFile::encodeName(scratch->filePath(QStringLiteral("bad.html"))) +
                           ": is another picture of this run (" + QFile::encodeName(good) + ")");
  if (kind.endsWith("link")) QCOMPARE(readAll(good), readAll(dataPath(QStringLiteral("picture-8x6.bmp"))));
  if (kind.endsWith(" stream")) QCOMPARE(readAll(scratch->filePath(QStringLiteral("bad.html"))), QByteArray("earlier page"));
  if (alone) {
    QVERIFY(!QFileInfo::exists(scratch->filePath(QStringLiteral("bad.html"))));
  } else if (kind != "clash") {
    QVERIFY(readAll(scratch->filePath(QStringLiteral("good.html"))).startsWith("<HTML>"));
  }
  const QStringList leftovers = QDir(scratch->path()).entryList({".*"}, QDir::Files | QDir::Hidden);
  QCOMPARE(leftovers, QStringList());
}

void TestCli::pageNotCreated_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QByteArray>("cause");
  QTest::newRow("a missing folder") << "missing folder" << QByteArray("no such folder");
  QTest::newRow("a file where its path has a folder") << "file on the path"
                                                      << QByteArray("a file stands where its path has a folder");
  QTest::newRow("a folder of that name") << "folder" << QByteArray("is a folder");
  QTest::newRow("the picture itself") << "itself" << QByteArray("is the picture itself");
  QTest::newRow("a FIFO") << "fifo" << QByteArray("is a FIFO");
  QTest::newRow("a socket") << "socket" << QByteArray("is a socket");
  QTest::newRow("a device") << "device" << QByteArray("is a device");
  QTest::newRow("a link to nowhere") << "dangling link" << QByteArray("is a symbolic link to a missing file");
  const QByteArray notThrough = "is a symbolic link, not written through (name it with -o to write where it leads)";
  QTest::newRow("a link at the name proposed beside the picture") << "made link" << notThrough;
  QTest::newRow("a link at the name in the output folder") << "link in the output folder" << notThrough;
  QTest::newRow("a link to nowhere at the name proposed") << "made dangling link" << notThrough;
  QTest::newRow("another's link in a sticky folder open to all")
      << "shared link" << QByteArray("is a symbolic link in a sticky folder open to all, owned by neither you nor the "
                                     "folder's owner: the system would not follow it");
  QTest::newRow("a read-only page") << "read-only file" << QByteArray("permission denied");
  QTest::newRow("a read-only folder") << "read-only folder" << QByteArray("permission denied");
  QTest::newRow("a read-only file system") << "read-only file system" << QByteArray("read-only file system");
}

// A target that cannot take a page is named with its cause, in one line, and
// stays as it was. Every special file is the test's own, in its folder. The
// converter runs without the capabilities that pass over permission bits, so
// that a read-only file or folder stops it under root too.
void TestCli::pageNotCreated() {
  QFETCH(QString, kind);
  QFETCH(QByteArray, cause);
  if (kind == "read-only file system")
    ON_OWN_FILE_SYSTEM(scratch->filePath(QStringLiteral("fs")),
                       QStringLiteral("mkdir \"$1\" && mount -t tmpfs -o size=64k tmpfs \"$1\" && printf kept > \"$1/page.html\" "
                                      "&& mount -o remount,bind,ro \"$1\""));

  const QString picture = scratch->filePath(QStringLiteral("p.bmp"));
  QVERIFY(QFile::copy(dataPath(QStringLiteral("picture-8x6.bmp")), picture));
  QString folder = scratch->path(), target = scratch->filePath(QStringLiteral("page.html")), sealed;
  const auto unseal = qScopeGuard([&] {  // so that the folder can be removed
    if (!sealed.isEmpty()) QFile::setPermissions(sealed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  });
  const QByteArray targetName = QFile::encodeName(target);
  if (kind == "missing folder") {
    target = scratch->filePath(QStringLiteral("missing/page.html"));
  } else if (kind == "file on the path") {
    target = picture + QStringLiteral("/page.html");
  } else if (kind == "folder") {
    QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("page.html")));
  } else if (kind == "itself") {
    target = picture;
  } else if (kind == "fifo") {
    QCOMPARE(::mkfifo(targetName.constData(), 0666), 0);
  } else if (kind == "socket") {
    const std::optional<bool> bound = BindSocketNamed(targetName);
    if (!bound) QSKIP("the temporary folder's path is too long for a socket");
    QVERIFY(*bound);
  } else if (kind == "device") {
    // The null device's numbers on a node of the test's own: whatever reached
    // it would go nowhere.
    const QString why = MakeDeviceNode(target, kNullDevice);
    if (!why.isEmpty()) QSKIP(qPrintable(why));
  } else if (kind == "dangling link") {
    QVERIFY(QFile::link(scratch->filePath(QStringLiteral("nowhere.html")), target));
  } else if (kind.startsWith("made") || kind == "link in the output folder") {
    // The page's name is the converter's own: p.html beside the picture, or in the output folder.
    if (kind == "link in the output folder") {
      folder = scratch->filePath(QStringLiteral("pages"));
      QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("pages")));
    }
    target = folder + QStringLiteral("/p.html");
    const QString outside = scratch->filePath(QStringLiteral("outside.txt"));
    if (!kind.endsWith("dangling link")) QVERIFY(writeFile(outside, "kept"));
    QVERIFY(QFile::link(outside, target));
  } else if (kind == "shared link") {
    // A link that another user planted in a sticky folder open to all, of
    // the test's own: only root can give a link away.
    if (::geteuid() != 0) QSKIP("needs a link owned by another user, which only root can make");
    folder = scratch->filePath(QStringLiteral("shared"));
    QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("shared")));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    target = folder + QStringLiteral("/page.html");
    QVERIFY(writeFile(scratch->filePath(QStringLiteral("outside.txt")), "kept"));
    QVERIFY(QFile::link(QStringLiteral("../outside.txt"), target));
    QCOMPARE(::lchown(QFile::encodeName(target).constData(), 65534, 65534), 0);
  } else if (kind == "read-only file") {
    QFile page(target);
    QVERIFY(page.open(QIODevice::WriteOnly) && page.write("kept") == 4);
    page.close();
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner));
  } else if (kind == "read-only folder") {
    sealed = scratch->filePath(QStringLiteral("sealed"));
    QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("sealed")));
    QVERIFY(QFile::setPermissions(sealed, QFile::ReadOwner | QFile::ExeOwner));
    folder = sealed;
    target = sealed + QStringLiteral("/page.html");
  } else if (kind == "read-only file system") {
    folder = ownFileSystem();
    target = folder + QStringLiteral("/page.html");
  }
  const auto listing = [&] { return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System); };
  const QStringList before = listing();
  struct stat was {};
  const bool existed = ::lstat(QFile::encodeName(target).constData(), &was) == 0;
  const QByteArray content = existed && S_ISREG(was.st_mode) ? readAll(target) : QByteArray();

  QStringList arguments{"-q", "-o", target, picture};
  if (kind.startsWith("made")) arguments = QStringList{"-q", picture};
  if (kind == "link in the output folder") arguments = QStringList{"-q", "--output-dir", folder, picture};
  QProcess p;
  prepare(p, arguments, kFileSizeCap, false);
  p.setChildProcessModifier([] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kFileSizeCap, kFileSizeCap};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Root keeps after exec only what its bounding and inheritable sets hold;
    // for anyone else there is nothing to drop.
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) == 0) {
      data[0].inheritable = data[1].inheritable = 0;
      ::syscall(SYS_capset, &header, data);
    }
  });
  p.start();
  p.closeWriteChannel();
  QVERIFY(finishesInTime(p, 10, commandLine(arguments)));
  QCOMPARE(p.exitCode(), 1);
  QCOMPARE(p.readAllStandardOutput(), QByteArray());
  QCOMPARE(p.readAllStandardError(), "kamojira-convert: " + QFile::encodeName(picture) + ": cannot create the page " +
                                         QFile::encodeName(target) + ": " + cause + "\n");

  struct stat is {};
  QCOMPARE(::lstat(QFile::encodeName(target).constData(), &is) == 0, existed);
  if (existed) {
    QCOMPARE(is.st_ino, was.st_ino);
    QCOMPARE(is.st_mode, was.st_mode);
    if (S_ISREG(is.st_mode)) QCOMPARE(readAll(target), content);
  }
  QCOMPARE(listing(), before);
  if (kind.endsWith("link") && kind != "dangling link" && kind != "made dangling link")
    QCOMPARE(readAll(scratch->filePath(QStringLiteral("outside.txt"))), QByteArray("kept"));
}

void TestCli::failedWriteKeepsTheOldPage_data() {
  QTest::addColumn<bool>("named");
  QTest::addColumn<QString>("how");  // what stops the writes
  QTest::addColumn<QByteArray>("cause");
  const QByteArray limit = "file too large for the limit on a file's size (ulimit -f)";
  const QByteArray full = base::SystemErrorText(ENOSPC).toLocal8Bit();
  QTest::newRow("ulimit -f, a temporary file with no name") << false << "limit" << limit;
  QTest::newRow("ulimit -f, the named temporary file") << true << "limit" << limit;
  QTest::newRow("ulimit -f, SIGXFSZ at its default, a file with no name") << false << "limit, signal" << limit;
  QTest::newRow("ulimit -f, SIGXFSZ at its default, the named temporary file") << true << "limit, signal" << limit;
  QTest::newRow("a full disk, a file with no name") << false << "full disk" << full;
  QTest::newRow("a full disk, the named temporary file") << true << "full disk" << full;
  QTest::newRow("standard output on a full disk") << false << "full output" << full;
}

// A page that cannot be written whole leaves the old page as it was and
// nothing beside it, and its line says why in the system's words. A limit on
// a file's size ends no run, whether SIGXFSZ is ignored or not; a full disk
// is a small file system of the test's own, which an SVG of unknown size
// overflows as it is written.
void TestCli::failedWriteKeepsTheOldPage() {
  QFETCH(bool, named);
  QFETCH(QString, how);
  QFETCH(QByteArray, cause);
  const bool fullDisk = how.startsWith(QLatin1String("full"));
  if (fullDisk)
    ON_OWN_FILE_SYSTEM(scratch->filePath(QStringLiteral("fs")),
                       QStringLiteral("mkdir \"$1\" && mount -t tmpfs -o size=64k tmpfs \"$1\""));
  const QString folder = fullDisk ? ownFileSystem() : scratch->path();
  const QString picture = scratch->filePath(QStringLiteral("p.bmp"));
  QVERIFY(QFile::copy(dataPath(QStringLiteral("picture-8x6.bmp")), picture));
  const QString page = folder + QStringLiteral("/p.html");
  QFile old(page);
  QVERIFY(old.open(QIODevice::WriteOnly) && old.write("earlier page") == 12);
  old.close();
  const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  if (how == QLatin1String("full output")) {
    // Standard output a file there: the page goes straight into it.
    ChildSetup setup;
    setup.out = ::open(QFile::encodeName(folder + QStringLiteral("/out.svg")).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(setup.out >= 0);
    const Child run = runChild({"-q", "-f", "svg", "-m", "color", "-w", "400", "-o", "-", picture}, scratch->path(), setup);
    QVERIFY2(exitedWith(run, 1), run.err.constData());
    QCOMPARE(run.err, "kamojira-convert: " + QFile::encodeName(picture) + ": cannot write the page -: " + cause + "\n");
    return;
  }
  const QStringList arguments = fullDisk ? QStringList{"-q", "-f", "svg", "-m", "color", "-w", "400", "-o", page, picture}
                                         : QStringList{"-m", "color", "-w", "200", picture};
  const Run run = runConverter(arguments, {}, fullDisk ? kFileSizeCap : 1000, named, how != QLatin1String("limit, signal"));
  QCOMPARE(run.exitCode, 1);
  QCOMPARE(run.err, "kamojira-convert: " + QFile::encodeName(picture) + ": cannot write the page " +
                        QFile::encodeName(page) + ": " + cause + "\n");
  QCOMPARE(readAll(page), QByteArray("earlier page"));
  QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), before);
}

void TestCli::killedMidPage_data() {
  QTest::addColumn<int>("signal");
  QTest::addColumn<bool>("named");  // the named temporary file of file systems without O_TMPFILE
  const struct {
    const char* name;
    int number;
  } signals_[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};
  for (const bool named : {false, true})
    for (const auto& s : signals_)
      QTest::addRow("%s, %s", s.name, named ? "the named temporary file" : "a file with no name") << s.number << named;
  QTest::newRow("KILL, a file with no name") << int(SIGKILL) << false;
}

// A converter ended by a signal in the middle of a large page leaves nothing
// in the folder (a file with no name vanishes even with kill -9; the named
// one is removed on the way out), the old page whole, and ends by that signal.
void TestCli::killedMidPage() {
  QFETCH(int, signal);
  QFETCH(bool, named);
  const QString folder = scratch->path();
  const QString picture = scratch->filePath(QStringLiteral("p.bmp")), page = scratch->filePath(QStringLiteral("p.html"));
  QVERIFY(QFile::copy(dataPath(QStringLiteral("picture-8x6.bmp")), picture));
  if (!named) {
    const int probe = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) QSKIP("the temporary folder's file system makes no file with no name (O_TMPFILE)");
    ::close(probe);
  }
  const QStringList arguments{"-q", "-m", "color", "-w", "1000", "-H", "1000", "-o", page, picture};
  const qint64 pageBytes = 1000 * (1000 * 30 + 1);  // and the header and the footer

  // Stopped as soon as its temporary file holds part of the page; a run that
  // got through its page before it could be stopped is tried again.
  std::optional<OpenFile> caught;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    QFile old(page);
    QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate) && old.write("earlier page") == 12);
    old.close();
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    QProcess p;
    prepare(p, arguments, kFileSizeCap, named);
    p.start();
    QVERIFY2(p.waitForStarted(5000), qPrintable(p.errorString()));
    const MidPage run = signalMidPage(p, folder, picture, pageBytes, signal, commandLine(arguments));
    if (!run.ended) return;
    if (!run.caught) continue;
    caught = run.caught;
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    QCOMPARE(p.exitCode(), signal);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
    QCOMPARE(readAll(page), QByteArray("earlier page"));
  }
  QVERIFY2(caught, "the converter was never caught in the middle of its page");
  // It wrote into the kind of temporary file the row is about.
  if (named) QVERIFY2(QFileInfo(caught->path).fileName().startsWith(QStringLiteral(".p.html.")), qPrintable(caught->path));
  else QVERIFY2(caught->path.endsWith(QStringLiteral(" (deleted)")), qPrintable(caught->path));
}

// Many pictures at once: each page is the one a single run writes, and
// nothing is said when all goes well.
void TestCli::batch() {
  QStringList pictures;
  for (int k = 0; k < 12; ++k) {
    QImage image(40 + k, 30, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(k * 30, 200, 200));
    image.setPixel(k, k, qRgb(255, 255, 255));
    pictures << scratch->filePath(QStringLiteral("p%1.png").arg(k));
    QVERIFY(image.save(pictures.last()));
  }
  const QString folder = scratch->filePath(QStringLiteral("pages"));
  QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("pages")));
  const Run run = runConverter(QStringList{"-j", "4", "-m", "color", "--output-dir", folder} + pictures);
  QCOMPARE(run.exitCode, 0);
  QCOMPARE(run.err, QByteArray());
  for (int k = 0; k < 12; ++k) {
    const Run single = runConverter({"-m", "color", "-o", "-", pictures[k]});
    QCOMPARE(readAll(QDir(folder).filePath(QStringLiteral("p%1.html").arg(k))), single.out);
  }
  const Run version = runConverter({"--version"});
  QCOMPARE(version.exitCode, 0);
  QVERIFY(version.out.startsWith("kamojira-convert "));
}


void TestCli::badFiles_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QByteArray>("cause");
  // Every bad picture of the test data: damaged, or no picture at all.
  const QStringList noPicture = {"one-line-hash.txt", "text-file.jpg", "xbm-7-bytes-define.xbm", "zero-bytes.jpg"};
  for (const QString& name : QDir(dataPath(QStringLiteral("bad"))).entryList(QDir::Files, QDir::Name))
    QTest::newRow(qPrintable(name)) << "bad/" + name
                                    << QByteArray(noPicture.contains(name) ? "not a picture" : "damaged picture");
  // Unusual but sound: a page each.
  for (const char* name : {"tga-legal-40x30.tga", "tga-1.0-no-footer-40x30.tga", "gif-index-beyond-palette.gif",
                           "png-index-beyond-palette.png", "png-1bit-palette-one-entry.png"})
    QTest::newRow(name) << QStringLiteral("legal/") + QLatin1String(name) << QByteArray();
}

// The reproductions of faults: what each comes to, in one line each and
// nothing of what the decoders said (32,767 lines for one XPM once); the
// window's verdict and the converter's, from the file and from standard
// input, are one.
void TestCli::badFiles() {
  QFETCH(QString, file);
  QFETCH(QByteArray, cause);
  const QString picture = dataPath(file);
  const Run run = runConverter({"-q", "-o", scratch->filePath(QStringLiteral("p.html")), picture});
  const Run piped = runConverter({"-q", "-o", scratch->filePath(QStringLiteral("piped.html")), "-"}, readAll(picture));
  messages.clear();
  form->Text1.setText(picture);
  form->Command3.click();
  const bool windowShows = form->Picture2.HasPicture() && messages.isEmpty();
  QCOMPARE(windowShows, cause.isEmpty());
  if (cause.isEmpty()) {
    for (const Run& r : {run, piped}) {
      QCOMPARE(r.err, QByteArray());
      QCOMPARE(r.exitCode, 0);
    }
    QVERIFY(readAll(scratch->filePath(QStringLiteral("p.html"))).startsWith("<HTML>"));
    QCOMPARE(readAll(scratch->filePath(QStringLiteral("piped.html"))), readAll(scratch->filePath(QStringLiteral("p.html"))));
    return;
  }
  QCOMPARE(run.exitCode, 1);
  QCOMPARE(run.err, "kamojira-convert: " + QFile::encodeName(picture) + ": " + cause + "\n");
  QCOMPARE(piped.exitCode, 1);
  QCOMPARE(piped.err, "kamojira-convert: (standard input): " + cause + "\n");
  QVERIFY(!QFileInfo::exists(scratch->filePath(QStringLiteral("p.html"))));
}

// What a decoder warns of and goes on from is said nowhere: junk before a
// JPEG's end marker.
void TestCli::quietOnSuccess() {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(qRgb(30, 90, 200));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "JPEG"));
  jpeg.insert(jpeg.size() - 2, "junk", 4);
  const QString picture = scratch->filePath(QStringLiteral("junk.jpg"));
  QFile f(picture);
  QVERIFY(f.open(QIODevice::WriteOnly) && f.write(jpeg) == jpeg.size());
  f.close();
  const Run run = runConverter({"-q", picture});
  QCOMPARE(run.err, QByteArray());
  QCOMPARE(run.exitCode, 0);
}

// A picture that does not fit in the memory gets one line, never a kill; the
// pictures of a batch share one budget, so that together they stay in it.
void TestCli::memoryBudget() {
  const QString bomb = dataPath(QStringLiteral("big/jpeg-arith-32767x32767.jpg"));
  const Run alone = runConverter({"-q", "--max-memory", "100M", "-o", scratch->filePath(QStringLiteral("b.html")), bomb});
  QCOMPARE(alone.exitCode, 1);
  QCOMPARE(alone.err.count('\n'), 1);
  const QRegularExpressionMatch refused = kNoMemoryLine.match(QString::fromLocal8Bit(alone.err.trimmed()));
  QVERIFY2(refused.hasMatch(), alone.err.constData());
  QCOMPARE(refused.captured(1), bomb);
  QCOMPARE(refused.captured(2), QStringLiteral("4096"));
  const QString wrong = availableAsHeld(refused.captured(3).toInt(), 100);
  QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

  // Three pictures of about 150 MB decoded, in 200 MB: one at a time; the
  // 4 GiB one fails alone.
  QStringList pictures;
  for (int k = 0; k < 3; ++k)
    pictures << bigMonoPicture(scratch->filePath(QStringLiteral("mono%1.bmp").arg(k)), 6000);
  QVERIFY(QFile::copy(bomb, scratch->filePath(QStringLiteral("bomb.jpg"))));
  pictures << scratch->filePath(QStringLiteral("bomb.jpg"));
  const Child batch = runChild(QStringList{"-q", "-j", "4", "--max-memory", "200M", "-m", "mono"} + pictures, scratch->path());
  QVERIFY2(!batch.hung, "the batch never ended");
  QVERIFY2(exitedWith(batch, 1), batch.err.constData());
  QCOMPARE(batch.err.count('\n'), 1);
  QVERIFY2(batch.err.contains("bomb.jpg: too large for the memory available"), batch.err.constData());
  for (int k = 0; k < 3; ++k)
    QVERIFY(readAll(scratch->filePath(QStringLiteral("mono%1.html").arg(k))).startsWith("<HTML>"));
#ifndef KAMOJIRA_SANITIZED
  // One 144 MB picture at a time and the program: three at once would pass 450 MB.
  QVERIFY2(batch.peakKiB < 330 * 1024, qPrintable(QString::number(batch.peakKiB) + " KiB at the peak"));
#endif
}

// --max-memory's sizes: K, M and G are powers of 1024 in either case, with
// or without B or iB after them, plain bytes without; fractions too. Each
// spelling of an amount holds the run to that amount, as the refusal of a
// picture larger than it says; anything else is a usage error.
void TestCli::memorySizesInEverySpelling_data() {
  QTest::addColumn<QString>("size");
  QTest::addColumn<int>("mebibytes");  // 0: refused as no size
  const struct {
    int mebibytes;
    QStringList spellings;
  } amounts[] = {
      {100, {"100M", "100m", "100MiB", "100mib", "100MB", "102400K", "102400kb", "104857600", "0.09765625G", " 100M "}},
      {1024, {"1G", "1g", "1GiB", "1GB", "1024M", "1048576K", "1073741824", "1.0g"}},
      {1536, {"1.5G", "1536M", "1572864KiB"}},
      {1, {"1M", "1024K", "1048576"}},
      {0, {"", "M", "G", "1T", "100X", "0K", "-5M", "1e400", "nan", "inf", "1,5G", "0x10M", "5 MiB B"}},
  };
  for (const auto& a : amounts)
    for (const QString& s : a.spellings) QTest::addRow("\"%s\"", qPrintable(s)) << s << a.mebibytes;
}

void TestCli::memorySizesInEverySpelling() {
  QFETCH(QString, size);
  QFETCH(int, mebibytes);
  const QString bomb = dataPath(QStringLiteral("big/jpeg-arith-32767x32767.jpg"));  // 4096 MiB to decode
  const Run run = runConverter({"-q", "--max-memory", size, "-o", scratch->filePath(QStringLiteral("b.html")), bomb});
  if (mebibytes == 0) {
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("kamojira-convert: bad memory size: " + size.toUtf8() + "\n"), run.err.constData());
    return;
  }
  QCOMPARE(run.exitCode, 1);
  const QRegularExpressionMatch refused = kNoMemoryLine.match(QString::fromLocal8Bit(run.err.trimmed()));
  QVERIFY2(refused.hasMatch(), run.err.constData());
  QCOMPARE(refused.captured(2), QStringLiteral("4096"));
  const QString wrong = availableAsHeld(refused.captured(3).toInt(), mebibytes);
  QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// A progressive JPEG read as a stream holds the coefficients of the whole
// picture (2000 x 1500, 4:2:0: 9 MB): they come out of the budget.
void TestCli::progressiveJpegInTheBudget() {
  const QString picture = scratch->filePath(QStringLiteral("progressive.jpg"));
  QFile f(picture);
  const QByteArray jpeg = made::MakeJpeg({2000, 1500, 3, 2, 2, 0, true});
  QVERIFY(f.open(QIODevice::WriteOnly) && f.write(jpeg) == jpeg.size());
  f.close();
  const QString page = scratch->filePath(QStringLiteral("progressive.html"));
  const Run tight = runConverter({"-q", "--max-memory", "6M", "-o", page, picture});
  QCOMPARE(tight.exitCode, 1);
  const QRegularExpressionMatch refused = kNoMemoryLine.match(QString::fromLocal8Bit(tight.err.trimmed()));
  QVERIFY2(refused.hasMatch(), tight.err.constData());
  QCOMPARE(refused.captured(2), QStringLiteral("9"));
  const QString wrong = availableAsHeld(refused.captured(3).toInt(), 6);
  QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
  const Run enough = runConverter({"-q", "--max-memory", "12M", "-o", page, picture});
  QCOMPARE(enough.err, QByteArray());
  QCOMPARE(enough.exitCode, 0);
}

// A large PNG is read as a stream of rows: the converter keeps the rows and
// columns its grid samples, a few MiB, where the picture takes 96 MB decoded.
void TestCli::largePictureStreamed() {
#ifdef KAMOJIRA_SANITIZED
  QSKIP("the sanitizers' shadow memory would hide the figure");
#endif
  QImage image(6000, 4000, QImage::Format_RGB32);
  image.fill(qRgb(30, 120, 200));
  const QString png = scratch->filePath(QStringLiteral("large.png"));
  QVERIFY(image.save(png));
  image = QImage();
  const Child run = runChild({"-q", "-m", "color", "-w", "100", png}, scratch->path());
  QVERIFY2(exitedWith(run, 0), run.err.constData());
  QVERIFY(readAll(scratch->filePath(QStringLiteral("large.html"))).startsWith("<HTML>"));
  qInfo("%ld KiB at the peak", run.peakKiB);
  QVERIFY2(run.peakKiB < 64 * 1024, qPrintable(QString::number(run.peakKiB) + " KiB at the peak"));
}

// The same under a real cgroup limit, where the machine lets the test make one:
// the picture that does not fit is refused, the process is not killed.
void TestCli::memoryBudgetInACgroup() {
  const TestCgroup cgroup(TestCgroup::Memory, 300 * 1024 * 1024);
  if (cgroup.Procs().isEmpty()) QSKIP("no cgroup of the test's own here (not root, or no memory controller)");
  const QString big = bigMonoPicture(scratch->filePath(QStringLiteral("big.bmp")), 12000);  // 576 MB decoded
  const QString small = scratch->filePath(QStringLiteral("small.png"));
  QVERIFY(QImage(64, 48, QImage::Format_RGB32).save(small));
  ChildSetup setup;
  setup.cgroupProcs = cgroup.Procs();
  const Child run = runChild({"-q", big, small}, scratch->path(), setup);
  QVERIFY2(!run.hung, "the converter never ended");
  QVERIFY2(WIFEXITED(run.status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(run.status))));
  QCOMPARE(WEXITSTATUS(run.status), 1);
  QVERIFY2(run.err.contains("big.bmp: too large for the memory available"), run.err.constData());
  QVERIFY(readAll(scratch->filePath(QStringLiteral("small.html"))).startsWith("<HTML>"));
}

// Small files of pictures whose decoding takes more than their headers show
// (every coefficient of a JPEG of several scans, the PNG inside an icon, an
// MNG's image): each gets its one line in a batch held to 200 MB, the others
// are written, nothing is killed; in a real cgroup too.
void TestCli::largePicturesOfSmallFiles() {
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(scratch->filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qWarning("cannot write %s", qPrintable(name));
    return f.fileName();
  };
  const QByteArray png = made::ZeroPng(32767, 32767);
  const QStringList large = {write(QStringLiteral("scans.jpg"), made::ZeroJpeg(16384, 16384, 3, false)),
                             write(QStringLiteral("progressive.jpg"), made::ZeroJpeg(16384, 16384, 3, true, true)),
                             write(QStringLiteral("in-ico.ico"), made::IcoHolding(png)),
                             write(QStringLiteral("in-icns.icns"), made::IcnsHolding(png)),
                             write(QStringLiteral("image.mng"), made::MngHolding(png, 16, 16))};
  const QString small = writePicture(QStringLiteral("small.png"), 64, 48, Qt::darkCyan, "PNG");
  const QStringList pictures = large + QStringList{small};
  const auto check = [&](const Child& run, int budget) {
    QVERIFY2(!run.hung, "the batch never ended");
    QVERIFY2(WIFEXITED(run.status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(run.status))));
    QCOMPARE(WEXITSTATUS(run.status), 1);
    const QList<QByteArray> lines = run.err.trimmed().split('\n');
    QCOMPARE(lines.size(), large.size());
    for (const QString& picture : large) {
      const QByteArray name = QFile::encodeName(picture);
      const auto said = std::find_if(lines.begin(), lines.end(), [&](const QByteArray& l) { return l.contains(name + ":"); });
      QVERIFY2(said != lines.end(), run.err.constData());
      const QRegularExpressionMatch m = kNoMemoryLine.match(QString::fromLocal8Bit(*said));
      QVERIFY2(m.hasMatch(), said->constData());
      QVERIFY2(m.captured(2).toLongLong() >= 1500, said->constData());  // 1.5 to 4.1 GiB
      if (budget >= 0) {
        const QString wrong = availableAsHeld(m.captured(3).toInt(), budget);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
      }
    }
    QVERIFY(readAll(scratch->filePath(QStringLiteral("small.html"))).startsWith("<HTML>"));
  };
  const Child held = runChild(QStringList{"-q", "-j", "2", "--max-memory", "200M", "-m", "mono"} + pictures, scratch->path());
  check(held, 200);
#ifndef KAMOJIRA_SANITIZED
  QVERIFY2(held.peakKiB < 150 * 1024, qPrintable(QString::number(held.peakKiB) + " KiB at the peak"));
#endif

  // The window's check is the same: each is refused with the load's message.
  base::SetMemoryCeiling(200 * base::kMiB);
  const struct Lifted {
    ~Lifted() { base::SetMemoryCeiling(0); }
  } lifted;
  bool peaksMeasured = true;
  for (const QString& picture : large) {
    messages.clear();
    const peak_memory::Step step;
    form->Text1.setText(picture);
    form->Command3.click();
    const long grown = step.GrownKiB();
    QCOMPARE(messages, QStringList{QStringLiteral("ファイルから画像を読込めませんでした。")});
    QVERIFY(!form->Picture2.HasPicture());
    peaksMeasured = peaksMeasured && grown >= 0;
#ifndef KAMOJIRA_SANITIZED
    if (grown >= 0) QVERIFY2(grown < 64 * 1024, qPrintable(QString::number(grown) + " KiB more at the peak"));
#endif
  }

  const QString unmeasured = peaksMeasured ? QString() : QStringLiteral("; ") + QLatin1String(peak_memory::kNotMeasured);
  const TestCgroup cgroup(TestCgroup::Memory, 300 * 1024 * 1024);
  if (cgroup.Procs().isEmpty())
    QSKIP(qPrintable(QStringLiteral("no cgroup of the test's own here (not root, or no memory controller)") + unmeasured));
  QFile::remove(scratch->filePath(QStringLiteral("small.html")));
  ChildSetup setup;
  setup.cgroupProcs = cgroup.Procs();
  check(runChild(QStringList{"-q", "-j", "2", "-m", "mono"} + pictures, scratch->path(), setup), -1);
  if (!peaksMeasured) QSKIP(peak_memory::kNotMeasured);
}

// Standard input is read only as far as it can be a picture that fits: zeros
// are no picture after their first bytes, however many follow.
void TestCli::standardInputIsBounded() {
  Child zerosRun;
  const qint64 zeros = offerInput({"-q", "-"}, QByteArray(1 << 20, '\0'), qint64(256) << 20, scratch->path(), {}, zerosRun);
  QVERIFY2(zeros >= 0 && zeros < (qint64(16) << 20), qPrintable(QStringLiteral("%1 bytes taken").arg(zeros)));
  QVERIFY(exitedWith(zerosRun, 1));
  QCOMPARE(zerosRun.err, QByteArray("kamojira-convert: (standard input): not a picture\n"));

  // The start of the input tells, without waiting for more: 64 KiB of zeros
  // from a writer that then holds the pipe open, as a stalled producer does.
  {
    int pipeIn[2];
    QVERIFY(::pipe2(pipeIn, O_CLOEXEC) == 0);
    const QByteArray errPath = QFile::encodeName(scratch->filePath(QStringLiteral(".stalled-err")));
    const int errFile = ::open(errPath.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ChildSetup setup;
    setup.in = pipeIn[0];
    const pid_t pid = startConverter({"-q", "-"}, setup, errFile);  // closes our copy of the read end
    const QByteArray start(64 * 1024, '\0');
    qint64 sent = 0;
    while (sent < start.size()) {
      const ssize_t n = ::write(pipeIn[1], start.constData() + sent, size_t(start.size() - sent));
      if (n <= 0) break;
      sent += n;
    }
    Child stalled;
    waitFor(pid, stalled, 10);  // the pipe still open
    ::close(pipeIn[1]);
    ::close(errFile);
    QVERIFY2(!stalled.hung, "the converter waited for more than the start of its input");
    QVERIFY(exitedWith(stalled, 1));
    QCOMPARE(readAll(QString::fromLocal8Bit(errPath)), QByteArray("kamojira-convert: (standard input): not a picture\n"));
  }

  // A picture larger than the memory allowed is not read to its end: of a
  // 12 MB BMP, about the 4 MiB allowed.
  const QByteArray bmp = redBmp(2000);
  Child bmpRun;
  const qint64 taken = offerInput({"-q", "--max-memory", "4M", "-"}, bmp, bmp.size(), scratch->path(), {}, bmpRun);
  QVERIFY2(taken >= 0 && taken < (qint64(8) << 20), qPrintable(QStringLiteral("%1 of %2 bytes taken").arg(taken).arg(bmp.size())));
  QVERIFY(exitedWith(bmpRun, 1));
  QVERIFY2(bmpRun.err.startsWith("kamojira-convert: (standard input): too large for the memory available"),
           bmpRun.err.constData());
}

// A picture's start, then zeros without end from a writer that goes on as
// long as it is read: standard input is read up to the memory's limit and no
// further, in memory that holds no more than the bytes read, or up to the
// first byte that cannot be part of the picture, up to what a picture of its
// header's size can take, or to the picture's own end, which needs no more
// input; what was read is judged as a file of those bytes would be. One line
// or a page, and the process lives. Under --max-memory and in a real cgroup.
void TestCli::standardInputWithinItsLimit_data() {
  QTest::addColumn<QByteArray>("start");
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<double>("cgroupBytes");  // 0: none
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QByteArray>("said");     // how its line begins after the picture's name; empty: no line
  QTest::addColumn<qint64>("mostTaken");    // of the input, in bytes
  QTest::addColumn<qint64>("mostKiB");      // the converter's peak at most, 0: not measured
  QTest::addColumn<QByteArray>("endless");  // what follows the start without end; empty: zeros
  QByteArray bmp = redBmp(2);
  const qint32 side = 16384;  // 1 GiB of pixels
  std::memcpy(bmp.data() + 18, &side, 4);
  std::memcpy(bmp.data() + 22, &side, 4);
  const QByteArray hugeBmp = bmp.left(54);
  const QByteArray png = made::MakePng({183, 131}), jpeg = made::MakeJpeg({203, 157});
  const qint64 mib = 1 << 20;
  const QByteArray memory = "too large for the memory available: more than ";
  QTest::newRow("a huge BMP's header, --max-memory 300M") << hugeBmp << QStringList{"--max-memory", "300M"} << 0.0
                                                          << 1 << memory << (qint64(2) << 30) << qint64(364 * 1024) << QByteArray();
  QTest::newRow("a huge BMP's header, a cgroup of 400 MiB") << hugeBmp << QStringList{} << 400.0 * 1024 * 1024 << 1
                                                            << memory << (qint64(2) << 30) << qint64(0) << QByteArray();
  const QStringList held{"--max-memory", "1G"};  // were the bound gone, no more than that
  QTest::newRow("a PNG's header: the next chunk cannot be one")
      << png.left(33) << held << 0.0 << 1 << QByteArray("damaged picture") << 8 * mib << qint64(96 * 1024) << QByteArray();
  QTest::newRow("a JPEG's segments before its frame, then stray bytes")
      << jpeg.left(jpeg.indexOf("\xFF\xC0")) << held << 0.0 << 1 << QByteArray("damaged picture") << 32 * mib
      << qint64(96 * 1024) << QByteArray();
  QTest::newRow("a JPEG cut inside its scan: more data than its frame can take")
      << jpeg.left(jpeg.indexOf("\xFF\xDA") + 100) << held << 0.0 << 1 << QByteArray("damaged picture") << 32 * mib
      << qint64(96 * 1024) << QByteArray();
  QTest::newRow("a whole BMP: its page, from what its size can take")
      << readAll(dataPath(QStringLiteral("picture-8x6.bmp"))) << held << 0.0 << 0 << QByteArray() << 32 * mib
      << qint64(96 * 1024) << QByteArray();
  QTest::newRow("a whole PNG: its page, at its end") << png << held << 0.0 << 0 << QByteArray() << 8 * mib << qint64(96 * 1024) << QByteArray();
  QTest::newRow("a whole JPEG: its page, at its end") << jpeg << held << 0.0 << 0 << QByteArray() << 8 * mib << qint64(96 * 1024) << QByteArray();
  // Inside a scan, bytes that are no data to the decoder but stand in it:
  // stuffed bytes, restart markers, fill bytes before a marker; none ends it.
  const QByteArray scan = jpeg.left(jpeg.indexOf("\xFF\xDA") + 14);
  const auto repeated = [](const char* bytes, int length) {
    const QByteArray unit(bytes, length);
    QByteArray block;
    while (block.size() < (1 << 20)) block += unit;
    return block;
  };
  QTest::newRow("a JPEG's scan of stuffed bytes without end")
      << scan << held << 0.0 << 1 << QByteArray("damaged picture") << 32 * mib << qint64(96 * 1024) << repeated("\xFF\x00", 2);
  QTest::newRow("a JPEG's scan of restart markers without end")
      << scan << held << 0.0 << 1 << QByteArray("damaged picture") << 32 * mib << qint64(96 * 1024)
      << repeated("\xFF\xD0\xFF\xD1\xFF\xD2\xFF\xD3\xFF\xD4\xFF\xD5\xFF\xD6\xFF\xD7", 16);
  QTest::newRow("a JPEG's scan, then fill bytes without end")
      << scan << held << 0.0 << 1 << QByteArray("damaged picture") << 32 * mib << qint64(96 * 1024) << repeated("\xFF", 1);
  QTest::newRow("a JPEG's segments before its frame, then fill bytes without end")
      << jpeg.left(jpeg.indexOf("\xFF\xC0")) << held << 0.0 << 1 << QByteArray("damaged picture") << 32 * mib
      << qint64(96 * 1024) << repeated("\xFF", 1);
}

void TestCli::standardInputWithinItsLimit() {
  QFETCH(QByteArray, start);
  QFETCH(QStringList, options);
  QFETCH(double, cgroupBytes);
  QFETCH(int, exitCode);
  QFETCH(QByteArray, said);
  QFETCH(qint64, mostTaken);
  QFETCH(qint64, mostKiB);
  QFETCH(QByteArray, endless);
  const TestCgroup cgroup(TestCgroup::Memory, cgroupBytes);
  ChildSetup setup;
  if (cgroupBytes > 0) {
    if (cgroup.Procs().isEmpty()) QSKIP("no cgroup of the test's own here (not root, or no memory controller)");
    setup.cgroupProcs = cgroup.Procs();
  }
  const QString page = scratch->filePath(QStringLiteral("page.html"));
  Child run;
  const qint64 offered = offerInput(QStringList{"-q", "-o", page} + options + QStringList{"-"},
                                    endless.isEmpty() ? QByteArray(1 << 20, '\0') : endless, qint64(4) << 30,
                                    scratch->path(), setup, run, start);
  QVERIFY2(!run.hung, "the converter never ended");
  QVERIFY2(WIFEXITED(run.status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(run.status))));
  QCOMPARE(WEXITSTATUS(run.status), exitCode);
  if (said.isEmpty()) {
    QCOMPARE(run.err, QByteArray());
    QVERIFY(readAll(page).startsWith("<HTML>"));
  } else {
    QVERIFY2(run.err.startsWith("kamojira-convert: (standard input): " + said), run.err.constData());
    QCOMPARE(run.err.count('\n'), 1);
  }
  QVERIFY2(offered < mostTaken, qPrintable(QStringLiteral("%1 bytes taken").arg(offered)));
#ifndef KAMOJIRA_SANITIZED
  // The limit and the program; a buffer that doubled held twice the limit.
  if (mostKiB > 0) QVERIFY2(run.peakKiB <= mostKiB, qPrintable(QString::number(run.peakKiB) + " KiB at the peak"));
#else
  Q_UNUSED(mostKiB);
#endif
}

// The bytes of a picture read from standard input are memory the pictures
// take: under --max-memory 20M, a 12 MB BMP that decodes to 16 MB does not fit.
void TestCli::standardInputCountsInTheLimit() {
  const QByteArray bmp = redBmp(2000);
  Child run;
  offerInput({"-q", "--max-memory", "20M", "-"}, bmp, bmp.size(), scratch->path(), {}, run);
  QVERIFY(exitedWith(run, 1));
  QVERIFY2(run.err.startsWith("kamojira-convert: (standard input): too large for the memory available"), run.err.constData());
  // With room for both, the page is written.
  Child roomy;
  offerInput({"-q", "--max-memory", "40M", "-"}, bmp, bmp.size(), scratch->path(), {}, roomy);
  QVERIFY2(exitedWith(roomy, 0), roomy.err.constData());
}

// Started with standard input closed (<&-): it says so, rather than what
// another descriptor that took its number would say.
void TestCli::closedStandardInput() {
  ChildSetup setup;
  setup.inputClosed = true;
  const Child run = runChild({"-q", "-"}, scratch->path(), setup);
  QVERIFY(exitedWith(run, 1));
  QCOMPARE(run.err, QByteArray("kamojira-convert: (standard input): standard input is closed\n"));
}

// Started with any of its standard streams closed, the converter still
// reads a picture and writes its page into the file -o names, in every
// format, whichever descriptors the picture and the page then take: the
// page is the bytes of the same run with every stream open.
void TestCli::closedStandardStreams_data() {
  QTest::addColumn<int>("closed");  // bit 0 standard input, bit 1 output, bit 2 error
  QTest::addColumn<QString>("format");
  for (int closed = 1; closed < 8; ++closed)
    for (const char* format : {"page", "svg", "png", "ansi"})
      QTest::addRow("%s%s%s closed, %s", closed & 1 ? "in " : "", closed & 2 ? "out " : "", closed & 4 ? "err " : "", format)
          << closed << QString::fromLatin1(format);
}

void TestCli::closedStandardStreams() {
  QFETCH(int, closed);
  QFETCH(QString, format);
  const QString picture = scratch->filePath(QStringLiteral("p.png"));
  QVERIFY(QFile::copy(dataPath(QStringLiteral("red-blue-16x8.png")), picture));
  const QString page = scratch->filePath(QStringLiteral("page.out"));
  ChildSetup setup;
  setup.inputClosed = closed & 1;
  setup.outputClosed = closed & 2;
  setup.errorClosed = closed & 4;
  const Child run = runChild({"-f", format, "-w", "12", "-o", page, picture}, scratch->path(), setup);
  QVERIFY2(exitedWith(run, 0), run.err.constData());
  const Run open = runConverter({"-q", "-f", format, "-w", "12", "-o", "-", picture});
  QCOMPARE(open.exitCode, 0);
  QCOMPARE(readAll(page), open.out);
  QCOMPARE(run.err, QByteArray());
}

// The workers started for a batch take at most half of the memory
// available: as many as asked for while they fit, each worker's bytes counted
// against half, on each side of each whole number of them; none when there
// is no memory at all, and all asked for when a worker costs nothing.
void TestCli::workersWithinHalfTheMemory() {
  for (const double worker : {1.0, 1.5, 1000.0, 8.0 * 1024 * 1024, 72.0 * 1024 * 1024})
    for (const size_t wanted : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(7), size_t(64)})
      for (size_t n = 0; n <= wanted + 2; ++n)
        for (const double available : {2 * double(n) * worker, std::nextafter(2 * double(n) * worker, 0.0),
                                       2 * double(n) * worker + worker}) {
          size_t fit = 0;  // the most that fit in half, found by counting
          while (fit < wanted && 2 * double(fit + 1) * worker <= available) ++fit;
          QVERIFY2(cli::WorkersThatFit(wanted, available, worker) == fit,
                   qPrintable(QStringLiteral("%1 wanted, %2 bytes available, %3 a worker: %4, expected %5")
                                  .arg(wanted).arg(available, 0, 'f', 1).arg(worker).arg(cli::WorkersThatFit(wanted, available, worker)).arg(fit)));
        }
  QCOMPARE(cli::WorkersThatFit(4, -1e9, 1000), size_t(0));
  QCOMPARE(cli::WorkersThatFit(4, 0, 0), size_t(4));
}

// Workers that do not fit, or cannot be made: fewer run, every page is
// written, nothing is said. Under ulimit -v each thread reserves its stack
// and an allocator arena; a cgroup's pids.max stops new threads.
void TestCli::workersThatDoNotFit_data() {
  QTest::addColumn<qint64>("addressSpaceKiB");  // 0: no limit
  QTest::addColumn<int>("tasks");               // pids.max, 0: no cgroup
  QTest::addColumn<QStringList>("options");
  QTest::newRow("ulimit -v 800000") << qint64(800000) << 0 << QStringList();
  QTest::newRow("ulimit -v 300000") << qint64(300000) << 0 << QStringList();
  QTest::newRow("pids.max 3") << qint64(0) << 3 << QStringList();
  QTest::newRow("pids.max 1: no thread beside the first") << qint64(0) << 1 << QStringList();
  QTest::newRow("--max-memory 3M: one worker") << qint64(0) << 0 << QStringList{"--max-memory", "3M"};
}

void TestCli::workersThatDoNotFit() {
  QFETCH(qint64, addressSpaceKiB);
  QFETCH(int, tasks);
  QFETCH(QStringList, options);
#ifdef KAMOJIRA_SANITIZED
  if (addressSpaceKiB > 0) QSKIP("the sanitizers' shadow memory takes terabytes of address space");
#endif
#ifdef KAMOJIRA_SANITIZED
  if (tasks > 0) ++tasks;  // LeakSanitizer's own thread, at the end
#endif
  const TestCgroup cgroup(TestCgroup::Tasks, tasks);
  ChildSetup setup;
  setup.addressSpace = rlim_t(addressSpaceKiB) * 1024;
  if (tasks > 0) {
    if (cgroup.Procs().isEmpty()) QSKIP("no cgroup of the test's own here (not root, or no pids controller)");
    setup.cgroupProcs = cgroup.Procs();
  }
  QStringList pictures;
  for (int k = 0; k < 40; ++k) {
    pictures << scratch->filePath(QStringLiteral("tiny%1.png").arg(k));
    QVERIFY(QImage(4, 3, QImage::Format_RGB32).save(pictures.last()));
  }
  const Child run = runChild(QStringList{"-q", "-j", "16"} + options + pictures, scratch->path(), setup);
  QVERIFY2(!run.hung, "the converter never ended");
  QVERIFY2(WIFEXITED(run.status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(run.status))));
  QCOMPARE(run.err, QByteArray());
  QCOMPARE(WEXITSTATUS(run.status), 0);
  for (const QString& picture : pictures)
    QVERIFY(readAll(picture.chopped(4) + QStringLiteral(".html")).startsWith("<HTML>"));
}

// More room never converts fewer pictures: under ulimit -v, from the least
// limit at which the pictures are converted, every larger one converts them
// too, however many threads it leaves room for beside them (each takes its
// stack, which a picture refused beside them has back once they have ended).
// Pictures of about 100 MiB decoded, small files of one bit a pixel.
void TestCli::moreRoomNeverFewerPictures_data() {
  QTest::addColumn<int>("pictures");
  QTest::newRow("one picture") << 1;
  QTest::newRow("two pictures, -j 8") << 2;
}

void TestCli::moreRoomNeverFewerPictures() {
  QFETCH(int, pictures);
#ifdef KAMOJIRA_SANITIZED
  QSKIP("the sanitizers' shadow memory takes terabytes of address space");
#endif
  QStringList arguments{"-q", "-j", "8", "-m", "mono", "-w", "100", "--output-dir", scratch->filePath(QStringLiteral("pages"))};
  for (int k = 0; k < pictures; ++k)
    arguments << bigMonoPicture(scratch->filePath(QStringLiteral("large%1.bmp").arg(k)), 5000);
  const auto converts = [&](qint64 kib) {
    ChildSetup setup;
    setup.addressSpace = rlim_t(kib) * 1024;
    const Child run = runChild(arguments, scratch->path(), setup);
    return !run.hung && exitedWith(run, 0) ? QString() : QString::fromLocal8Bit(run.err.trimmed());
  };
  // The least limit that converts them, to 4 MiB.
  qint64 refused = 64 * 1024, enough = 4 * 1024 * 1024;
  QVERIFY2(converts(enough).isEmpty(), "not even 4 GiB of address space converts the pictures");
  while (enough - refused > 4 * 1024) {
    const qint64 middle = (refused + enough) / 2;
    (converts(middle).isEmpty() ? enough : refused) = middle;
  }
  // And every limit above it, as far as two threads' stacks and arenas would reach.
  for (qint64 more = 0; more <= 192 * 1024; more += 8 * 1024) {
    const QString said = converts(enough + more);
    QVERIFY2(said.isEmpty(), qPrintable(QStringLiteral("ulimit -v %1 (%2 KiB above the least that converts): %3")
                                            .arg(enough + more)
                                            .arg(more)
                                            .arg(said)));
  }
}

// A name is taken as the bytes given, and shown on one line.
// The converter finds its libraries in the system's folders alone: a run
// path (an empty entry of one is the current folder) would have it look for
// them first wherever it is started.
void TestCli::librariesFromTheSystemAlone() {
  const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
  if (readelf.isEmpty()) QSKIP("readelf is not installed");
  QProcess dump;
  dump.start(readelf, {QStringLiteral("-d"), tree_paths::Path(KAMOJIRA_CONVERT)});
  QVERIFY(finishesInTime(dump, 10, "readelf"));
  const QByteArray dynamic = dump.readAllStandardOutput();
  QVERIFY(dynamic.contains("(NEEDED)"));
  QVERIFY2(!dynamic.contains("(RUNPATH)") && !dynamic.contains("(RPATH)"), dynamic.constData());
}

// A page's name at the longest a file system takes (NAME_MAX, 255 bytes) is
// written, whether the page goes through a file with no name or a hidden one
// beside it (on file systems without O_TMPFILE), and one byte more is refused
// as too long with nothing left behind; in characters of one, two and three
// bytes, for names of each format's length.
void TestCli::namesAtTheirLengthLimit_data() {
  QTest::addColumn<QByteArray>("stem");    // the picture's name less its last dot (a PNG named "stem.")
  QTest::addColumn<QString>("format");
  QTest::addColumn<QByteArray>("page");    // the output's name
  QTest::addColumn<bool>("named");
  for (const QByteArray& character : {QByteArray("a"), QByteArray("\xC3\xA9"), QByteArray("\xE6\xBC\xA2")})
    for (const auto& [format, extension] : {std::pair{"page", ".html"}, std::pair{"web", ".web.html"}, std::pair{"svg", ".svg"}})
      for (const int length : {255, 256})
        for (const bool named : {false, true}) {
          QByteArray stem;
          while (stem.size() + character.size() + qstrlen(extension) <= size_t(length)) stem += character;
          while (stem.size() + qstrlen(extension) < size_t(length)) stem += 'x';
          QTest::addRow("%d bytes, %d-byte characters, %s%s", length, int(character.size()), format,
                        named ? ", a hidden file first" : "")
              << stem << QString::fromLatin1(format) << stem + extension << named;
        }
}

void TestCli::namesAtTheirLengthLimit() {
  QFETCH(QByteArray, stem);
  QFETCH(QString, format);
  QFETCH(QByteArray, page);
  QFETCH(bool, named);
  QTemporaryDir dir;
  // A dot of its own: the page's name is cut at the last dot of the path,
  // which without it could lie in the folder's name.
  const QString picture = dir.path() + u'/' + base::FileNameFromBytes(stem + '.');
  QVERIFY(QFile::copy(dataPath(QStringLiteral("red-blue-16x8.png")), picture));
  const QString output = dir.path() + u'/' + base::FileNameFromBytes(page);
  const Run run = runConverter({"-q", "-f", format, "-w", "5", picture}, {}, kFileSizeCap, named);
  QStringList made = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  made.removeOne(base::FileNameFromBytes(stem + '.'));
  if (page.size() <= NAME_MAX) {
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(made, QStringList{base::FileNameFromBytes(page)});
    QCOMPARE(readAll(output), runConverter({"-q", "-f", format, "-w", "5", "-o", "-", picture}).out);
  } else {
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(QString::fromLocal8Bit(run.err), "kamojira-convert: " + base::PrintableFileName(picture) +
                                                  ": cannot create the page " + base::PrintableFileName(output) +
                                                  ": file name too long\n");
    QCOMPARE(made, QStringList());
  }
}

void TestCli::namesAsGiven() {
  const QByteArray folder = QFile::encodeName(scratch->path());
  const QByteArray latin1 = folder + "/lat\xE9.png";
  // Names that are not UTF-8 go by their bytes, which the scratch folder's own removal cannot.
  const auto removed = qScopeGuard([&] {
    ::unlink(latin1.constData());
    ::unlink((folder + "/lat\xE9.html").constData());
  });
  QVERIFY(WritePngNamed(latin1, 8, 6));
  const Child run = runChild({QStringLiteral("-q"), base::FileNameFromBytes(latin1)}, scratch->path());
  QVERIFY2(exitedWith(run, 0), run.err.constData());
  struct stat st {};
  QCOMPARE(::stat((folder + "/lat\xE9.html").constData(), &st), 0);

  const QString missing = scratch->filePath(QStringLiteral("two\nlines\x1B[2J.png"));
  const Run shown = runConverter({"-q", missing});
  QCOMPARE(shown.exitCode, 1);
  QCOMPARE(shown.err, "kamojira-convert: " + folder + "/two\\nlines\\x1B[2J.png: no such file\n");
  // A folder given as a picture is one.
  const Run folderRun = runConverter({"-q", scratch->path()});
  QCOMPARE(folderRun.err, "kamojira-convert: " + folder + ": is a folder\n");
  // A picture that cannot be opened says why.
  const QString loop = scratch->filePath(QStringLiteral("loop.png"));
  QVERIFY(QFile::link(loop, loop));
  const Run looped = runConverter({"-q", loop});
  QCOMPARE(looped.exitCode, 1);
  QCOMPARE(looped.err, "kamojira-convert: " + QFile::encodeName(loop) + ": " +
                           base::SystemErrorText(ELOOP).toLocal8Bit() + '\n');
  // So does a run short of descriptors, whichever of its files it could not
  // open. Not under the sanitizers, whose checks open a pipe of their own to
  // probe memory, and take a probe that finds no descriptor left for a fault.
#ifndef KAMOJIRA_SANITIZED
  ChildSetup few;
  few.descriptors = 5;  // standard input, output and error, the converter's own for its messages, one more
  const QString picture = dataPath(QStringLiteral("picture-8x6.bmp"));
  const Child starved = runChild({"-q", "-j", "1", "-o", scratch->filePath(QStringLiteral("x.html")), picture},
                                 scratch->path(), few);
  QVERIFY(exitedWith(starved, 1));
  QVERIFY2(starved.err.startsWith("kamojira-convert: " + QFile::encodeName(picture) + ": ") &&
               starved.err.endsWith(": too many open files\n") && starved.err.count('\n') == 1,
           starved.err.constData());
#endif
}

// A reader that stops reading (| head) ends the run quietly, as it ends any
// program that writes into a closed pipe.
void TestCli::closedStandardOutput() {
  const QString picture = dataPath(QStringLiteral("picture-8x6.bmp"));
  int pipeOut[2];
  QVERIFY(::pipe2(pipeOut, O_CLOEXEC) == 0);
  const QByteArray errPath = QFile::encodeName(scratch->filePath(QStringLiteral(".err")));
  const int errFile = ::open(errPath.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ChildSetup setup;
  setup.out = pipeOut[1];
  const pid_t pid = startConverter({"-m", "color", "-w", "3000", "-o", "-", picture}, setup, errFile);
  char start[10];
  QCOMPARE(::read(pipeOut[0], start, sizeof start), ssize_t(sizeof start));
  ::close(pipeOut[0]);
  Child child;
  waitFor(pid, child, 20);
  ::close(errFile);
  QVERIFY2(!child.hung, "the converter went on writing into a closed pipe");
  QVERIFY(WIFSIGNALED(child.status));
  QCOMPARE(WTERMSIG(child.status), SIGPIPE);
  QCOMPARE(readAll(QString::fromLocal8Bit(errPath)), QByteArray());
}

// On a terminal: one progress line redrawn in place (pictures done of all, a
// share of all cells that never goes back and ends at 100 %, a rate), a
// failure on a line of its own, and one summary line at the end where the
// progress line was; with -q the failure alone.
void TestCli::progressOnATerminal() {
  QStringList pictures;
  for (int k = 0; k < 6; ++k) {
    pictures << scratch->filePath(QStringLiteral("p%1.png").arg(k));
    QVERIFY(QImage(300 + 40 * k, 200, QImage::Format_RGB32).save(pictures.last()));
  }
  pictures << scratch->filePath(QStringLiteral("missing.png"));
  for (const bool quiet : {false, true}) {
    int master = -1, slave = -1;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ChildSetup setup;
    setup.err = slave;
    const QStringList options = quiet ? QStringList{"-q"} : QStringList{};
    const QByteArray errPath = QFile::encodeName(scratch->filePath(QStringLiteral(".out")));
    const int outFile = ::open(errPath.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = startConverter(options + QStringList{"-j", "2", "-m", "color", "-w", "400"} + pictures, setup, outFile);
    QByteArray shown;
    Child child;
    for (int waited = 0;; waited += 20) {
      pollfd p{master, POLLIN, 0};
      while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, n);
      }
      if (::waitpid(pid, &child.status, WNOHANG) == pid) break;
      if (waited >= 20000) {  // the watchdog
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &child.status, 0);
        ::close(master);
        ::close(outFile);
        QFAIL("the converter on a terminal did not end within 20 s (killed)");
      }
      ::usleep(20000);
    }
    for (;;) {  // what is left after the end
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, n);
    }
    ::close(master);
    ::close(outFile);
    QVERIFY(exitedWith(child, 1));
    const QString failure = "kamojira-convert: " + pictures.last() + ": no such file";
    if (quiet) {
      QCOMPARE(QString::fromLocal8Bit(shown), failure + "\r\n");
      continue;
    }
    // What stays on the screen: the failure on a line of its own, over the
    // progress line it cleared, and the summary where the progress line was.
    const QStringList screen = onScreen(shown);
    QCOMPARE(screen.size(), 2);
    QCOMPARE(screen[0], failure);
    qint64 written = 0;  // the pages' bytes, which the summary adds up
    for (int k = 0; k < 6; ++k) written += QFileInfo(scratch->filePath(QStringLiteral("p%1.html").arg(k))).size();
    QString grouped = QString::number(written);
    for (qsizetype at = grouped.size() - 3; at > 0; at -= 3) grouped.insert(at, u',');
    QVERIFY2(QRegularExpression(QStringLiteral("^6 of 7 pages written, %1 bytes, \\d+\\.\\d s$").arg(grouped)).match(screen[1]).hasMatch(),
             qPrintable(screen[1]));
    // Every state drawn, in order: pictures done of all and the share of all
    // cells never fall, and the last says all of them.
    const QRegularExpression state(QStringLiteral("^(\\d+)/7 pictures(?:, (\\d+) %)?(?:, [\\d,]+ cells/s)?$"));
    int pictures = -1, percent = -1, states = 0;
    QString last;
    for (const QString& drawn : QString::fromLocal8Bit(shown).split(QStringLiteral("\r\x1B[K"))) {
      const QRegularExpressionMatch m = state.match(drawn);
      if (!m.hasMatch()) continue;
      // The first, drawn before anything is planned or read: nothing done, no share, no rate.
      if (!states++) QCOMPARE(drawn, QStringLiteral("0/7 pictures"));
      QVERIFY2(m.captured(1).toInt() >= pictures, qPrintable(drawn));
      pictures = m.captured(1).toInt();
      if (m.hasCaptured(2)) {
        QVERIFY2(m.captured(2).toInt() >= percent, qPrintable(drawn));
        percent = m.captured(2).toInt();
      }
      last = drawn;
    }
    QVERIFY2(states >= 2, shown.constData());
    QVERIFY2(last.startsWith(QStringLiteral("7/7 pictures, 100 %")), qPrintable(last));
  }
}

// --help-all, which --help offers, works; --output-dir makes its folder.
void TestCli::helpAndFolders() {
  const Run help = runConverter({"--help"}), all = runConverter({"--help-all"});
  QCOMPARE(help.exitCode, 0);
  QVERIFY(help.out.contains("--help-all"));
  QCOMPARE(all.exitCode, 0);
  QCOMPARE(all.out, help.out);
  const QString folder = scratch->filePath(QStringLiteral("pages/of/today"));
  const Run run = runConverter({"-q", "--output-dir", folder, dataPath(QStringLiteral("picture-8x6.bmp"))});
  QCOMPARE(run.exitCode, 0);
  QVERIFY(readAll(QDir(folder).filePath(QStringLiteral("picture-8x6.html"))).startsWith("<HTML>"));
}

QTEST_MAIN(TestCli)
#include "test_cli.moc"
