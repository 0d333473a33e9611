// The Convert button on a real window: which sizes it accepts, what it writes,
// how it reports files it cannot create or extend, and the progress bar.
#include "app/form/Form1.h"
#include "app/controls/MessageBox.h"
#include "core/base/numbers.h"
#include "core/cells/job.h"
#include "core/output/output_file.h"
#include "tests/mid_page.h"
#include "tests/named_file.h"
#include "tests/own_file_system.h"
#include "tests/device_node.h"
#include "tests/watchdog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using page::CharMode;

Q_DECLARE_METATYPE(page::CharMode)

namespace {

const QString kCannotCreate = QStringLiteral("出力ファイル名が不正かファイルに書きこみできません");
const QString kCannotWrite = QStringLiteral("ファイルに書きこみできませんでした");
const QString kTooLarge = QStringLiteral("出力サイズが大きすぎて変換できません");

const QByteArray kHead = "<HTML>\n<BODY BGCOLOR=black TEXT=white>\n<FONT SIZE=1><PRE>";
const QByteArray kFoot = "</PRE></FONT>\n</BODY>\n</HTML>\n";

QByteArray cell(const char* code, const QByteArray& glyph) {
  return QByteArray("<FONT COLOR=\"#") + code + "\">" + glyph + "</FONT>";
}

// 4 x 3 pixels, colours as Point gives them (red in the low byte).
//   0x000000 0x0080FF 0xFFFFFF 0x010203
//   0x808080 0x0000FF 0x202020 0xABCDEF
//   0x555555 0x565656 0xFF0000 0x00FF00
QImage smallPicture() {
  const uint32_t colours[3][4] = {{0x000000, 0x0080FF, 0xFFFFFF, 0x010203},
                                  {0x808080, 0x0000FF, 0x202020, 0xABCDEF},
                                  {0x555555, 0x565656, 0xFF0000, 0x00FF00}};
  QImage image(4, 3, QImage::Format_RGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint32_t p = colours[y][x];
      image.setPixel(x, y, qRgb(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF));
    }
  return image;
}

// Every pixel tells where it is: red x, green y.
QImage positionPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x, y, 0));
  return image;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
  return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every open descriptor, folders' too (their links in /proc lead to folders).
int openDescriptors() {
  return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// The rows of a page, without the header and the footer, or nothing when the
// page is not framed by them.
std::optional<QList<QByteArray>> pageRows(const QByteArray& document) {
  if (!document.startsWith(kHead) || !document.endsWith(kFoot)) return std::nullopt;
  QByteArray body = document.mid(kHead.size(), document.size() - kHead.size() - kFoot.size());
  if (body.isEmpty()) return QList<QByteArray>{};
  if (!body.endsWith('\n')) return std::nullopt;
  body.chop(1);
  return body.split('\n');
}

// Caps the size any file of this process may reach, for one scope. Writing
// past it fails with EFBIG (the signal it would raise is ignored, or left at
// its default for the page file to keep from ending the program); this works
// for root as well.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes, bool signalIgnored = true) {
    previousHandler_ = std::signal(SIGXFSZ, signalIgnored ? SIG_IGN : SIG_DFL);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
  bool ok_ = false;
};

// For one scope, the calling thread works without the capabilities that let
// root pass over permission bits (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH,
// CAP_FOWNER): a file or folder without write permission then stops root as
// it stops anyone. A process without them (an ordinary user) is unchanged.
class WithoutOverride {
 public:
  WithoutOverride() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) {
      error_ = errno;
      return;
    }
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) lowered[cap / 32].effective &= ~(1u << (cap % 32));
    if (::syscall(SYS_capset, &header_, lowered) != 0) error_ = errno;
    else lowered_ = true;
  }
  ~WithoutOverride() {
    if (lowered_) ::syscall(SYS_capset, &header_, saved_);
  }
  bool ok() const { return lowered_; }
  QByteArray error() const { return QByteArray("cannot drop the capabilities that pass over permissions: ") + std::strerror(error_); }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
  int error_ = 0;
};

// The bytes this process has written so far (all its threads, any file).
qint64 writtenBytes() {
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

// Sets or clears the variable that makes pages take the named temporary file.
class TemporaryKind {
 public:
  explicit TemporaryKind(bool named) {
    if (named) ::setenv(output::kNamedTemporaryVariable, "1", 1);
  }
  ~TemporaryKind() { ::unsetenv(output::kNamedTemporaryVariable); }
};

}  // namespace

class TestConvert : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void wholePage_data();
  void wholePage();
  void buttonClickConverts();
  void samplePositions_data();
  void samplePositions();
  void nothingVisibleForBadSize_data();
  void nothingVisibleForBadSize();
  void cannotCreateOutput_data();
  void cannotCreateOutput();
  void pageLargerThanTheDisk_data();
  void pageLargerThanTheDisk();
  void reservedBlocks();
  void neverOverwritesThePicture_data();
  void neverOverwritesThePicture();
  void replacesInPlace_data();
  void replacesInPlace();
  void linksFollowedAsTheSystemFollows_data();
  void linksFollowedAsTheSystemFollows();
  void killedMidPage_data();
  void killedMidPage();
  void saysWhereThePageWent();
  void longPageNameCutInTheMiddle();
  void replacesLongerFile();
  void progressAcrossRuns();
  void appendFails_data();
  void appendFails();
  void appendFailsDeepInThePage_data();
  void appendFailsDeepInThePage();
  void barPaintedAtMostOnceAFrame();
  void unusualSizes_data();
  void unusualSizes();

 private:
  FunctionWatch watch;  // each test function ends, or the program does
  // Puts the picture, the selection, the sizes and the mode on the window.
  // The sizes are written while the selection is empty, so that the size
  // fields' handlers leave the texts as they are.
  void setUp(const QImage& picture, const QRectF& selection, const QString& width, const QString& height,
             CharMode mode = CharMode::Monochrome, const QString& custom = QStringLiteral("@"));
  void convert() {
    form->Command4.setEnabled(true);
    form->Command4.click();
  }
  // A normal 4 x 3 run over smallPicture, which must write its page.
  void verifyNormalRunWorks();

  std::unique_ptr<Form1> form;
  std::unique_ptr<QTemporaryDir> dir;
  QString output;
  QStringList messages;
  QList<bool> barShownDuringMessage;
  bool utf8Locale = false;  // the custom text's bytes are UTF-8
};

void TestConvert::initTestCase() {
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if ((utf8Locale = std::setlocale(LC_CTYPE, name) != nullptr)) break;
}

void TestConvert::init() {
  watch.Start();
  dir = std::make_unique<QTemporaryDir>();
  QVERIFY(dir->isValid());
  output = dir->filePath(QStringLiteral("page.html"));
  messages.clear();
  barShownDuringMessage.clear();
  form = std::make_unique<Form1>();
  MessageBox::SetPresenter([this](QWidget*, const QString& text) {
    messages << text;
    barShownDuringMessage << form->ProgressBar1.Visible();
  });
}

void TestConvert::cleanup() {
  MessageBox::SetPresenter({});
  form.reset();
  dir.reset();
  watch.Stop();
}

void TestConvert::setUp(const QImage& picture, const QRectF& selection, const QString& width, const QString& height,
                        CharMode mode, const QString& custom) {
  form->KeepAspect = 0;
  form->Picture2.setPicture(picture);
  form->Shape1.setWidth(0);
  form->Text3.setText(width);
  form->Text4.setText(height);
  form->Shape1.setLeft(float(selection.left()));
  form->Shape1.setTop(float(selection.top()));
  form->Shape1.setWidth(float(selection.width()));
  form->Shape1.setHeight(float(selection.height()));
  form->Text5.setText(custom);
  form->Text2.setText(output);
  OptionButton& option = mode == CharMode::Monochrome ? form->Option1
                         : mode == CharMode::Color    ? form->Option2
                                                      : form->Option3;
  option.setValue(OptionButton::True);
  QCOMPARE(form->Text3.Text(), width);
  QCOMPARE(form->Text4.Text(), height);
}

