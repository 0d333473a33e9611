// The formats: each one's cells, read back from its bytes (tags, escapes,
// SGR, tspans, the PNG's pixels), are the page's cells for the same job; the
// page itself is the Convert button's, byte for byte; the converter's -f and
// --colors, its terminal defaults and its width on a terminal.
#include "tests/device_node.h"
#include "tests/watchdog.h"
#include "tests/read_cells.h"
#include "tests/tree_paths.h"
#include "tests/xterm_palette.h"
#include "tests/wide_ranges.h"
#include "core/formats/painter.h"
#include "core/formats/format.h"
#include "core/cells/job.h"
#include "core/base/characters.h"
#include "core/base/file_names.h"
#include "core/decode/picture.h"

#include <QFontMetricsF>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <array>
#include <cerrno>
#include <climits>
#include <random>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

// Parses each text format's output back into a grid of cells and compares it with the grid read
// from the page for the same job, so one reference serves them all. The page is first checked
// against sampling::PageWriter byte for byte, and the PNG is compared with the preview painter's
// picture instead. The read functions return an empty grid for output whose frame or codes they do
// not accept, which then differs from the expected one. The later tests run the converter as a
// child process, through pipes with QProcess or on a pseudo-terminal with onTerminal, and judge
// its exit code, output and files.
extern char** environ;

using formats::Kind;
using page::CharMode;
using namespace read_cells;

Q_DECLARE_METATYPE(page::CharMode)
Q_DECLARE_METATYPE(formats::Kind)
Q_DECLARE_METATYPE(formats::Colors)

namespace {

// Every pixel differs from its neighbours: red across, green down, blue along the diagonal.
QImage varied(int width, int height) {
  // Pixel (1, 0) is red 37, green 0, blue 11, and (0, 1) is red 0, green 53, blue 11. The factors
  // 37 and 53 are odd, so masking to a byte repeats no red within 256 columns and no green within
  // 256 rows: a cell sampled from the wrong place gets another colour.
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 37) & 0xFF, (y * 53) & 0xFF, ((x + y) * 11) & 0xFF));
  return image;
}

QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>");
}

// Where a converter's standard output goes: a new pseudo-terminal (raw, so
// that its bytes arrive as written), a pipe, nowhere (closed, >&-) or a
// device that is always full (a node of the test's own with the full
// device's numbers).
enum class Stream { Terminal, Pipe, Closed, Full };
const char* const kStreamNames[] = {"a terminal", "a pipe", "closed", "a full device"};

struct Ran {
  int status = -1;  // as waitpid gives it; -1 when it did not start or hung
  QByteArray out, err;
  QString skipped;  // why the run could not be made (no full device of the test's own)
};

// Runs the converter with its standard output on `stream` (a terminal
// `columns` wide, 0 for one that gives no size) and its standard error on
// the same terminal (errToo) or kept apart; NO_COLOR, COLORTERM, TERM and
// COLUMNS as `environment` gives them, whatever the runner's are. Under a
// watchdog of ten seconds. With readAtMost, the reader of a pipe or a
// terminal closes its end once it has that many bytes.
Ran runOn(Stream stream, const QStringList& arguments, const QByteArrayList& environment, int columns = 80,
          bool errToo = false, qsizetype readAtMost = -1) {
  Ran ran;
  int master = -1, slave = -1, pipeEnds[2] = {-1, -1};
  if (stream == Stream::Terminal) {
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return ran;
    struct termios raw {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
  } else if (stream == Stream::Pipe && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    return ran;
  }
  QTemporaryDir nodes;
  const QByteArray full = QFile::encodeName(nodes.filePath(QStringLiteral("full")));
  if (stream == Stream::Full) {
    ran.skipped = MakeDeviceNode(nodes.filePath(QStringLiteral("full")), kFullDevice);
    if (!ran.skipped.isEmpty()) return ran;
  }
  const int err = ::memfd_create("stderr", MFD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stream == Stream::Terminal) {
    posix_spawn_file_actions_adddup2(&actions, slave, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, master);
  } else if (stream == Stream::Pipe) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  } else if (stream == Stream::Closed) {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, full.constData(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, errToo && stream == Stream::Terminal ? slave : err, STDERR_FILENO);
  QByteArrayList args{QFile::encodeName(tree_paths::Path(KAMOJIRA_CONVERT))};
  for (const QString& a : arguments) args << a.toUtf8();
  std::vector<char*> argv;
  for (QByteArray& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  QByteArrayList env;
  for (char** e = environ; *e; ++e) {
    const QByteArray entry(*e);
    if (!entry.startsWith("COLUMNS=") && !entry.startsWith("NO_COLOR=") && !entry.startsWith("COLORTERM=") &&
        !entry.startsWith("TERM="))
      env << entry;
  }
  env << environment;
  std::vector<char*> envp;
  for (QByteArray& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (slave >= 0) ::close(slave);
  if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
  int from = stream == Stream::Terminal ? master : pipeEnds[0];
  const auto closeAll = [&] {
    if (from >= 0) ::close(from);
    if (err >= 0) ::close(err);
  };
  if (spawned != 0) {
    closeAll();
    return ran;
  }
  char buffer[4096];
  for (int waited = 0; from >= 0 && waited < 100;) {  // ten seconds at most
    struct pollfd p {from, POLLIN, 0};
    if (::poll(&p, 1, 100) == 0) {
      ++waited;
      continue;
    }
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0) break;  // the end of the pipe, or EIO: the child has gone and closed the terminal
    ran.out.append(buffer, n);
    if (readAtMost >= 0 && ran.out.size() >= readAtMost) {
      ::close(from);
      from = -1;
    }
  }
  int status = 0;
  for (int waited = 0; waited < 5000 && ::waitpid(child, &status, WNOHANG) == 0; ++waited) ::usleep(2000);
  if (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    closeAll();
    return ran;
  }
  ran.status = status;
  if (err >= 0) {
    ::lseek(err, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(err, buffer, sizeof buffer)) > 0;) ran.err.append(buffer, n);
  }
  closeAll();
  return ran;
}

// A child on a new pseudo-terminal of a size, as on a user's terminal: what
// it prints there, its errors too.
QByteArray onTerminal(const QStringList& arguments, int columns, const QByteArrayList& environment) {
  const Ran ran = runOn(Stream::Terminal, arguments, environment, columns, true);
  return ran.status < 0 ? QByteArray("<hung or not started>") : ran.out;
}

}  // namespace

class TestFormats : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before every data row, so each row has a Watchdog of its own and long
  // tables do not use up one allowance.
  void init() { watchdog = std::make_unique<Watchdog>(QTest::currentTestFunction(), 20); }
  void cleanup() { watchdog.reset(); }

  void tableNamesEachFormatOnce();
  void charactersNoOutputHolds_data();
  void charactersNoOutputHolds();
  void columnsOfACustomText_data();
  void columnsOfACustomText();
  void wideRangesAtTheirEdges_data();
  void wideRangesAtTheirEdges();
  void outputNames_data();
  void outputNames();
  void cellsAreThePage_data();
  void cellsAreThePage();
  void pngIsThePaintersPicture_data();
  void pngIsThePaintersPicture();
  void glyphsWholeInTheirRows_data();
  void glyphsWholeInTheirRows();
  void palettes_data();
  void palettes();
  void palettesGiveTheNearest();
  void converterOptions_data();
  void converterOptions();
  void terminalColours_data();
  void terminalColours();
  void terminalWidth_data();
  void terminalWidth();
  void narrowestTerminals();
  void noDisplayNeeded();
  void everyStream_data();
  void everyStream();
  void endedInTheMiddle_data();
  void endedInTheMiddle();
  void onePlaceSpelledTwoWays_data();
  void onePlaceSpelledTwoWays();
  void batchesInEveryFormat();

 private:
  std::unique_ptr<Watchdog> watchdog;
};