void TestConvert::verifyNormalRunWorks() {
  messages.clear();
  setUp(smallPicture(), QRectF(0, 0, 4, 3), QStringLiteral("4"), QStringLiteral("3"));
  convert();
  QCOMPARE(messages, QStringList());
  QCOMPARE(readAll(output), kHead + " /@ \n/:.#\n:|::\n" + kFoot);
  QVERIFY(!form->ProgressBar1.Visible());
}

void TestConvert::wholePage_data() {
  QTest::addColumn<QImage>("picture");
  QTest::addColumn<CharMode>("mode");
  QTest::addColumn<QString>("custom");
  QTest::addColumn<QRectF>("selection");
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::addColumn<QByteArray>("page");

  QTest::newRow("monochrome, every pixel")
      << smallPicture() << CharMode::Monochrome << "@" << QRectF(0, 0, 4, 3) << "4" << "3"
      << kHead + " /@ \n/:.#\n:|::\n" + kFoot;
  QTest::newRow("monochrome, corners")
      << smallPicture() << CharMode::Monochrome << "@" << QRectF(0, 0, 4, 3) << "2" << "2" << kHead + "  \n::\n" + kFoot;
  QTest::newRow("colour, inner selection")
      << smallPicture() << CharMode::Color << "@" << QRectF(1, 1, 3, 2) << "3" << "2"
      << kHead + cell("FF0000", ":") + cell("202020", ".") + cell("EFCDAB", "#") + "\n" + cell("565656", "|") +
             cell("0000FF", ":") + cell("00FF00", ":") + "\n" + kFoot;
  QTest::newRow("any char, reaching left of the picture")
      << smallPicture() << CharMode::ColorAnyChar << "漢<" << QRectF(-2, 0, 4, 3) << "2" << "2"
      << kHead + cell("FFFFFF", "\xE6\xBC\xA2<") + cell("FF8000", "\xE6\xBC\xA2<") + "\n" +
             cell("FFFFFF", "\xE6\xBC\xA2<") + cell("565656", "\xE6\xBC\xA2<") + "\n" + kFoot;
  QTest::newRow("any char, empty text")
      << smallPicture() << CharMode::ColorAnyChar << "" << QRectF(2, 0, 2, 1) << "2" << "1"
      << kHead + cell("FFFFFF", "") + cell("030201", "") + "\n" + kFoot;
  QTest::newRow("monochrome, reaching below the picture")
      << smallPicture() << CharMode::Monochrome << "@" << QRectF(1, 1, 1, 4) << "1" << "2" << kHead + ":\n0\n" + kFoot;
  QTest::newRow("colour, no picture loaded")
      << QImage() << CharMode::Color << "@" << QRectF(0, 0, 4, 3) << "2" << "1"
      << kHead + cell("FFFFFF", "0") + cell("FFFFFF", "0") + "\n" + kFoot;
}

// The page on disk, and nothing else in the window changed but the progress bar.
void TestConvert::wholePage() {
  QFETCH(CharMode, mode);
  QFETCH(QString, custom);
  QFETCH(QRectF, selection);
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(QByteArray, page);

  QFETCH(QImage, picture);
  if (!utf8Locale && custom.toLatin1() != custom.toUtf8()) QSKIP("no UTF-8 locale for the custom text");
  setUp(picture, selection, width, height, mode, custom);
  convert();

  QCOMPARE(messages, QStringList());
  QCOMPARE(readAll(output), page);
  QVERIFY(!form->ProgressBar1.Visible());
  const float cells = float(width.toDouble() * height.toDouble());
  QCOMPARE(form->ProgressBar1.Max(), cells);
  QCOMPARE(form->ProgressBar1.Value(), cells);
  QVERIFY(form->Command4.Enabled());
  QCOMPARE(form->Text3.Text(), width);
  QCOMPARE(form->Text4.Text(), height);
  QCOMPARE(form->Text5.Text(), custom);
  QCOMPARE(form->Text2.Text(), output);
  QCOMPARE(QRectF(form->Shape1.Left(), form->Shape1.Top(), form->Shape1.Width(), form->Shape1.Height()), selection);
  QCOMPARE(form->SelectedCharMode(), mode);
}

// A user's click on the shown window runs the same conversion.
void TestConvert::buttonClickConverts() {
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  setUp(smallPicture(), QRectF(0, 0, 4, 3), QStringLiteral("4"), QStringLiteral("3"));
  form->Command4.setEnabled(true);
  QTest::mouseClick(form->Command4.widget(), Qt::LeftButton);
  QCOMPARE(messages, QStringList());
  QCOMPARE(readAll(output), kHead + " /@ \n/:.#\n:|::\n" + kFoot);
  QVERIFY(!form->ProgressBar1.Visible());
}

void TestConvert::samplePositions_data() {
  QTest::addColumn<QRectF>("selection");
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::addColumn<QList<QList<QPoint>>>("samples");

  using Row = QList<QPoint>;
  QTest::newRow("2 x 2 over 10 x 10")
      << QRectF(0, 0, 10, 10) << "2" << "2" << QList<Row>{{{0, 0}, {9, 0}}, {{0, 9}, {9, 9}}};
  QTest::newRow("3 x 3 over 10 x 10 at (20, 1)")
      << QRectF(20, 1, 10, 10) << "3" << "3"
      << QList<Row>{{{20, 1}, {24, 1}, {29, 1}}, {{20, 5}, {24, 5}, {29, 5}}, {{20, 10}, {24, 10}, {29, 10}}};
  Row twelve;
  for (int x : {0, 9, 18, 26, 36, 45, 53, 63, 72, 81, 90, 99}) twelve << QPoint(x, 0);
  QTest::newRow("12 over 100") << QRectF(0, 0, 100, 1) << "12" << "1" << QList<Row>{twelve};
  QTest::newRow("4 over 2") << QRectF(5, 2, 2, 1) << "4" << "1"
                            << QList<Row>{{{5, 2}, {5, 2}, {5, 2}, {6, 2}}};
  QTest::newRow("between pixels") << QRectF(0.5, 1.75, 10, 2) << "2" << "2"
                                  << QList<Row>{{{0, 1}, {9, 1}}, {{0, 2}, {9, 2}}};
  QTest::newRow("one column is the first column")
      << QRectF(3, 4, 10, 5) << "1" << "3" << QList<Row>{{{3, 4}}, {{3, 6}}, {{3, 8}}};
  QTest::newRow("one row is the first row")
      << QRectF(3, 4, 10, 5) << "3" << "1" << QList<Row>{{{3, 4}, {7, 4}, {12, 4}}};
  QTest::newRow("one cell") << QRectF(3, 4, 10, 5) << "1" << "1" << QList<Row>{{{3, 4}}};
}

// Where each cell is sampled, read back from the colour codes of a picture
// whose pixels carry their own position.
void TestConvert::samplePositions() {
  QFETCH(QRectF, selection);
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(QList<QList<QPoint>>, samples);

  setUp(positionPicture(120, 20), selection, width, height, CharMode::Color);
  convert();
  QCOMPARE(messages, QStringList());
  const auto rows = pageRows(readAll(output));
  QVERIFY(rows);
  QList<QList<QPoint>> actual;
  static const QRegularExpression code(QStringLiteral("#([0-9A-F]{2})([0-9A-F]{2})00\""));
  for (const QByteArray& row : *rows) {
    QList<QPoint> points;
    for (const auto& m : code.globalMatch(QString::fromLatin1(row)))
      points << QPoint(m.captured(1).toInt(nullptr, 16), m.captured(2).toInt(nullptr, 16));
    actual << points;
  }
  QCOMPARE(actual, samples);
}

void TestConvert::nothingVisibleForBadSize_data() {
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");

  const char* bad[] = {"", "abc", "0", "-1", "-0.5", "1e", ".", "-", "0e5"};
  for (const char* t : bad) {
    QTest::addRow("width \"%s\"", t) << QString::fromLatin1(t) << "3";
    QTest::addRow("height \"%s\"", t) << "4" << QString::fromLatin1(t);
  }
  QTest::newRow("both bad") << "x" << "0";
}

// Sizes Convert does not take: no message, no file created or emptied, the
// progress bar as it was.
void TestConvert::nothingVisibleForBadSize() {
  QFETCH(QString, width);
  QFETCH(QString, height);

  form->ProgressBar1.setMax(7);
  form->ProgressBar1.setValue(3);
  setUp(smallPicture(), QRectF(0, 0, 4, 3), width, height);
  convert();
  QVERIFY(!QFile::exists(output));

  QVERIFY(writeFile(output, "earlier page"));
  convert();
  QCOMPARE(readAll(output), QByteArray("earlier page"));

  QCOMPARE(messages, QStringList());
  QVERIFY(!form->ProgressBar1.Visible());
  QCOMPARE(form->ProgressBar1.Max(), 7.0f);
  QCOMPARE(form->ProgressBar1.Value(), 3.0f);
}

void TestConvert::cannotCreateOutput_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("missing folder") << "missing folder";
  QTest::newRow("existing folder") << "existing folder";
  QTest::newRow("empty path") << "empty path";
  QTest::newRow("read-only file") << "read-only file";
  QTest::newRow("read-only folder") << "read-only folder";
  QTest::newRow("read-only file system") << "read-only file system";
  QTest::newRow("a file under /proc") << "proc";
  QTest::newRow("FIFO with no reader") << "fifo";
  QTest::newRow("a socket") << "socket";
  QTest::newRow("a character device, the null device's numbers") << "null device";
  QTest::newRow("a character device, the full device's numbers") << "full device";
  QTest::newRow("link to nowhere") << "dangling link";
}

// Targets that cannot take a page: the message at once (a FIFO does not hold
// the window), the progress bar untouched, nothing changed on disk. Every
// special file is the test's own, in its folder. A read-only file or folder
// stops root only when root works without the capabilities that pass over
// permission bits, as it does here; a read-only file system stops everyone.
void TestConvert::cannotCreateOutput() {
  QFETCH(QString, kind);
  if (kind == "read-only file system")
    ON_OWN_FILE_SYSTEM(dir->filePath(QStringLiteral("fs")),
                       QStringLiteral("mkdir \"$1\" && mount -t tmpfs -o size=64k tmpfs \"$1\" && printf kept > \"$1/page.html\" "
                                      "&& mount -o remount,bind,ro \"$1\""));

  QString folder = dir->path(), path, sealed;
  const auto unseal = qScopeGuard([&] {  // so that the folder can be removed
    if (!sealed.isEmpty()) QFile::setPermissions(sealed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  });
  if (kind == "missing folder") {
    path = dir->filePath(QStringLiteral("missing/page.html"));
  } else if (kind == "existing folder") {
    path = dir->filePath(QStringLiteral("folder"));
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder")));
  } else if (kind == "read-only file") {
    path = output;
    QVERIFY(writeFile(path, "kept"));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
  } else if (kind == "read-only folder") {
    path = dir->filePath(QStringLiteral("sealed/page.html"));
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("sealed")));
    QVERIFY(writeFile(path, "kept"));
    QVERIFY(QFile::setPermissions(dir->filePath(QStringLiteral("sealed")), QFile::ReadOwner | QFile::ExeOwner));
    sealed = dir->filePath(QStringLiteral("sealed"));
  } else if (kind == "read-only file system") {
    folder = ownFileSystem();
    path = folder + QStringLiteral("/page.html");
  } else if (kind == "proc") {
    path = QStringLiteral("/proc/self/comm");
  } else if (kind == "fifo") {
    path = output;
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
  } else if (kind == "socket") {
    path = output;
    const std::optional<bool> bound = BindSocketNamed(QFile::encodeName(path));
    if (!bound) QSKIP("the temporary folder's path is too long for a socket");
    QVERIFY(*bound);
  } else if (kind.endsWith("device")) {
    // The numbers of the null and the full device, on a node of the test's own:
    // whatever reached it would go nowhere, and nothing of the system's is at stake.
    path = output;
    const QString why = MakeDeviceNode(path, kind == "null device" ? kNullDevice : kFullDevice);
    if (!why.isEmpty()) QSKIP(qPrintable(why));
  } else if (kind == "dangling link") {
    path = output;
    QVERIFY(QFile::link(dir->filePath(QStringLiteral("nowhere/page.html")), path));
  }
  const auto listing = [&] { return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System); };
  const QStringList entries = listing();
  struct stat before {};
  const bool special = ::lstat(QFile::encodeName(path).constData(), &before) == 0 && !S_ISREG(before.st_mode);

  form->ProgressBar1.setMax(7);
  form->ProgressBar1.setValue(3);
  setUp(smallPicture(), QRectF(0, 0, 4, 3), QStringLiteral("4"), QStringLiteral("3"));
  form->Text2.setText(path);
  {
    const WithoutOverride plain;
    QVERIFY2(plain.ok(), plain.error().constData());
    // Were the target opened, a FIFO would hold the window until a reader came:
    // the watchdog comes as one (both ends), and the row fails.
    int held = -1;
    Watchdog watchdog("Convert to a " + kind.toUtf8(), 5, [&] {
      if (kind == "fifo") held = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    });
    convert();
    watchdog.stop();
    if (held >= 0) ::close(held);
    QVERIFY2(!watchdog.fired(), watchdog.message().constData());
  }

  QCOMPARE(messages, QStringList{kCannotCreate});
  QCOMPARE(barShownDuringMessage, QList<bool>{false});
  QVERIFY(!form->ProgressBar1.Visible());
  QCOMPARE(form->ProgressBar1.Max(), 7.0f);
  QCOMPARE(form->ProgressBar1.Value(), 3.0f);
  QCOMPARE(listing(), entries);
  if (kind == "missing folder") QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("missing"))));
  if (kind == "existing folder") QVERIFY(QFileInfo(path).isDir());
  if (kind.startsWith("read-only")) {
    QCOMPARE(readAll(path), QByteArray("kept"));
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.html"});
  }
  if (special) {  // the very same file, of the same kind
    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
  }
}

void TestConvert::pageLargerThanTheDisk_data() {
  QTest::addColumn<int>("beyond");  // bytes beyond the free space
  QTest::newRow("one byte more than the free space") << 1;
  QTest::newRow("the free space exactly") << 0;
}