// The name a format's output takes, in the converter and the preview's save
// dialog alike: the page's name with the format's extension, never the
// picture itself.
void TestFormats::outputNames_data() {
  QTest::addColumn<QString>("page");
  QTest::addColumn<QString>("picture");
  QTest::addColumn<QString>("format");
  QTest::addColumn<QString>("name");
  QTest::newRow("a PNG of a JPEG") << "/p/cat.html" << "/p/cat.jpg" << "png" << "/p/cat.png";
  QTest::newRow("a PNG of a PNG") << "/p/cat.html" << "/p/cat.png" << "png" << "/p/cat.art.png";
  QTest::newRow("a PNG of a PNG elsewhere") << "/q/cat.html" << "/p/cat.png" << "png" << "/q/cat.png";
  QTest::newRow("the page keeps its name") << "/p/cat.html" << "/p/cat.png" << "page" << "/p/cat.html";
  QTest::newRow("the web page beside it") << "/p/cat.html" << "/p/cat.png" << "web" << "/p/cat.web.html";
  QTest::newRow("the web page of a picture of that name") << "/p/cat.html" << "/p/cat.web.html" << "web"
                                                          << "/p/cat.art.web.html";
  QTest::newRow(".HTM") << "/p/cat.HTM" << "" << "text" << "/p/cat.txt";
  QTest::newRow("no .html") << "/p/cat" << "" << "svg" << "/p/cat.svg";
  QTest::newRow("a name not UTF-8") << base::FileNameFromBytes("/p/lat\xE9.html") << base::FileNameFromBytes("/p/lat\xE9.png")
                                    << "png" << base::FileNameFromBytes("/p/lat\xE9.art.png");
  QTest::newRow("no page name") << "" << "/p/cat.png" << "png" << "";
}

void TestFormats::outputNames() {
  QFETCH(QString, page);
  QFETCH(QString, picture);
  QFETCH(QString, format);
  QFETCH(QString, name);
  // The result of Find is dereferenced unchecked; the formats in the rows must be names in the
  // table.
  QCOMPARE(formats::OutputName(page, picture, *formats::Find(format)), name);
}

void TestFormats::tableNamesEachFormatOnce() {
  QStringList names;
  for (const formats::Info& info : formats::Table()) {
    names << QLatin1String(info.name);
    QCOMPARE(formats::Find(QString::fromLatin1(info.name))->kind, info.kind);
    // A name chosen for a format keeps its extension, in any case, and gets it when it has another or none.
    const QString extension = QLatin1String(info.extension);
    QCOMPARE(formats::WithExtension("x." + extension, info), "x." + extension);
    QCOMPARE(formats::WithExtension("X." + extension.toUpper(), info), "X." + extension.toUpper());
    QCOMPARE(formats::WithExtension(QStringLiteral("x"), info), "x." + extension);
    QCOMPARE(formats::WithExtension(QStringLiteral("x.png.") + (info.kind == Kind::Png ? "svg" : "png"), info),
             QStringLiteral("x.png.") + (info.kind == Kind::Png ? "svg" : "png") + '.' + extension);
  }
  QCOMPARE(names, (QStringList{"page", "web", "text", "ansi", "svg", "png"}));
  QCOMPARE(formats::WithExtension(QStringLiteral("x.HTM"), formats::InfoOf(Kind::Web)), QStringLiteral("x.HTM"));
  QCOMPARE(formats::WithExtension(QStringLiteral("x.htm"), formats::InfoOf(Kind::Text)), QStringLiteral("x.htm.txt"));
  QVERIFY(!formats::Find(u"html"));
}

// ---- The cells ------------------------------------------------------------------

namespace {

// One output to check: a format with a colour setting. Ansi is listed once for each setting.
struct Variant {
  const char* name;
  Kind kind;
  formats::Colors colors;
};
const Variant kVariants[] = {
    {"page", Kind::Page, formats::Colors::Full},       {"web", Kind::Web, formats::Colors::Full},
    {"text", Kind::Text, formats::Colors::Full},       {"ansi full", Kind::Ansi, formats::Colors::Full},
    {"ansi 256", Kind::Ansi, formats::Colors::Palette256}, {"ansi 16", Kind::Ansi, formats::Colors::Basic16},
    {"ansi none", Kind::Ansi, formats::Colors::None},  {"svg", Kind::Svg, formats::Colors::Full},
};

// One conversion: the mode, the selected part of the picture in pixels, and the size in cells,
// held as text because GridOf takes it that way.
struct Case {
  const char* name;
  CharMode mode;
  QRectF selection;
  const char* width;
  const char* height;
  const char* custom;
};
// The sizes belong to the 40 by 30 picture the tests make. The last selection runs to 50 by 35,
// beyond its right and lower edges. The custom text counts in ColorAnyChar mode alone.
const Case kCases[] = {
    {"monochrome", CharMode::Monochrome, QRectF(0, 0, 40, 30), "20", "15", "@"},
    {"colour, a selection", CharMode::Color, QRectF(5, 4, 20, 12), "10", "6", "@"},
    {"several characters", CharMode::ColorAnyChar, QRectF(0, 0, 40, 30), "12", "5", "ab"},
    {"a wide character", CharMode::ColorAnyChar, QRectF(0, 0, 40, 30), "8", "4", "漢"},
    {"HTML metacharacters", CharMode::ColorAnyChar, QRectF(0, 0, 40, 30), "6", "3", "<&>\""},
    {"out of the picture", CharMode::Color, QRectF(30, 20, 20, 15), "7", "5", "@"},
};

formats::Job jobFor(const Case& c, Kind kind, formats::Colors colors, const QImage& picture) {
  const auto grid = convert::GridOf(QString::fromLatin1(c.width), QString::fromLatin1(c.height));
  formats::Job job;
  job.kind = kind;
  job.colors = colors;
  const QRectF& s = c.selection;
  job.cells = convert::JobOf(*grid, {float(s.left()), float(s.top()), float(s.width()), float(s.height())}, c.mode,
                             QString::fromUtf8(c.custom), decode::PixelsOf(picture));
  if (c.mode == CharMode::ColorAnyChar) job.cellText = QString::fromUtf8(c.custom);
  job.title = QStringLiteral("a <picture> & more.png");
  return job;
}

}  // namespace

void TestFormats::cellsAreThePage_data() {
  QTest::addColumn<int>("variant");
  QTest::addColumn<int>("which");
  // Eight variants times six cases make 48 rows. The columns carry indexes into the two arrays.
  for (size_t v = 0; v < std::size(kVariants); ++v)
    for (size_t c = 0; c < std::size(kCases); ++c)
      QTest::addRow("%s, %s", kVariants[v].name, kCases[c].name) << int(v) << int(c);
}

void TestFormats::cellsAreThePage() {
  QFETCH(int, variant);
  QFETCH(int, which);
  const Variant& v = kVariants[variant];
  const Case& c = kCases[which];
  const QImage picture = varied(40, 30);
  const formats::Job job = jobFor(c, v.kind, v.colors, picture);
  const QString unit = c.mode == CharMode::ColorAnyChar ? job.cellText : QString();

  // The page through the table is the Convert button's writer's, byte for byte.
  const formats::Job pageJob = jobFor(c, Kind::Page, v.colors, picture);
  QByteArray convertWrites;
  sampling::PageWriter(pageJob.cells)
      .Write([&](const char* d, size_t n) { convertWrites.append(d, qsizetype(n)); return false; }, [](size_t) {});
  QCOMPARE(written(pageJob), convertWrites);
  Cells expected = readPage(convertWrites, unit);
  QCOMPARE(expected.size(), int(sampling::RowCount(job.cells.rowBound)));
  const bool plain = v.kind == Kind::Text || v.colors == formats::Colors::None || c.mode == CharMode::Monochrome;
  for (auto& row : expected)
    for (ReadCell& cell : row) {
      if (plain && v.kind != Kind::Page) cell.colour = -1;
      else if (v.kind == Kind::Ansi && v.colors == formats::Colors::Palette256)
        cell.colour = formats::Nearest256(int(cell.colour >> 16), int(cell.colour >> 8 & 0xFF), int(cell.colour & 0xFF));
      else if (v.kind == Kind::Ansi && v.colors == formats::Colors::Basic16)
        cell.colour = formats::Nearest16(int(cell.colour >> 16), int(cell.colour >> 8 & 0xFF), int(cell.colour & 0xFF));
    }

  const QByteArray bytes = written(job);
  Cells read;
  switch (v.kind) {
    case Kind::Page: read = readPage(bytes, unit); break;
    case Kind::Web: read = readWeb(bytes, unit); break;
    case Kind::Ansi: read = readAnsi(bytes, unit); break;
    case Kind::Text: read = readAnsi(bytes, unit); QVERIFY(!bytes.contains('\x1b')); break;
    case Kind::Svg: {
      const int columns = c.mode == CharMode::ColorAnyChar ? std::max(1, formats::TextColumns(job.cellText)) : 1;
      read = readSvg(bytes, unit, formats::kTruePixelSize / 2.0 * columns);
      break;
    }
    case Kind::Png: break;
  }
  QVERIFY2(read == expected, qPrintable(QStringLiteral("read:\n%1\nexpected:\n%2").arg(describe(read), describe(expected))));
  QVERIFY(!bytes.contains('\r'));
  if (v.kind == Kind::Web || v.kind == Kind::Svg) {
    QVERIFY(bytes.contains("<title>a &lt;picture&gt; &amp; more.png</title>"));
    if (c.mode == CharMode::ColorAnyChar && QByteArray(c.custom).contains('<')) QVERIFY(!bytes.contains(c.custom));
  }
}

// The characters no output holds: in a title each becomes U+FFFD, so that
// the web page and the SVG are well-formed and replay nothing on a terminal;
// the formats write one in the custom text so too, and the custom text that
// holds one, or any control character, is refused before (-t, the preview's
// save). The characters beside them are written as they are.
void TestFormats::charactersNoOutputHolds_data() {
  QTest::addColumn<QString>("character");
  QTest::addColumn<bool>("kept");          // written as it is, else as U+FFFD
  QTest::addColumn<bool>("inCellText");    // a custom text may hold it
  const auto code = [](char32_t c) { return QString::fromUcs4(&c, 1); };
  QTest::newRow("NUL") << code(0) << false << false;
  QTest::newRow("ESC") << code(0x1B) << false << false;
  QTest::newRow("US, the last C0") << code(0x1F) << false << false;
  QTest::newRow("TAB") << code(0x09) << true << false;
  QTest::newRow("LF") << code(0x0A) << true << false;
  QTest::newRow("CR") << code(0x0D) << true << false;
  QTest::newRow("space") << code(0x20) << true << true;
  QTest::newRow("~, before DEL") << code(0x7E) << true << true;
  QTest::newRow("DEL") << code(0x7F) << false << false;
  QTest::newRow("C1, the first") << code(0x80) << false << false;
  QTest::newRow("C1, CSI") << code(0x9B) << false << false;
  QTest::newRow("C1, the last") << code(0x9F) << false << false;
  QTest::newRow("no-break space, after C1") << code(0xA0) << true << true;
  QTest::newRow("U+FDCF, before the noncharacters") << code(0xFDCF) << true << true;
  QTest::newRow("U+FDD0") << code(0xFDD0) << false << false;
  QTest::newRow("U+FDEF") << code(0xFDEF) << false << false;
  QTest::newRow("U+FDF0, after them") << code(0xFDF0) << true << true;
  QTest::newRow("U+FFFD") << code(0xFFFD) << true << true;
  QTest::newRow("U+FFFE") << code(0xFFFE) << false << false;
  QTest::newRow("U+FFFF") << code(0xFFFF) << false << false;
  QTest::newRow("U+1FFFE") << code(0x1FFFE) << false << false;
  QTest::newRow("U+10FFFF") << code(0x10FFFF) << false << false;
  QTest::newRow("U+10FFFD") << code(0x10FFFD) << true << true;
  QTest::newRow("a cat beyond the BMP, a whole pair") << code(0x1F431) << true << true;
  QTest::newRow("a high surrogate alone") << QString(QChar(0xD83D)) << false << false;
  QTest::newRow("a low surrogate alone") << QString(QChar(0xDC31)) << false << false;
  QTest::newRow("a byte of a name that is not UTF-8") << base::FileNameFromBytes("\xE9") << false << false;
  QTest::newRow("two low halves") << QString(QChar(0xDC31)) + QChar(0xDC31) << false << false;
}

void TestFormats::charactersNoOutputHolds() {
  QFETCH(QString, character);
  QFETCH(bool, kept);
  QFETCH(bool, inCellText);
  QCOMPARE(base::RefusedInCellText(QStringLiteral("x") + character).has_value(), !inCellText);
  // Each of its characters (a pair is one) as U+FFFD, where it is not written.
  const QString as = kept ? character : QString(character.toUcs4().size(), QChar(QChar::ReplacementCharacter));
  const QImage picture = varied(40, 30);  // the job's pixels
  for (const Kind kind : {Kind::Web, Kind::Svg, Kind::Ansi, Kind::Text}) {
    formats::Job job = jobFor(kCases[2], kind, formats::Colors::Full, picture);
    job.title = QStringLiteral("a") + character + QStringLiteral("b.png");
    job.cellText = QStringLiteral("x") + character;
    QString bytes = QString::fromUtf8(written(job));
    static const QRegularExpression sgr(QStringLiteral("\x1b\\[[0-9;]*m"));
    if (kind == Kind::Ansi) bytes.remove(sgr);  // its own escapes
    if (kind == Kind::Web || kind == Kind::Svg)
      QVERIFY2(bytes.contains(QStringLiteral("<title>a") + as + QStringLiteral("b.png</title>")), qPrintable(bytes.left(200)));
    QVERIFY2(bytes.contains(QStringLiteral("x") + as), qPrintable(bytes.left(400)));
    if (!kept) QVERIFY(!bytes.contains(character));
    if (kind == Kind::Svg) {
      QXmlStreamReader xml(bytes);
      while (!xml.atEnd()) xml.readNext();
      QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    }
  }
}

// The PNG is drawn row by row as the preview's painter draws the whole art at
// 100 % in its true proportions; with full blocks each cell's middle is its colour.
void TestFormats::pngIsThePaintersPicture_data() {
  QTest::addColumn<int>("which");
  for (size_t c = 0; c < std::size(kCases); ++c) QTest::addRow("%s", kCases[c].name) << int(c);
}

void TestFormats::pngIsThePaintersPicture() {
  QFETCH(int, which);
  const Case& c = kCases[which];
  const QImage picture = varied(40, 30);
  const formats::Job job = jobFor(c, Kind::Png, formats::Colors::Full, picture);
  const QImage png = QImage::fromData(written(job), "png");
  QVERIFY(!png.isNull());
  drawing::ArtPainter painter(drawing::Face::True());
  painter.SetJob(job.cells, job.cellText);
  QCOMPARE(painter.CellHeight(), 2 * std::max(1, formats::TextColumns(job.cellText)) * painter.face().Advance("0"));
  const QImage whole = painter.Picture();
  QCOMPARE(png.size(), whole.size());
  QCOMPARE(png.convertToFormat(QImage::Format_RGB32), whole.convertToFormat(QImage::Format_RGB32));

  // Full blocks: the middle of each cell is the page's colour.
  formats::Job blocks = job;
  blocks.cells.mode = CharMode::ColorAnyChar;
  blocks.cellText = QStringLiteral("█");
  const QImage drawn = QImage::fromData(written(blocks), "png");
  const Cells page = readPage(written([&] {
                                formats::Job p = blocks;
                                p.kind = Kind::Page;
                                p.cells.customBytes = page::ByteForm(blocks.cellText);
                                return p;
                              }()),
                              blocks.cellText);
  painter.SetJob(blocks.cells, blocks.cellText);
  for (int i = 0; i < page.size(); ++i)
    for (int j = 0; j < page[i].size(); ++j) {
      const QPoint middle(int((j + 0.5) * painter.CellWidth()), int(painter.RowTop(i) + painter.CellHeight() / 2));
      QCOMPARE(qint64(drawn.pixel(middle) & 0xFFFFFF), page[i][j].colour);
    }
}