// A page larger than the free space of its file system is refused before
// anything is written: the old page stays, no temporary file is left; a page
// of exactly the free space is written. The file system is a small one of
// the test's own.
void TestConvert::pageLargerThanTheDisk() {
  ON_OWN_FILE_SYSTEM(dir->filePath(QStringLiteral("fs")),
                     QStringLiteral("mkdir \"$1\" && mount -t tmpfs -o size=1m,mode=0755 tmpfs \"$1\""));
  QFETCH(int, beyond);
  output = ownFileSystem() + QStringLiteral("/page.html");
  QVERIFY(writeFile(output, "earlier page"));
  struct statvfs fs {};
  QCOMPARE(::statvfs(QFile::encodeName(ownFileSystem()).constData(), &fs), 0);
  QCOMPARE(fs.f_bfree, fs.f_bavail);  // no blocks kept for root
  const qint64 room = qint64(fs.f_frsize) * qint64(fs.f_bavail);
  QVERIFY2(room < 2 * 1024 * 1024, qPrintable(QString::number(room)));
  // A monochrome page of one row: the header, a cell a column, the row's end and the footer.
  const qint64 columns = room + beyond - kHead.size() - 1 - kFoot.size();

  form->ProgressBar1.setMax(7);
  form->ProgressBar1.setValue(3);
  setUp(smallPicture(), QRectF(0, 0, 4, 3), QString::number(columns), QStringLiteral("1"), CharMode::Monochrome);
  const qint64 writtenBefore = writtenBytes();
  {
    const FileSizeLimit cap{rlim_t(room + 1)};  // were the check broken, the writes end there
    QVERIFY(cap.ok());
    convert();
  }
  const qint64 written = writtenBytes() - writtenBefore;
  if (beyond > 0) {
    QCOMPARE(messages, QStringList{kTooLarge});
    QCOMPARE(barShownDuringMessage, QList<bool>{false});
    QVERIFY2(written < 64 * 1024, qPrintable(QStringLiteral("%1 bytes written before the refusal").arg(written)));
    QCOMPARE(readAll(output), QByteArray("earlier page"));
    QCOMPARE(form->ProgressBar1.Max(), 7.0f);
  } else {
    QCOMPARE(messages, QStringList());
    QCOMPARE(QFileInfo(output).size(), room);
  }
  QCOMPARE(QDir(ownFileSystem()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.html"});
  QVERIFY(QFile::remove(output));
  verifyNormalRunWorks();
}

// On a file system that keeps blocks for root (ext2 with half its blocks
// kept), a page that fits only in root's share: whether it fits for the one
// who writes is found by writing a probe file of the page's size, not taken
// from the figures. Where it fits the page is written; where it does not it
// is refused before anything is written.
void TestConvert::reservedBlocks() {
  if (ownFileSystem().isEmpty() && ::geteuid() != 0) QSKIP("a file system with reserved blocks needs a loop device (root)");
  // An unprivileged user must reach the folder too.
  QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                                 QFile::ExeOther));
  ON_OWN_FILE_SYSTEM(dir->filePath(QStringLiteral("fs")),
                     QStringLiteral("mkdir \"$1\" && mkfs.ext2 -q -F -b 1024 -m 50 \"$1.img\" 8192 >/dev/null "
                                    "&& mount -o loop \"$1.img\" \"$1\" && mkdir -m 0777 \"$1/pages\""));
  const QString pages = ownFileSystem() + QStringLiteral("/pages");
  output = pages + QStringLiteral("/page.html");
  struct statvfs fs {};
  QCOMPARE(::statvfs(QFile::encodeName(pages).constData(), &fs), 0);
  QVERIFY2(fs.f_bfree > fs.f_bavail + 2048, "the file system keeps too few blocks for root");
  const qint64 bytes = qint64(fs.f_frsize) * qint64((fs.f_bfree + fs.f_bavail) / 2);
  const qint64 columns = bytes - kHead.size() - 1 - kFoot.size();

  // Whether this many bytes fit, asked of the file system itself.
  const auto fits = [&] {
    const QByteArray probe = QFile::encodeName(pages + QStringLiteral("/probe"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const QByteArray block(64 * 1024, 'x');
    qint64 left = bytes;
    while (left > 0) {
      const ssize_t n = ::write(fd, block.constData(), size_t(std::min<qint64>(left, block.size())));
      if (n <= 0) break;
      left -= n;
    }
    const bool whole = ::close(fd) == 0 && left == 0;
    ::unlink(probe.constData());
    return whole;
  };
  const auto run = [&](const char* who) {
    messages.clear();
    barShownDuringMessage.clear();
    QVERIFY(writeFile(output, "earlier page"));
    const bool room = fits();
    setUp(smallPicture(), QRectF(0, 0, 4, 3), QString::number(columns), QStringLiteral("1"), CharMode::Monochrome);
    const qint64 writtenBefore = writtenBytes();
    convert();
    const qint64 written = writtenBytes() - writtenBefore;
    if (room) {
      QVERIFY2(messages.isEmpty(), qPrintable(QStringLiteral("%1: %2 (the page fits)").arg(QLatin1String(who), messages.join(u' '))));
      QCOMPARE(QFileInfo(output).size(), bytes);
    } else {
      QVERIFY2(messages == QStringList{kTooLarge},
               qPrintable(QStringLiteral("%1: %2 (the page does not fit)").arg(QLatin1String(who), messages.join(u' '))));
      QVERIFY2(written < 64 * 1024, qPrintable(QStringLiteral("%1: %2 bytes written before the refusal").arg(QLatin1String(who)).arg(written)));
      QCOMPARE(readAll(output), QByteArray("earlier page"));
    }
    QCOMPARE(QDir(pages).entryList(QDir::Files | QDir::Hidden), QStringList{"page.html"});
    QVERIFY(QFile::remove(output));
  };

  run("root");
  if (QTest::currentTestFailed()) return;
  // Anyone else: an unprivileged effective user, who has no claim on the kept blocks.
  const uid_t unprivileged = 65534;
  QCOMPARE(::seteuid(unprivileged), 0);
  const auto back = qScopeGuard([] { (void)::seteuid(0); });
  // As that user: access() would answer for the real user, root.
  if (::faccessat(AT_FDCWD, QFile::encodeName(pages).constData(), W_OK | X_OK, AT_EACCESS) != 0)
    QSKIP("an unprivileged user cannot reach the test's folder (its temporary folder's parents are closed)");
  run("an ordinary user");
}

void TestConvert::replacesInPlace_data() {
  QTest::addColumn<bool>("named");  // the named temporary file of file systems without O_TMPFILE
  QTest::newRow("a temporary file with no name") << false;
  QTest::newRow("the named temporary file") << true;
}

// The new page takes the old one's place and keeps its permissions (and, for
// root, its owner); a new page gets 0666 less the umask; a link at the target
// stays a link, and the file it leads to gets the page.
void TestConvert::replacesInPlace() {
  QFETCH(bool, named);
  const TemporaryKind kind(named);
  const mode_t savedMask = ::umask(027);
  setUp(smallPicture(), QRectF(0, 0, 4, 3), QStringLiteral("2"), QStringLiteral("2"));
  convert();
  ::umask(savedMask);
  const QByteArray page = kHead + "  \n::\n" + kFoot;
  QCOMPARE(readAll(output), page);
  QCOMPARE(QFileInfo(output).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                        QFile::ReadUser | QFile::WriteUser);

  QVERIFY(writeFile(output, "earlier page"));
  QVERIFY(QFile::setPermissions(output, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                            QFile::ReadOther));
  convert();
  QCOMPARE(readAll(output), page);
  QCOMPARE(QFileInfo(output).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                        QFile::WriteUser | QFile::ReadOther);
  if (::geteuid() == 0) {
    QVERIFY(writeFile(output, "earlier page"));
    QCOMPARE(::chown(QFile::encodeName(output).constData(), 65534, 65533), 0);
    convert();
    QCOMPARE(readAll(output), page);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(output).constData(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(65534));
    QCOMPARE(st.st_gid, gid_t(65533));
  }

  const QString real = dir->filePath(QStringLiteral("real.html")), link = dir->filePath(QStringLiteral("link.html"));
  QVERIFY(writeFile(real, "earlier page"));
  QVERIFY(QFile::link(real, link));
  form->Text2.setText(link);
  convert();
  QCOMPARE(messages, QStringList());
  QVERIFY(QFileInfo(link).isSymLink());
  QCOMPARE(readAll(real), page);
  QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
           QStringList({"link.html", "page.html", "real.html"}));

  // A chain of links, each relative to its own folder, followed to its end;
  // every folder opened on the way is closed again.
  QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("hops")));
  QVERIFY(QFile::link(QStringLiteral("../link.html"), dir->filePath(QStringLiteral("hops/one.html"))));
  QVERIFY(QFile::link(QStringLiteral("hops/one.html"), dir->filePath(QStringLiteral("two.html"))));
  QVERIFY(writeFile(real, "earlier page"));
  form->Text2.setText(dir->filePath(QStringLiteral("two.html")));
  const int descriptors = openDescriptors();
  for (int k = 0; k < 3; ++k) convert();
  QCOMPARE(messages, QStringList());
  QCOMPARE(readAll(real), page);
  QCOMPARE(openDescriptors(), descriptors);
}