// A glyph is drawn whole where the web page's CSS puts it (the face's ascent
// and descent, each on whole pixels, centred in the row): in the PNG its ink
// starts and ends where the face's outline does, nothing of it cut by its
// cell nor by the picture's edges, a bar of "|" unbroken from row to row
// where it is longer than a row; in
// the SVG the view box holds the first row's ink and the last's.
void TestFormats::glyphsWholeInTheirRows_data() {
  QTest::addColumn<QString>("glyph");
  QTest::addColumn<int>("rows");
  for (const char* glyph : {"g", "|", "@"})
    for (const int rows : {1, 3}) QTest::addRow("%s, %d row%s", glyph, rows, rows > 1 ? "s" : "") << glyph << rows;
}

void TestFormats::glyphsWholeInTheirRows() {
  QFETCH(QString, glyph);
  QFETCH(int, rows);
  QImage white(40, 30, QImage::Format_RGB32);
  white.fill(Qt::white);
  const QByteArray custom = glyph.toUtf8(), height = QByteArray::number(rows);
  const Case c{"", CharMode::ColorAnyChar, QRectF(0, 0, 40, 30), "2", height.constData(), custom.constData()};
  const formats::Job job = jobFor(c, Kind::Png, formats::Colors::Full, white);

  // The face the art is drawn in, measured large, where no hinting moves its lines.
  drawing::ArtPainter painter(drawing::Face::True());
  painter.SetJob(job.cells, job.cellText);
  constexpr double kLarge = 100;
  QFont large = painter.face().font;
  large.setPixelSize(large.pixelSize() * int(kLarge));
  const QFontMetricsF metrics(large);
  const double ascent = std::round(metrics.ascent() / kLarge), descent = std::round(metrics.descent() / kLarge);
  const QRectF ink = metrics.tightBoundingRect(glyph);
  const double baseline = (painter.CellHeight() - (ascent + descent)) / 2 + ascent;
  const double inkTop = painter.RowTop(0) + baseline + ink.top() / kLarge;
  const double inkBottom = painter.RowTop(rows - 1) + baseline + ink.bottom() / kLarge;

  const QImage png = QImage::fromData(written(job), "png").convertToFormat(QImage::Format_RGB32);
  QVERIFY(!png.isNull());
  QList<int> inked;  // the pixel rows with ink in the first column of cells
  const int cellEnd = int(std::floor(painter.CellWidth() + 0.5));
  for (int y = 0; y < png.height(); ++y)
    for (int x = 0; x < cellEnd; ++x)
      if (qGray(png.pixel(x, y)) > 0) {
        inked << y;
        break;
      }
  QVERIFY(!inked.isEmpty());
  const QString found = QStringLiteral("ink on rows %1 to %2 of %3, the outline from %4 to %5")
                            .arg(inked.first())
                            .arg(inked.last())
                            .arg(png.height())
                            .arg(inkTop)
                            .arg(inkBottom);
  // Where the outline begins and ends, within what hinting moves an edge.
  QVERIFY2(inked.first() <= inkTop + 0.75 && inked.first() >= inkTop - 1.5, qPrintable(found));
  QVERIFY2(inked.last() + 1 >= inkBottom - 0.75 && inked.last() + 1 <= inkBottom + 1.5, qPrintable(found));
  // A bar longer than its row meets the next row's; a shorter one leaves no more than the difference.
  if (glyph == QLatin1String("|")) {
    const double over = ink.height() / kLarge - painter.CellHeight();
    int gap = 0, widest = 0;
    for (int k = 1; k < inked.size(); ++k) widest = std::max(widest, gap = inked[k] - inked[k - 1] - 1);
    QVERIFY2(over >= 1 ? widest == 0 : widest <= -over + 1.5,
             qPrintable(found + QStringLiteral(", gaps of %1, the bar %2 beyond its row").arg(widest).arg(over)));
  }

  // The SVG: its rows' baselines, and its view box.
  formats::Job svgJob = job;
  svgJob.kind = Kind::Svg;
  const QString svg = QString::fromUtf8(written(svgJob));
  const QRegularExpressionMatch box = QRegularExpression(QStringLiteral("viewBox=\"0 0 ([0-9.]+) ([0-9.]+)\"")).match(svg);
  QVERIFY(box.hasMatch());
  QList<double> ys;
  for (auto m = QRegularExpression(QStringLiteral("<text y=\"([0-9.]+)\">")).globalMatch(svg); m.hasNext();)
    ys << m.next().captured(1).toDouble();
  QCOMPARE(ys.size(), rows);
  QVERIFY2(ys.first() + ink.top() / kLarge >= 0, qPrintable(QString::number(ys.first())));
  QVERIFY2(ys.last() + ink.bottom() / kLarge <= box.captured(2).toDouble(),
           qPrintable(QStringLiteral("%1 in %2").arg(ys.last()).arg(box.captured(2))));
}

void TestFormats::palettes_data() {
  QTest::addColumn<QColor>("colour");
  QTest::addColumn<int>("of256");
  QTest::addColumn<int>("of16");
  // The large palette has a 6 by 6 by 6 cube from 16 to 231 and a grey ramp from 232 to 255. No
  // row expects an index below 16, so black is 16 and not 0.
  QTest::newRow("black") << QColor(0, 0, 0) << 16 << 0;
  QTest::newRow("white") << QColor(255, 255, 255) << 231 << 15;
  QTest::newRow("red") << QColor(255, 0, 0) << 196 << 9;
  QTest::newRow("xterm's red") << QColor(205, 0, 0) << 160 << 1;
  // The ramp's greys are 8 + 10 * i, so 128 is step 12, index 232 + 12 = 244.
  QTest::newRow("mid grey: the grey ramp") << QColor(128, 128, 128) << 244 << 8;
  QTest::newRow("dark grey") << QColor(30, 30, 30) << 234 << 0;
  QTest::newRow("orange") << QColor(255, 128, 0) << 208 << 3;
  // The cube's levels are 0, 95, 135, 175, 215 and 255. This colour has levels 1, 2 and 3, so its
  // index is 16 + 36 * 1 + 6 * 2 + 3 = 67.
  QTest::newRow("a cube colour exactly") << QColor(95, 135, 175) << 67 << 8;
}

void TestFormats::palettes() {
  QFETCH(QColor, colour);
  QFETCH(int, of256);
  QFETCH(int, of16);
  QCOMPARE(formats::Nearest256(colour.red(), colour.green(), colour.blue()), of256);
  QCOMPARE(formats::Nearest16(colour.red(), colour.green(), colour.blue()), of16);
}

// The palettes' choice is the nearest of their colours (by the square of the
// distance; either of two as near): every level of each channel against
// others at the palette's own levels and between them, and colours drawn
// with a printed seed.
void TestFormats::palettesGiveTheNearest() {
  std::vector<std::array<int, 3>> colours;
  for (int channel = 0; channel < 3; ++channel)
    for (const int rest : {0, 8, 47, 48, 95, 115, 128, 200, 238, 255})
      for (int v = 0; v < 256; ++v) {
        std::array<int, 3> c{rest, rest, rest};
        c[size_t(channel)] = v;
        colours.push_back(c);
      }
  for (int v = 0; v < 256; ++v) colours.push_back({v, v, v});
  constexpr uint32_t kSeed = 3204;
  std::mt19937 draw(kSeed);
  for (int k = 0; k < 20000; ++k) colours.push_back({int(draw() % 256), int(draw() % 256), int(draw() % 256)});
  for (const auto& c : colours) {
    const int of256 = formats::Nearest256(c[0], c[1], c[2]), of16 = formats::Nearest16(c[0], c[1], c[2]);
    const QString colour = QStringLiteral("(%1, %2, %3) (colours drawn with seed %4)").arg(c[0]).arg(c[1]).arg(c[2]).arg(kSeed);
    QVERIFY2(of256 >= 16 && of256 <= 255 &&
                 xterm::Distance(c[0], c[1], c[2], of256) == xterm::NearestOf(c[0], c[1], c[2], 16, 255).distance,
             qPrintable(colour + QStringLiteral(": %1 of 256").arg(of256)));
    QVERIFY2(of16 >= 0 && of16 <= 15 &&
                 xterm::Distance(c[0], c[1], c[2], of16) == xterm::NearestOf(c[0], c[1], c[2], 0, 15).distance,
             qPrintable(colour + QStringLiteral(": %1 of 16").arg(of16)));
  }
}

// ---- The converter ----------------------------------------------------------------

void TestFormats::converterOptions_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("written");  // the file made beside the picture; empty: none
  QTest::addColumn<QString>("starts");   // how standard output or the file begins
  QTest::newRow("an unknown format") << QStringList{"-f", "html"} << 2 << "" << "";
  QTest::newRow("unknown colours") << QStringList{"-f", "ansi", "--colors", "true"} << 2 << "" << "";
  QTest::newRow("the page by default") << QStringList{} << 0 << "cat.html" << "<HTML>\n";
  QTest::newRow("web") << QStringList{"-f", "web"} << 0 << "cat.web.html" << "<!DOCTYPE html>\n";
  QTest::newRow("text") << QStringList{"--format", "text", "-m", "mono"} << 0 << "cat.txt" << "";
  QTest::newRow("svg") << QStringList{"-f", "svg"} << 0 << "cat.svg" << "<?xml";
  QTest::newRow("png") << QStringList{"-f", "png"} << 0 << "cat.art.png" << "\x89PNG";
  QTest::newRow("ansi goes to standard output") << QStringList{"-f", "ansi", "--colors", "full"} << 0 << ""
                                                << "\x1b[38;2;";
  QTest::newRow("ansi to a file") << QStringList{"-f", "ansi", "-o", "art.ans", "--colors", "16"} << 0 << "art.ans"
                                  << "\x1b[";
  QTest::newRow("png larger than a picture may be") << QStringList{"-f", "png", "-w", "6000"} << 1 << "" << "";
}

void TestFormats::converterOptions() {
  QFETCH(QStringList, arguments);
  QFETCH(int, exitCode);
  QFETCH(QString, written);
  QFETCH(QString, starts);
  QTemporaryDir dir;
  QVERIFY(varied(40, 30).save(dir.filePath("cat.png")));
  QProcess p;
  p.setWorkingDirectory(dir.path());
  p.start(tree_paths::Path(KAMOJIRA_CONVERT), arguments << "-q" << "cat.png");
  QVERIFY(p.waitForFinished(10000));
  const QByteArray out = p.readAllStandardOutput();
  QCOMPARE(p.exitCode(), exitCode);
  QStringList made = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  made.removeOne("cat.png");
  QCOMPARE(made, written.isEmpty() ? QStringList() : QStringList{written});
  const QByteArray start = starts.toLatin1();
  if (written.isEmpty()) QVERIFY(out.startsWith(start));
  else {
    QVERIFY(readAll(dir.filePath(written)).toLatin1().startsWith(start));
    QVERIFY(out.isEmpty());
  }
  if (exitCode == 2) QVERIFY(p.readAllStandardError().contains("Try 'kamojira-convert --help'"));
}

void TestFormats::terminalColours_data() {
  QTest::addColumn<QStringList>("environment");
  QTest::addColumn<QString>("colors");  // --colors; empty: not given
  QTest::addColumn<bool>("terminal");   // standard output a terminal, else a pipe
  QTest::addColumn<QString>("escape");  // the first escape; empty: none at all
  QTest::newRow("NO_COLOR, whatever its value") << QStringList{"NO_COLOR=", "COLORTERM=truecolor"} << "" << false << "";
  QTest::newRow("COLORTERM truecolor") << QStringList{"COLORTERM=truecolor", "TERM=xterm-256color"} << "" << false
                                       << "\x1b[38;2;";
  QTest::newRow("COLORTERM 24bit") << QStringList{"COLORTERM=24bit"} << "" << false << "\x1b[38;2;";
  QTest::newRow("TERM ending in 256color") << QStringList{"TERM=screen-256color"} << "" << false << "\x1b[38;5;";
  QTest::newRow("any other TERM") << QStringList{"TERM=xterm"} << "" << false << "\x1b[3";
  QTest::newRow("no TERM") << QStringList{} << "" << false << "\x1b[3";
  QTest::newRow("TERM dumb, into a pipe") << QStringList{"TERM=dumb"} << "" << false << "\x1b[3";
  QTest::newRow("--colors over NO_COLOR") << QStringList{"NO_COLOR=1"} << "256" << false << "\x1b[38;5;";
  QTest::newRow("--colors none") << QStringList{"COLORTERM=truecolor"} << "none" << false << "";
  // A terminal that says it is dumb, or says nothing, is given no escapes unless they are asked for.
  QTest::newRow("a terminal, TERM dumb") << QStringList{"TERM=dumb"} << "" << true << "";
  QTest::newRow("a terminal, no TERM") << QStringList{} << "" << true << "";
  QTest::newRow("a terminal, TERM dumb, --colors 16") << QStringList{"TERM=dumb"} << "16" << true << "\x1b[3";
  QTest::newRow("a terminal, TERM xterm") << QStringList{"TERM=xterm"} << "" << true << "\x1b[3";
}

void TestFormats::terminalColours() {
  QFETCH(QStringList, environment);
  QFETCH(QString, colors);
  QFETCH(bool, terminal);
  QFETCH(QString, escape);
  QTemporaryDir dir;
  QVERIFY(varied(40, 30).save(dir.filePath("cat.png")));
  QStringList arguments{"-f", "ansi", "-w", "10", "-q", dir.filePath("cat.png")};
  if (!colors.isEmpty()) arguments << "--colors" << colors;
  QByteArray out;
  if (terminal) {
    QByteArrayList env;
    for (const QString& e : environment) env << e.toUtf8();
    out = onTerminal(arguments, 80, env);
  } else {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"NO_COLOR", "COLORTERM", "TERM"}) env.remove(QLatin1String(name));
    for (const QString& e : environment) env.insert(e.section(u'=', 0, 0), e.section(u'=', 1));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tree_paths::Path(KAMOJIRA_CONVERT), arguments);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    out = p.readAllStandardOutput();
  }
  if (escape.isEmpty()) QVERIFY2(!out.contains('\x1b'), out.left(20).toPercentEncoding().constData());
  else QVERIFY2(out.startsWith(escape.toLatin1()), out.left(20).toPercentEncoding().constData());
  QCOMPARE(out.count('\n'), 3);  // 10 columns of a 40 x 30 picture: 3 rows
}