// A path the user names may lead through a symbolic link where the system
// itself would follow it: not a link in a sticky folder open to all that
// neither the one who writes nor the folder's owner owns (the kernel's
// protected_symlinks rule, however the kernel is set). Links owned by
// another need root to make.
void TestConvert::linksFollowedAsTheSystemFollows_data() {
  QTest::addColumn<int>("folderMode");
  QTest::addColumn<bool>("folderOthers");  // the folder owned by another user than the test's
  QTest::addColumn<bool>("linkOthers");
  QTest::addColumn<bool>("followed");
  QTest::newRow("your own link in a sticky folder open to all") << 01777 << false << false << true;
  QTest::newRow("another's link in a sticky folder open to all") << 01777 << false << true << false;
  QTest::newRow("the folder owner's link in a sticky folder open to all") << 01777 << true << true << true;
  QTest::newRow("another's link in a sticky folder closed to others") << 01775 << false << true << true;
  QTest::newRow("another's link in a folder open to all, not sticky") << 0777 << false << true << true;
}

void TestConvert::linksFollowedAsTheSystemFollows() {
  QFETCH(int, folderMode);
  QFETCH(bool, folderOthers);
  QFETCH(bool, linkOthers);
  QFETCH(bool, followed);
  if ((folderOthers || linkOthers) && ::geteuid() != 0)
    QSKIP("needs a link or folder owned by another user, which only root can give away");
  const uid_t another = 65534;
  const QString shared = dir->filePath(QStringLiteral("shared")), real = dir->filePath(QStringLiteral("real.html"));
  QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("shared")));
  QCOMPARE(::chmod(QFile::encodeName(shared).constData(), mode_t(folderMode)), 0);
  if (folderOthers) QCOMPARE(::chown(QFile::encodeName(shared).constData(), another, another), 0);
  QVERIFY(writeFile(real, "earlier page"));
  const QString link = shared + QStringLiteral("/link.html");
  QVERIFY(QFile::link(QStringLiteral("../real.html"), link));
  if (linkOthers) QCOMPARE(::lchown(QFile::encodeName(link).constData(), another, another), 0);

  setUp(smallPicture(), QRectF(0, 0, 4, 3), QStringLiteral("2"), QStringLiteral("2"));
  form->Text2.setText(link);
  convert();
  QCOMPARE(messages, followed ? QStringList() : QStringList{kCannotCreate});
  QVERIFY(QFileInfo(link).isSymLink());
  QCOMPARE(readAll(real), followed ? kHead + "  \n::\n" + kFoot : QByteArray("earlier page"));
  QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
           QStringList{"link.html"});
}

void TestConvert::killedMidPage_data() {
  QTest::addColumn<int>("signal");
  QTest::addColumn<bool>("named");  // the named temporary file of file systems without O_TMPFILE
  QTest::newRow("TERM, the named temporary file") << int(SIGTERM) << true;
  QTest::newRow("INT, the named temporary file") << int(SIGINT) << true;
  QTest::newRow("HUP, the named temporary file") << int(SIGHUP) << true;
  QTest::newRow("KILL, a file with no name") << int(SIGKILL) << false;
}

// The window ended by a signal in the middle of a large page leaves nothing
// in the folder and the old page whole. The window is the test program's
// own, in a child without QtTest's signal handler (the window program has
// none), which converts until the signal comes.
void TestConvert::killedMidPage() {
  QFETCH(int, signal);
  QFETCH(bool, named);
  const char* const untilKilled = "KAMOJIRA_TEST_CONVERT_UNTIL_KILLED";
  const int columns = 1000, rows = 1000;  // 30 MB
  if (qEnvironmentVariableIsSet(untilKilled)) {
    output = qEnvironmentVariable(untilKilled) + QStringLiteral("/page.html");
    setUp(positionPicture(100, 100), QRectF(0, 0, 100, 100), QString::number(columns), QString::number(rows), CharMode::Color);
    convert();
    QFAIL("the page was complete before the signal came");
  }

  const QString pages = dir->filePath(QStringLiteral("pages")), childTemporary = dir->filePath(QStringLiteral("tmp"));
  QVERIFY(QDir().mkpath(pages) && QDir().mkpath(childTemporary));
  if (!named) {
    const int probe = ::open(QFile::encodeName(pages).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) QSKIP("the temporary folder's file system makes no file with no name (O_TMPFILE)");
    ::close(probe);
  }
  const QString page = pages + QStringLiteral("/page.html");
  std::optional<OpenFile> caught;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    QVERIFY(writeFile(page, "earlier page"));
    const QStringList before = QDir(pages).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("-nocrashhandler"), QStringLiteral("killedMidPage:") + QString::fromLatin1(QTest::currentDataTag())});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(untilKilled), pages);
    env.insert(QStringLiteral("TMPDIR"), childTemporary);  // its own scratch folder stays in ours
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (named) env.insert(QString::fromLatin1(output::kNamedTemporaryVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([] {
      EndWithTheTest();
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{64 << 20, 64 << 20};  // were the page unbounded, the writes end there
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    child.start();
    QVERIFY2(child.waitForStarted(5000), qPrintable(child.errorString()));
    const MidPage run = signalMidPage(child, pages, QString(), qint64(rows) * (columns * 30 + 1), signal,
                                      "the window converting in a child of the test program");
    if (!run.ended) return;
    if (!run.caught) continue;
    caught = run.caught;
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.exitCode(), signal);
    QCOMPARE(QDir(pages).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
    QCOMPARE(readAll(page), QByteArray("earlier page"));
  }
  QVERIFY2(caught, "the window was never caught in the middle of its page");
  if (named) QVERIFY2(QFileInfo(caught->path).fileName().startsWith(QStringLiteral(".page.html.")), qPrintable(caught->path));
  else QVERIFY2(caught->path.endsWith(QStringLiteral(" (deleted)")), qPrintable(caught->path));
}

void TestConvert::neverOverwritesThePicture_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("the picture's own path") << "same text";
  QTest::newRow("through ./") << "dot";
  QTest::newRow("through a symbolic link") << "symbolic link";
  QTest::newRow("through a hard link") << "hard link";
  QTest::newRow("a picture named .html: the proposal is itself") << "html";
}

// The page is never written over the picture it is made from, whatever name
// leads to that file; the window's own proposal included.
void TestConvert::neverOverwritesThePicture() {
  QFETCH(QString, how);
  QImage image(20, 10, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString picture = dir->filePath(how == "html" ? QStringLiteral("cat.html") : QStringLiteral("cat.png"));
  QVERIFY(image.save(picture, "PNG"));
  const QByteArray bytes = readAll(picture);

  form->Text1.setText(picture);
  form->LoadSourceImage();
  QCOMPARE(messages, QStringList());
  QVERIFY(form->Command4.Enabled());
  const QString previous = QDir::currentPath();
  if (how == "same text") {
    form->Text2.setText(picture);
  } else if (how == "dot") {
    QVERIFY(QDir::setCurrent(dir->path()));
    form->Text2.setText(QStringLiteral("./cat.png"));
  } else if (how == "symbolic link") {
    QVERIFY(QFile::link(picture, dir->filePath(QStringLiteral("link.html"))));
    form->Text2.setText(dir->filePath(QStringLiteral("link.html")));
  } else if (how == "hard link") {
    QCOMPARE(::link(QFile::encodeName(picture).constData(), QFile::encodeName(dir->filePath("hard.html")).constData()), 0);
    form->Text2.setText(dir->filePath(QStringLiteral("hard.html")));
  } else {
    QCOMPARE(form->Text2.Text(), picture);
  }
  const QStringList entries = QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
  form->Command4.click();
  QDir::setCurrent(previous);

  QCOMPARE(messages, QStringList{kCannotCreate});
  QCOMPARE(readAll(picture), bytes);
  QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), entries);
  if (how == "symbolic link") QVERIFY(QFileInfo(dir->filePath(QStringLiteral("link.html"))).isSymLink());

  // Any other name is a page like any other.
  messages.clear();
  form->Text2.setText(dir->filePath(QStringLiteral("cat-page.html")));
  form->Command4.click();
  QCOMPARE(messages, QStringList());
  QVERIFY(pageRows(readAll(dir->filePath(QStringLiteral("cat-page.html")))));
}