// On a terminal with no size given, ansi is as wide as the terminal; and with
// no format, what goes to a terminal is ansi rather than a page of tags.
void TestFormats::terminalWidth_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("ptyColumns");  // 0: a terminal that gives no size
  QTest::addColumn<QByteArray>("columnsVariable");
  QTest::addColumn<int>("cells");  // on each line
  QTest::addColumn<int>("rows");
  QTest::newRow("the terminal's width") << QStringList{"-f", "ansi"} << 37 << QByteArray("COLUMNS=50") << 37 << 13;
  QTest::newRow("COLUMNS when it has none") << QStringList{"-f", "ansi"} << 0 << QByteArray("COLUMNS=23") << 23 << 8;
  QTest::newRow("80 without either") << QStringList{"-f", "ansi"} << 0 << QByteArray() << 80 << 30;
  // A COLUMNS that names no width is none.
  for (const char* value : {"0", "-5", "", "wide", "12x", "+0"})
    QTest::addRow("80 with COLUMNS=%s", value) << QStringList{"-f", "ansi"} << 0 << QByteArray("COLUMNS=") + value << 80 << 30;
  QTest::newRow("-w wins") << QStringList{"-f", "ansi", "-w", "12"} << 37 << QByteArray() << 12 << 4;
  QTest::newRow("-o - with no format") << QStringList{"-o", "-"} << 20 << QByteArray() << 20 << 7;
  QTest::newRow("a wide custom text takes two columns") << QStringList{"-f", "ansi", "-t", "漢"} << 30 << QByteArray()
                                                        << 15 << 5;
}

void TestFormats::terminalWidth() {
  QFETCH(QStringList, arguments);
  QFETCH(int, ptyColumns);
  QFETCH(QByteArray, columnsVariable);
  QFETCH(int, cells);
  QFETCH(int, rows);
  QTemporaryDir dir;
  QVERIFY(varied(40, 30).save(dir.filePath("cat.png")));
  // Full colour is announced in each row, so the check below can look for one kind of escape.
  QByteArrayList env{"COLORTERM=truecolor", "TERM=xterm-256color"};
  if (!columnsVariable.isEmpty()) env << columnsVariable;
  const QByteArray out = onTerminal(arguments << "-q" << dir.filePath("cat.png"), ptyColumns, env);
  // The texts onTerminal returns for a failure hold no escape, so they are caught here and shown
  // in the message.
  QVERIFY2(!out.contains("<HTML>") && out.contains("\x1b[38;2;"), out.left(200).constData());
  // The last line ends with a newline too; skipping empty parts drops the piece after it.
  const QStringList lines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), rows);
  static const QRegularExpression escapes(QStringLiteral("\x1b\\[[0-9;]*m"));
  QString first = lines.first();
  // Without the escapes just the cells' characters are left to be counted.
  first.remove(escapes);
  const QString unit = arguments.contains("-t") ? QStringLiteral("漢") : QStringLiteral("@");
  QCOMPARE(first.size(), cells * unit.size());
}

// The options that shape the output (-f, --colors, -o, -q, the art's) and the colours a
// terminal's variables choose (NO_COLOR, COLORTERM, TERM), each with
// standard output on a terminal, a pipe, closed and full. The model: what
// reaches a terminal or a pipe is, byte for byte, what the same job with the
// model's format and colours writes into a file of -o; closed or full, the
// run fails with one line that says why (with -q too), and a file of -o is
// written whatever standard output is.
Q_DECLARE_METATYPE(Stream)

void TestFormats::everyStream_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QByteArrayList>("environment");
  QTest::addColumn<Stream>("stream");
  QTest::addColumn<QStringList>("reference");  // the same bytes into a file; empty: nothing on standard output
  QTest::addColumn<QString>("message");        // the failure's line after the picture's name; empty: success, silence
  const Stream streams[] = {Stream::Terminal, Stream::Pipe, Stream::Closed, Stream::Full};
  const auto failure = [](Stream s) {
    return s == Stream::Closed ? QStringLiteral("cannot write the page -: bad file descriptor")
           : s == Stream::Full ? QStringLiteral("cannot write the page -: no space left on device")
                               : QString();
  };
  const QStringList size{"-w", "10"};
  int n = 0;
  // Each format and each colour of ansi, named.
  for (const QStringList& format :
       {QStringList{"-f", "page"}, QStringList{"-f", "web"}, QStringList{"-f", "text"}, QStringList{"-f", "svg"},
        QStringList{"-f", "png"}, QStringList{"-f", "ansi", "--colors", "full"}, QStringList{"-f", "ansi", "--colors", "256"},
        QStringList{"-f", "ansi", "--colors", "16"}, QStringList{"-f", "ansi", "--colors", "none"},
        QStringList{"-m", "mono", "-f", "ansi", "--colors", "full"},
        // and the art's choices in the formats that carry them
        QStringList{"-m", "color", "-f", "ansi", "--symbols", "half"},
        QStringList{"-m", "color", "-f", "web", "--sample", "average", "--symbols", "ascii", "--fill"},
        QStringList{"-m", "color", "-f", "png", "--symbols", "braille", "--background", "dark"},
        QStringList{"-m", "mono", "-f", "text", "--symbols", "blocks", "--levels", "auto"},
        QStringList{"-m", "color", "-f", "svg", "--symbols", "blocks", "--gamma", "1.5"},
        QStringList{"-f", "web", "-t", "かもじ", "--text-flow"},
        QStringList{"-m", "mono", "-f", "page", "--symbols", "ascii", "--invert"}}) {
    for (const Stream s : streams) {
      const QStringList quiet = n++ % 2 ? QStringList{"-q"} : QStringList{};
      const QStringList reference = format + size + QStringList{"-o", "REFERENCE"};
      QTest::addRow("%s to %s%s", qPrintable(format.join(u' ')), kStreamNames[int(s)], quiet.isEmpty() ? "" : ", -q")
          << format + size + quiet + QStringList{"-o", "-"} << QByteArrayList{"TERM=xterm"} << s
          << (failure(s).isEmpty() ? reference : QStringList()) << failure(s);
      QTest::addRow("%s into a file of -o, standard output %s", qPrintable(format.join(u' ')), kStreamNames[int(s)])
          << format + size + quiet + QStringList{"-o", "FILE"} << QByteArrayList{"TERM=xterm"} << s << QStringList()
          << QString();
    }
  }
  // The terminal's variables change no other format, on a terminal or a pipe.
  for (const char* format : {"page", "web", "text", "svg", "png"})
    for (const QByteArrayList& environment : {QByteArrayList{"NO_COLOR=1"}, QByteArrayList{"COLORTERM=truecolor"},
                                              QByteArrayList{"TERM=xterm-256color"}, QByteArrayList{"TERM=dumb"},
                                              QByteArrayList{}})
      for (const Stream s : {Stream::Terminal, Stream::Pipe})
        QTest::addRow("-f %s, %s, to %s", format,
                      environment.isEmpty() ? "no variables" : environment.join(' ').constData(), kStreamNames[int(s)])
            << QStringList{"-f", format} + size + QStringList{"-o", "-"} << environment << s
            << QStringList{"-f", format} + size + QStringList{"-o", "REFERENCE"} << QString();
  // The colours a terminal's variables choose, for ansi named and for -o -
  // without a format (ansi on a terminal, else the page).
  const struct {
    QByteArrayList environment;
    const char* onTerminal;
    const char* elsewhere;
  } defaults[] = {
      {{"NO_COLOR=1", "COLORTERM=truecolor"}, "none", "none"},
      {{"NO_COLOR=", "TERM=xterm-256color"}, "none", "none"},
      {{"COLORTERM=truecolor", "TERM=xterm"}, "full", "full"},
      {{"COLORTERM=24bit"}, "none", "full"},  // a terminal that names no TERM
      {{"COLORTERM=yes", "TERM=xterm-256color"}, "256", "256"},
      {{"TERM=screen-256color"}, "256", "256"},
      {{"TERM=xterm"}, "16", "16"},
      {{"TERM=256colors"}, "16", "16"},
      {{"TERM=dumb"}, "none", "16"},
      {{}, "none", "16"},
  };
  for (const auto& d : defaults) {
    const QString named = d.environment.isEmpty() ? QStringLiteral("no variables") : QString::fromLatin1(d.environment.join(' '));
    for (const Stream s : streams) {
      const QString colours = QLatin1String(s == Stream::Terminal ? d.onTerminal : d.elsewhere);
      QTest::addRow("-f ansi, %s, to %s", qPrintable(named), kStreamNames[int(s)])
          << QStringList{"-f", "ansi"} + size << d.environment << s
          << (failure(s).isEmpty() ? QStringList{"-f", "ansi", "--colors", colours} + size + QStringList{"-o", "REFERENCE"}
                                   : QStringList())
          << failure(s);
      const QStringList asOnTerminal = s == Stream::Terminal ? QStringList{"-f", "ansi", "--colors", colours} : QStringList{"-f", "page"};
      QTest::addRow("-o - alone, %s, to %s", qPrintable(named), kStreamNames[int(s)])
          << size + QStringList{"-o", "-"} << d.environment << s
          << (failure(s).isEmpty() ? asOnTerminal + size + QStringList{"-o", "REFERENCE"} : QStringList()) << failure(s);
    }
  }
}

void TestFormats::everyStream() {
  QFETCH(QStringList, arguments);
  QFETCH(QByteArrayList, environment);
  QFETCH(Stream, stream);
  QFETCH(QStringList, reference);
  QFETCH(QString, message);
  static QTemporaryDir dir;  // one picture for every row, the references made once each
  static QHash<QString, QByteArray> references;
  const QString picture = dir.filePath(QStringLiteral("cat.png"));
  if (!QFile::exists(picture)) QVERIFY(varied(40, 30).save(picture));

  QByteArray expected;
  if (!reference.isEmpty()) {
    const QString key = reference.join(u' ');
    if (!references.contains(key)) {
      const QString file = dir.filePath(QStringLiteral("reference"));
      reference.replace(reference.indexOf("REFERENCE"), file);
      const Ran made = runOn(Stream::Pipe, reference << picture, {});
      QVERIFY2(made.status == 0 && made.out.isEmpty(), made.err.constData());
      QFile f(file);
      if (f.open(QIODevice::ReadOnly)) references[key] = f.readAll();
      f.remove();
      QVERIFY(!references[key].isEmpty());
    }
    expected = references[key];
  }
  const qsizetype toFile = arguments.indexOf("FILE");
  const QString file = dir.filePath(QStringLiteral("out"));
  if (toFile >= 0) arguments[toFile] = file;
  const Ran ran = runOn(stream, arguments << picture, environment);
  if (!ran.skipped.isEmpty()) QSKIP(qPrintable(ran.skipped));
  QVERIFY2(ran.status >= 0, "the converter hung or did not start");
  QCOMPARE(QString::fromUtf8(ran.err), message.isEmpty() ? QString() : "kamojira-convert: " + picture + ": " + message + "\n");
  QVERIFY(WIFEXITED(ran.status));
  QCOMPARE(WEXITSTATUS(ran.status), message.isEmpty() ? 0 : 1);
  if (stream == Stream::Terminal || stream == Stream::Pipe) QVERIFY2(ran.out == expected, ran.out.left(60).toPercentEncoding().constData());
  if (toFile >= 0) {
    // The file of -o holds what the same job writes to a pipe.
    arguments.replace(toFile, QStringLiteral("-"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), runOn(Stream::Pipe, arguments, {"TERM=xterm"}).out);
    f.remove();
  }
}

// A run ended in the middle of its output, in every format: the pipe it
// writes into closed by its reader once a piece has come (a size drawn with a
// printed seed), which ends it quietly by SIGPIPE as any program; or its file
// stopped at half of its size by the limit on a file's size, which fails the
// page with its line and leaves the old file as it was, nothing beside it.
void TestFormats::endedInTheMiddle_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("pipe");
  for (const QStringList& format :
       {QStringList{"-f", "page"}, QStringList{"-f", "web"}, QStringList{"-f", "text"}, QStringList{"-f", "svg"},
        QStringList{"-f", "png"}, QStringList{"-f", "ansi", "--colors", "full"}, QStringList{"-m", "mono", "-f", "ansi"},
        QStringList{"-m", "color", "-f", "ansi", "--symbols", "half"},
        QStringList{"-m", "color", "-f", "png", "--symbols", "braille", "--sample", "average"},
        QStringList{"-m", "color", "-f", "web", "--symbols", "ascii", "--fill"}})
    for (const bool pipe : {true, false})
      QTest::addRow("%s, %s", qPrintable(format.join(u' ')), pipe ? "a pipe closed by its reader" : "a file stopped half-way")
          << format + QStringList{"-w", !format.contains("png") ? "1000" : format.contains("--symbols") ? "700" : "300"} << pipe;  // cells of one colour pack tightly
}

void TestFormats::endedInTheMiddle() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, pipe);
  QTemporaryDir dir;
  const QString picture = dir.filePath(QStringLiteral("cat.png"));
  QVERIFY(varied(40, 30).save(picture));
  const Ran whole = runOn(Stream::Pipe, arguments + QStringList{"-o", "-", picture}, {});
  QCOMPARE(whole.status, 0);
  QVERIFY2(whole.out.size() > 200 * 1024, qPrintable(QString::number(whole.out.size())));  // more than a pipe holds
  if (pipe) {
    std::mt19937 draw(3207 + uint32_t(qHash(arguments.join(u' '))));
    const qsizetype piece = 1 + qsizetype(draw() % 60000);
    const Ran cut = runOn(Stream::Pipe, arguments + QStringList{"-o", "-", picture}, {}, 80, false, piece);
    QVERIFY2(WIFSIGNALED(cut.status) && WTERMSIG(cut.status) == SIGPIPE,
             qPrintable(QStringLiteral("status %1 after %2 bytes read (seed 3207)").arg(cut.status).arg(piece)));
    QCOMPARE(cut.err, QByteArray());
    QVERIFY(whole.out.startsWith(cut.out.left(piece)));
    return;
  }
  const QString page = dir.filePath(QStringLiteral("art.out"));
  QFile old(page);
  QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the old file") == 12);
  old.close();
  rlimit limit{};
  QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit saved = limit;
  limit.rlim_cur = rlim_t(whole.out.size() / 2);
  QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const Ran cut = runOn(Stream::Pipe, arguments + QStringList{"-o", page, picture}, {});
  QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  QVERIFY(WIFEXITED(cut.status));
  QCOMPARE(WEXITSTATUS(cut.status), 1);
  QCOMPARE(QString::fromUtf8(cut.err), "kamojira-convert: " + picture + ": cannot write the page " + page +
                                           ": file too large for the limit on a file's size (ulimit -f)\n");
  QCOMPARE(readAll(page), QStringLiteral("the old file"));
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"art.out", "cat.png"}));
}

// One file named in two spellings is one file: "./", a doubled slash, "..",
// a symbolic link to its folder, an absolute path. Two pictures of a batch
// whose pages would be one file clash (the second is not converted, the
// first's page stays), and an output that would be the picture itself is
// refused, whichever spelling each takes.
namespace {
const struct {
  const char* name;
  const char* prefix;  // before the file's name; "@" is the scratch folder's absolute path
} kSpellings[] = {
    {"plain", "real/"},          {"with ./", "./real/"},      {"a doubled slash", "real//"},
    {"up and back", "real/../real/"}, {"through a symbolic link", "link/"}, {"absolute", "@/real/"},
    {"absolute, through the link", "@/link/"},
};
}  // namespace

void TestFormats::onePlaceSpelledTwoWays_data() {
  QTest::addColumn<int>("first");
  QTest::addColumn<int>("second");  // -1: the picture itself as -o of the first
  for (int i = 0; i < int(std::size(kSpellings)); ++i) {
    for (int j = 0; j < int(std::size(kSpellings)); ++j)
      QTest::addRow("pages %s and %s", kSpellings[i].name, kSpellings[j].name) << i << j;
    QTest::addRow("the picture itself, %s", kSpellings[i].name) << i << -1;
  }
}