// Receives the URLs the window asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

// Panel 2 says which page was written and how large it is; a double click
// on it opens the page, or says that it cannot; a failed run or a new
// picture empties it. Panel 1 is left as it was.
void TestConvert::saysWhereThePageWent() {
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });

  form->StatusBar1.Panels(1).setText(QStringLiteral("左上点 (0, 0)  ﾃﾞﾙﾀ 4 x 3"));
  setUp(positionPicture(120, 20), QRectF(0, 0, 120, 20), QStringLiteral("1000"), QStringLiteral("9"), CharMode::Color);
  convert();
  QCOMPARE(messages, QStringList());
  const qint64 size = QFileInfo(output).size();
  QCOMPARE(size, qint64(kHead.size() + 9 * (1000 * 30 + 1) + kFoot.size()));
  QCOMPARE(form->StatusBar1.Panels(2).Text(), QStringLiteral("出力しました: page.html (270,096 バイト)"));
  QCOMPARE(form->StatusBar1.Panels(2).ToolTipText(), output + QStringLiteral("\nダブルクリックでブラウザで開きます"));
  QCOMPARE(form->StatusBar1.Panels(1).Text(), QStringLiteral("左上点 (0, 0)  ﾃﾞﾙﾀ 4 x 3"));

  QWidget* panel2 = form->StatusBar1.Panels(2).label();
  QTest::mouseDClick(panel2, Qt::LeftButton);
  QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(output)});
  QTest::mouseDClick(form->StatusBar1.Panels(1).label(), Qt::LeftButton);
  QCOMPARE(catcher.opened.size(), 1);
  QCOMPARE(messages, QStringList());
  // Without a browser to open it in, the window says so.
  QList<QUrl> tried;
  form->OpenUrl = [&](const QUrl& url) {
    tried << url;
    return false;
  };
  QTest::mouseDClick(panel2, Qt::LeftButton);
  form->OpenUrl = nullptr;
  QCOMPARE(tried, QList<QUrl>{QUrl::fromLocalFile(output)});
  QCOMPARE(messages, QStringList{QStringLiteral("ページをブラウザで開けませんでした: ") + output});
  messages.clear();

  form->Text2.setText(dir->filePath(QStringLiteral("missing/page.html")));
  convert();
  QCOMPARE(messages, QStringList{kCannotCreate});
  QCOMPARE(form->StatusBar1.Panels(2).Text(), QString());
  QCOMPARE(form->StatusBar1.Panels(2).ToolTipText(), QString());
  QCOMPARE(panel2->toolTip(), QString());
  QTest::mouseDClick(panel2, Qt::LeftButton);
  QCOMPARE(catcher.opened.size(), 1);

  form->Text2.setText(output);
  convert();
  QVERIFY(!form->StatusBar1.Panels(2).Text().isEmpty());
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QString next = dir->filePath(QStringLiteral("next.png"));
  QVERIFY(image.save(next));
  form->Text1.setText(next);
  form->LoadSourceImage();
  QCOMPARE(form->StatusBar1.Panels(2).Text(), QString());
  QCOMPARE(form->StatusBar1.Panels(2).ToolTipText(), QString());
}

// At the window's first size, a page with a long name: panel 2 keeps both
// ends of its word and cuts the middle, inside the bar; panel 1 stays whole.
// The tooltip shows the full path as it is, "<" and all.
void TestConvert::longPageNameCutInTheMiddle() {
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  QCOMPARE(form->size(), QSize(Form1::kClientWidth, Form1::kClientHeight));
  const QString selection = QStringLiteral("左上点 (0, 0)  ﾃﾞﾙﾀ 120 x 20");
  form->StatusBar1.Panels(1).setText(selection);
  output = dir->filePath(QStringLiteral("a page <b>named at such length that no status bar holds it whole.html"));
  setUp(positionPicture(120, 20), QRectF(0, 0, 120, 20), QStringLiteral("10"), QStringLiteral("2"));
  convert();
  QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
  QCoreApplication::processEvents();  // the bar's layout

  const StatusBar::Panel& panel = form->StatusBar1.Panels(2);
  const QString shown = panel.ShownText();
  // How much of each end the bar holds depends on the faces' widths; the
  // start and the end are the message's, with some of the name on each side.
  const QString lead = QStringLiteral("出力しました: ");
  const QString tail = QStringLiteral(" (") + numbers::GroupedDigits(QFileInfo(output).size()) + QStringLiteral(" バイト)");
  const QString whole = lead + QFileInfo(output).fileName() + tail;
  QCOMPARE(shown.count(u'…'), 1);
  const QString before = shown.section(u'…', 0, 0), after = shown.section(u'…', 1);
  QVERIFY2(whole.startsWith(before) && before.size() > lead.size(), qPrintable(shown));
  QVERIFY2(whole.endsWith(after) && after.size() > tail.size(), qPrintable(shown));
  QWidget* bar = form->StatusBar1.widget();
  QVERIFY(panel.label()->geometry().right() < bar->width());
  QVERIFY(panel.label()->fontMetrics().horizontalAdvance(shown) <= panel.label()->contentsRect().width());
  // As drawn: ink across the shown text's width, within its glyphs' bearings.
  const QImage drawn = panel.label()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb ground = drawn.pixel(drawn.width() - 1, drawn.height() / 2);
  int firstInk = -1, lastInk = -1;
  for (int x = 0; x < drawn.width(); ++x)
    for (int y = 0; y < drawn.height(); ++y)
      if (drawn.pixel(x, y) != ground) {
        if (firstInk < 0) firstInk = x;
        lastInk = x;
        break;
      }
  const int advance = panel.label()->fontMetrics().horizontalAdvance(shown);
  QVERIFY2(firstInk >= 0 && std::abs((lastInk - firstInk + 1) - advance) <= 4,
           qPrintable(QStringLiteral("ink from %1 to %2, the text %3 wide").arg(firstInk).arg(lastInk).arg(advance)));
  QLabel* first = form->StatusBar1.Panels(1).label();
  QCOMPARE(form->StatusBar1.Panels(1).ShownText(), selection);
  QVERIFY(first->width() >= first->sizeHint().width());

  QCOMPARE(panel.ToolTipText(), output + QStringLiteral("\nダブルクリックでブラウザで開きます"));
  QTextDocument tip;
  tip.setHtml(panel.label()->toolTip());
  QCOMPARE(tip.toPlainText(), panel.ToolTipText());
}

void TestConvert::replacesLongerFile() {
  QVERIFY(writeFile(output, QByteArray(5000, 'x') + "\r\n"));
  setUp(smallPicture(), QRectF(0, 0, 4, 3), QStringLiteral("2"), QStringLiteral("2"));
  convert();
  QCOMPARE(messages, QStringList());
  QCOMPARE(readAll(output), kHead + "  \n::\n" + kFoot);
}

// Max and Value are W x H after a run; a smaller second run sets Max below the
// Value the first one left.
void TestConvert::progressAcrossRuns() {
  setUp(smallPicture(), QRectF(0, 0, 4, 3), QStringLiteral("40"), QStringLiteral("30"));
  convert();
  QCOMPARE(form->ProgressBar1.Max(), 1200.0f);
  QCOMPARE(form->ProgressBar1.Value(), 1200.0f);
  QVERIFY(!form->ProgressBar1.Visible());

  setUp(smallPicture(), QRectF(0, 0, 4, 3), QStringLiteral("2"), QStringLiteral("3"));
  convert();
  QCOMPARE(messages, QStringList());
  QCOMPARE(form->ProgressBar1.Max(), 6.0f);
  QCOMPARE(form->ProgressBar1.Value(), 6.0f);
  QCOMPARE(form->ProgressBar1.bar()->value(), form->ProgressBar1.bar()->maximum());  // drawn full
  QVERIFY(!form->ProgressBar1.Visible());
  QCOMPARE(readAll(output), kHead + "  \n/#\n::\n" + kFoot);
}

void TestConvert::appendFails_data() {
  QTest::addColumn<int>("failingAppend");  // 0 .. 3 the rows, 4 the footer
  QTest::addColumn<bool>("partWritten");   // the failing write got some bytes out first
  QTest::addColumn<bool>("named");         // the named temporary file of file systems without O_TMPFILE
  QTest::addColumn<bool>("signalIgnored");  // SIGXFSZ ignored by the test, or left at its default

  for (const bool named : {false, true}) {
    const char* temporary = named ? "named temporary file" : "no name";
    for (int k = 0; k <= 4; ++k) {
      const QByteArray what = k == 4 ? QByteArray("footer") : "row " + QByteArray::number(k);
      QTest::addRow("%s, part written, %s", what.constData(), temporary) << k << true << named << true;
      QTest::addRow("%s, nothing written, %s", what.constData(), temporary) << k << false << named << true;
    }
    QTest::addRow("row 1, part written, %s, SIGXFSZ at its default", temporary) << 1 << true << named << false;
  }
}

// A page that stops growing part way: the message once with the progress bar
// still shown, the old page as it was, nothing left open or behind, and the
// next run writes the whole page. (The cap falls inside or at the end of the
// bytes of one append: the header with row 0, a row, or the footer.)
void TestConvert::appendFails() {
  QFETCH(int, failingAppend);
  QFETCH(bool, partWritten);
  QFETCH(bool, named);
  QFETCH(bool, signalIgnored);
  const TemporaryKind kind(named);
  const int columns = 3, rows = 4;

  setUp(positionPicture(6, 4), QRectF(0, 0, 6, 4), QString::number(columns), QString::number(rows), CharMode::Color);
  convert();
  const QByteArray whole = readAll(output);
  QVERIFY(pageRows(whole));

  // What each append writes: the header with row 0, rows 1 to 3, the footer.
  QList<qsizetype> ends;  // end of each append in the whole page
  qsizetype at = whole.indexOf(kHead) + kHead.size();
  for (int i = 0; i < rows; ++i) ends << (at = whole.indexOf('\n', at) + 1);
  ends << whole.size();
  const qsizetype kept = failingAppend == 0 ? 0 : ends[failingAppend - 1];
  const qsizetype limit = partWritten ? (kept + ends[failingAppend]) / 2 : kept;

  QVERIFY(writeFile(output, "earlier page"));
  const int descriptors = openDescriptors();
  {
    const FileSizeLimit cap{rlim_t(limit), signalIgnored};
    QVERIFY(cap.ok());
    convert();  // at SIGXFSZ's default, the program would end here
  }
  QCOMPARE(messages, QStringList{kCannotWrite});
  QCOMPARE(barShownDuringMessage, QList<bool>{true});
  QVERIFY(!form->ProgressBar1.Visible());
  // The old page is whole, and the new one's temporary file is gone.
  QCOMPARE(readAll(output), QByteArray("earlier page"));
  QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"page.html"});
  QCOMPARE(form->ProgressBar1.Max(), float(columns * rows));
  QCOMPARE(form->ProgressBar1.Value(), float(columns * std::min(failingAppend + 1, rows)));
  QCOMPARE(form->ProgressBar1.bar()->value(), form->ProgressBar1.drawnSteps());  // the bar shows where it stopped
  QCOMPARE(openDescriptors(), descriptors);

  messages.clear();
  convert();
  QCOMPARE(messages, QStringList());
  QCOMPARE(readAll(output), whole);
}

void TestConvert::appendFailsDeepInThePage_data() {
  QTest::addColumn<CharMode>("mode");
  QTest::addColumn<int>("columns");
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("failingRow");  // rows: the footer
  QTest::addColumn<bool>("partWritten");
  // Narrow rows, many to a write: the row that fails lies inside one.
  for (const int row : {0, 1, 700, 1999, 2999, 3000})
    for (const bool part : {true, false})
      QTest::addRow("monochrome, 200 x 3000, row %d%s", row, part ? ", part written" : "")
          << CharMode::Monochrome << 200 << 3000 << row << part;
  // A page of megabytes, in several writes.
  for (const int row : {0, 1100, 2500, 2999, 3000})
    QTest::addRow("monochrome, 2000 x 3000, row %d", row) << CharMode::Monochrome << 2000 << 3000 << row << true;
  // Wide rows, a few to a write.
  for (const int row : {0, 2, 3})
    QTest::addRow("colour, 9000 x 3, row %d", row) << CharMode::Color << 9000 << 3 << row << true;
  for (const int row : {0, 11, 20})
    QTest::addRow("colour, 9000 x 20, row %d", row) << CharMode::Color << 9000 << 20 << row << true;
  // Rows each larger than a write: every row a write of its own.
  for (const int row : {0, 2, 3})
    QTest::addRow("colour, 36000 x 3, row %d", row) << CharMode::Color << 36000 << 3 << row << true;
}