void TestFormats::onePlaceSpelledTwoWays() {
  QFETCH(int, first);
  QFETCH(int, second);
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
  QVERIFY(QFile::link(QStringLiteral("real"), dir.filePath(QStringLiteral("link"))));
  QVERIFY(varied(40, 30).save(dir.filePath(QStringLiteral("real/a.png"))));
  QVERIFY(varied(30, 20).save(dir.filePath(QStringLiteral("real/a.bmp"))));
  const auto spelled = [&](int k, const char* name) {
    return QString::fromLatin1(kSpellings[k].prefix).replace(u'@', dir.path()) + QLatin1String(name);
  };
  const auto run = [&](const QStringList& arguments) {
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(tree_paths::Path(KAMOJIRA_CONVERT), QStringList{"-q", "-w", "10"} + arguments);
    p.waitForFinished(10000);
    return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardError()), p.readAllStandardOutput());
  };
  const QByteArray picture = readAll(dir.filePath(QStringLiteral("real/a.png"))).toLatin1();
  if (second < 0) {
    const QString output = spelled(first, "a.png");
    const auto [code, said, out] = run({"-f", "png", "-o", output, QStringLiteral("real/a.png")});
    QCOMPARE(code, 1);
    QCOMPARE(said, "kamojira-convert: real/a.png: cannot create the page " + output + ": is the picture itself\n");
    QCOMPARE(readAll(dir.filePath(QStringLiteral("real/a.png"))).toLatin1(), picture);
    return;
  }
  const QString a = spelled(first, "a.png"), b = spelled(second, "a.bmp");
  const auto [code, said, out] = run({a, b});
  QCOMPARE(code, 1);
  QCOMPARE(said, "kamojira-convert: " + b + ": another picture of this run writes the page " + spelled(second, "a.html") + "\n");
  // The page is the first picture's.
  QCOMPARE(QDir(dir.filePath(QStringLiteral("real"))).entryList(QDir::Files), (QStringList{"a.bmp", "a.html", "a.png"}));
  QCOMPARE(readAll(dir.filePath(QStringLiteral("real/a.html"))).toLatin1(), std::get<2>(run({"-o", "-", a})));
}

// The narrowest terminals are as wide as they say: one and two columns, and
// three, for a tall picture (rows of half the picture's proportions).
void TestFormats::narrowestTerminals() {
  QTemporaryDir dir;
  QVERIFY(varied(10, 200).save(dir.filePath("tall.png")));
  for (const int columns : {1, 2, 3}) {
    const QByteArray out = onTerminal({"-f", "ansi", "-q", dir.filePath("tall.png")}, columns, {"TERM=xterm", "COLUMNS=50"});
    static const QRegularExpression escapes(QStringLiteral("\x1b\\[[0-9;]*m"));
    const QStringList lines = QString::fromUtf8(out).remove(escapes).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 10 * columns);
    for (const QString& line : lines) QCOMPARE(line.size(), columns);
  }
}

// The converter needs no display for any format, the PNG's glyphs included:
// with no platform named and no display to reach, the same bytes.
void TestFormats::noDisplayNeeded() {
  QTemporaryDir dir;
  QVERIFY(varied(40, 30).save(dir.filePath("cat.png")));
  for (const char* format : {"png", "svg", "page"}) {
    const QStringList arguments{"-q", "-f", format, "-w", "12", "-o", "-", dir.filePath("cat.png")};
    QProcess headless;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME"}) env.remove(QLatin1String(name));
    headless.setProcessEnvironment(env);
    headless.start(tree_paths::Path(KAMOJIRA_CONVERT), arguments);
    QVERIFY(headless.waitForFinished(10000));
    QVERIFY2(headless.exitStatus() == QProcess::NormalExit && headless.exitCode() == 0, headless.readAllStandardError().constData());
    QCOMPARE(headless.readAllStandardOutput(), runOn(Stream::Pipe, arguments, {}).out);
  }
}

// Batches, -j, --region, the memory budget and the safe file, in a format other than the page.
void TestFormats::batchesInEveryFormat() {
  QTemporaryDir dir;
  QVERIFY(varied(40, 30).save(dir.filePath("a.png")));
  QVERIFY(varied(30, 40).save(dir.filePath("b.bmp")));
  const auto run = [&](const QStringList& arguments) {
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(tree_paths::Path(KAMOJIRA_CONVERT), QStringList{"-q"} + arguments);
    p.waitForFinished(10000);
    return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
  };
  QCOMPARE(run({"-f", "svg", "-j", "2", "--region", "5,5,20,10", "--output-dir", "out", "a.png", "b.bmp"}).first, 0);
  QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), (QStringList{"a.svg", "b.svg"}));
  QCOMPARE(run({"-f", "svg", "--region", "5,5,20,10", "-o", "one.svg", "a.png"}).first, 0);
  QCOMPARE(readAll(dir.filePath("out/a.svg")), readAll(dir.filePath("one.svg")));

  const auto [code, said] = run({"-f", "png", "-w", "2000", "--max-memory", "1M", "-o", "big.png", "a.png"});
  QCOMPARE(code, 1);
  QVERIFY2(said.contains("too large for the memory available"), qPrintable(said));
  QVERIFY(!QFile::exists(dir.filePath("big.png")));

  // Never onto the picture itself.
  const QByteArray before = readAll(dir.filePath("a.png")).toLatin1();
  QCOMPARE(run({"-f", "png", "-o", "a.png", "a.png"}).first, 1);
  QCOMPARE(readAll(dir.filePath("a.png")).toLatin1(), before);
}

QTEST_MAIN(TestFormats)
// The edges of East Asian Width's wide and full-width ranges as Unicode
// draws them (tests/wide_ranges.h), each drawn into a table of its own.
void TestFormats::wideRangesAtTheirEdges_data() {
  QTest::addColumn<uint>("code");
  QTest::addColumn<int>("columns");
  for (const wide_ranges::Edge& e : wide_ranges::Edges()) QTest::addRow("U+%04X", uint(e.code)) << uint(e.code) << e.columns;
}

void TestFormats::wideRangesAtTheirEdges() {
  QFETCH(uint, code);
  QFETCH(int, columns);
  const char32_t c = code;
  const QString character = c < 0x10000 ? QString(QChar(char16_t(c))) : QString::fromUcs4(&c, 1);
  QCOMPARE(formats::TextColumns(character), columns);
  QCOMPARE(formats::TextColumns(QStringLiteral("a") + character + QStringLiteral("b")), columns + 2);
}

void TestFormats::columnsOfACustomText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("columns");
  QTest::newRow("Latin") << QStringLiteral("ab") << 2;
  QTest::newRow("a combining mark and a zero-width space take none") << QStringLiteral("e\u0301\u200B") << 1;
  QTest::newRow("the first and last of Hangul's leading jamo, and the vowel after them")
      << QStringLiteral("\u1100\u115F\u1160") << 5;
  QTest::newRow("kana and kanji") << QStringLiteral("かもじ漢") << 8;
  QTest::newRow("Hangul syllables, first and last") << QStringLiteral("\uAC00\uD7A3") << 4;
  QTest::newRow("fullwidth forms, and the halfwidth katakana after them") << QStringLiteral("\uFF01\uFF60\uFF61") << 5;
  QTest::newRow("a cat's face beyond the BMP") << QStringLiteral("\U0001F431") << 2;
}

// How many cells' width a custom text takes in a fixed-width face: two for
// the wide characters of East Asian scripts, none for marks.
void TestFormats::columnsOfACustomText() {
  QFETCH(QString, text);
  QFETCH(int, columns);
  QCOMPARE(formats::TextColumns(text), columns);
}

#include "test_formats.moc"