// Wherever a page stops growing, the window shows what it shows when the row
// that no longer fits was written on its own: the message once with the bar
// shown at that row's last cell, the old page whole, nothing left behind.
void TestConvert::appendFailsDeepInThePage() {
  QFETCH(CharMode, mode);
  QFETCH(int, columns);
  QFETCH(int, rows);
  QFETCH(int, failingRow);
  QFETCH(bool, partWritten);
  const int pixels = std::min(columns, 9000);  // a picture's side stays within the largest
  setUp(positionPicture(pixels, rows), QRectF(0, 0, pixels, rows), QString::number(columns), QString::number(rows),
        mode);
  const qsizetype rowBytes = qsizetype(columns) * (mode == CharMode::Monochrome ? 1 : 30) + 1;
  const qsizetype rowsEnd = kHead.size() + rows * rowBytes;
  const qsizetype start = failingRow == rows ? rowsEnd : kHead.size() * (failingRow > 0) + failingRow * rowBytes;
  const qsizetype end = failingRow == rows ? rowsEnd + kFoot.size() : kHead.size() + (failingRow + 1) * rowBytes;
  QVERIFY(writeFile(output, "earlier page"));
  {
    const FileSizeLimit cap{rlim_t(partWritten ? (start + end) / 2 : start)};
    QVERIFY(cap.ok());
    convert();
  }
  QCOMPARE(messages, QStringList{kCannotWrite});
  QCOMPARE(barShownDuringMessage, QList<bool>{true});
  QCOMPARE(form->ProgressBar1.Value(), float(columns) * float(std::min(failingRow + 1, rows)));
  QCOMPARE(form->ProgressBar1.bar()->value(), form->ProgressBar1.drawnSteps());
  QVERIFY(!form->ProgressBar1.Visible());
  QCOMPARE(readAll(output), QByteArray("earlier page"));
  QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"page.html"});

  // Without the cap, the page is the writer's, byte for byte.
  messages.clear();
  convert();
  QCOMPARE(messages, QStringList());
  QByteArray page;
  sampling::PageWriter writer(form->CurrentPageJob(*convert::GridOf(form->Text3.Text(), form->Text4.Text())));
  writer.Write(
      [&](const char* data, size_t size) {
        page.append(data, qsizetype(size));
        return false;
      },
      [](size_t) {});
  QVERIFY(readAll(output) == page);
}

// However many cells a run has, the bar's pixels are painted at most once a
// frame of the screen (and once on being shown), never once a row.
void TestConvert::barPaintedAtMostOnceAFrame() {
  setUp(positionPicture(300, 400), QRectF(0, 0, 300, 400), QStringLiteral("300"), QStringLiteral("400"));
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  struct Paints : QObject {
    long count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      count += event->type() == QEvent::Paint;
      return false;
    }
  } paints;
  form->ProgressBar1.bar()->installEventFilter(&paints);
  const auto started = std::chrono::steady_clock::now();
  convert();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  form->ProgressBar1.bar()->removeEventFilter(&paints);
  const qreal rate = form->screen() ? form->screen()->refreshRate() : 0;
  const double frames = took.count() * (rate >= 1 && rate <= 1000 ? rate : 60.0);
  QCOMPARE(messages, QStringList());
  QVERIFY2(paints.count <= frames + 3, qPrintable(QStringLiteral("%1 paints in %2 frames").arg(paints.count).arg(frames)));
  QCOMPARE(form->ProgressBar1.Value(), 120000.0f);
}

void TestConvert::unusualSizes_data() {
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::addColumn<CharMode>("mode");
  QTest::addColumn<QString>("custom");
  QTest::addColumn<int>("rows");     // -1: refused as too large
  QTest::addColumn<int>("columns");

  const CharMode mono = CharMode::Monochrome;
  const int refused = -1;
  QTest::newRow("width 1E+15") << "1E+15" << "2" << mono << "" << refused << 0;
  QTest::newRow("width 1e308") << "1e308" << "2" << mono << "" << refused << 0;
  QTest::newRow("width and height 1e308") << "1e308" << "1e308" << mono << "" << refused << 0;
  QTest::newRow("monochrome width 2e9") << "2e9" << "1" << mono << "" << refused << 0;
  // 300 MB of text, but with each cell's pixel column beside it past 1 GiB.
  QTest::newRow("monochrome width 3e8") << "3e8" << "1" << mono << "" << refused << 0;
  QTest::newRow("colour width 4e7") << "40000000" << "1" << CharMode::Color << "" << refused << 0;
  QTest::newRow("long custom text counts")
      << "1100000" << "1" << CharMode::ColorAnyChar << QString(1000, u'x') << refused << 0;
  QTest::newRow("height 40000") << "1" << "40000" << mono << "" << refused << 0;
  QTest::newRow("height 32769") << "1" << "32769" << mono << "" << refused << 0;
  QTest::newRow("height 1e308") << "1" << "1e308" << mono << "" << refused << 0;
  QTest::newRow("height 32768") << "1" << "32768" << mono << "" << 32768 << 1;
  QTest::newRow("height 32768.4") << "1" << "32768.4" << mono << "" << 32768 << 1;
  QTest::newRow("width 0.5: no cells") << "0.5" << "3" << mono << "" << 3 << 0;
  QTest::newRow("width 1.5: one cell") << "1.5" << "2" << mono << "" << 2 << 1;
  QTest::newRow("width 2.5: two cells") << "2.5" << "2" << mono << "" << 2 << 2;
  QTest::newRow("height 0.4: no rows") << "3" << "0.4" << mono << "" << 0 << 3;
  QTest::newRow("height 0.5: one row") << "3" << "0.5" << mono << "" << 1 << 3;
  QTest::newRow("height 1.5: one row") << "3" << "1.5" << mono << "" << 1 << 3;
  QTest::newRow("height 2.5: three rows") << "3" << "2.5" << mono << "" << 3 << 3;
  QTest::newRow("blanks around") << " 5 " << "\t2 " << mono << "" << 2 << 5;
  QTest::newRow("group separator") << "5,000" << "1" << mono << "" << 1 << 5000;
  QTest::newRow("exponent forms") << "1E+3" << "2D0" << mono << "" << 2 << 1000;
  QTest::newRow("wide colour row") << "100000" << "2" << CharMode::Color << "" << 2 << 100000;
  QTest::newRow("leading plus") << "+2" << "+2" << CharMode::ColorAnyChar << "ab" << 2 << 2;
}

// Sizes the fields would not let through, typed straight into them: Convert
// either writes a page of the cells those numbers give, or refuses before it
// touches the file. The window stays usable either way.
void TestConvert::unusualSizes() {
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(CharMode, mode);
  QFETCH(QString, custom);
  QFETCH(int, rows);
  QFETCH(int, columns);

  form->ProgressBar1.setMax(7);
  form->ProgressBar1.setValue(3);
  setUp(positionPicture(10, 10), QRectF(0, 0, 10, 10), width, height, mode, custom);
  convert();

  if (rows < 0) {
    QCOMPARE(messages, QStringList{kTooLarge});
    QCOMPARE(barShownDuringMessage, QList<bool>{false});
    QVERIFY(!QFile::exists(output));
    QCOMPARE(form->ProgressBar1.Max(), 7.0f);
    QCOMPARE(form->ProgressBar1.Value(), 3.0f);
  } else {
    QCOMPARE(messages, QStringList());
    const auto lines = pageRows(readAll(output));
    QVERIFY(lines);
    QCOMPARE(lines->size(), rows);
    for (const QByteArray& line : *lines) {
      const qsizetype cells = mode == CharMode::Monochrome ? line.size() : line.count("</FONT>");
      QCOMPARE(cells, qsizetype(columns));
    }
    QCOMPARE(form->ProgressBar1.Value(), float(rows) * float(columns));
    QCOMPARE(form->ProgressBar1.Max(), float(numbers::Value(width) * numbers::Value(height)));
  }
  QVERIFY(!form->ProgressBar1.Visible());
  verifyNormalRunWorks();
}

QTEST_MAIN(TestConvert)
#include "test_convert.moc"
