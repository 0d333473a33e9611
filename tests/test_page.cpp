// The page's text: header, footer, the cell of each mode, colour codes, the
// brightness ramp, byte form, and the sampling grid with the row writer that
// Convert drives.
#include "core/base/pixels.h"
#include "core/cells/page.h"
#include "tests/watchdog.h"
#include "core/cells/sampling.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <clocale>
#include <langinfo.h>
#include <string>
#include <vector>

using page::CharMode;
using page::PixelColor;

Q_DECLARE_METATYPE(page::CharMode)

namespace {

constexpr PixelColor rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// A picture as RGB32 words, a row after the other.
struct Pixels {
  int width = 0, height = 0;
  std::vector<base::Rgb32> words;
};

// A picture whose pixel (x, y) has the given colour (as Point gives it).
Pixels pictureOf(int width, int height, const std::vector<PixelColor>& colours) {
  Pixels image{width, height, std::vector<base::Rgb32>(size_t(width) * size_t(height))};
  for (size_t i = 0; i < image.words.size(); ++i) {
    const PixelColor p = colours[i];
    image.words[i] = base::Rgb(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
  }
  return image;
}

sampling::Picture viewOf(const Pixels& image) {
  return {reinterpret_cast<const uchar*>(image.words.data()), image.width, image.height,
          qsizetype(image.width) * qsizetype(sizeof(base::Rgb32))};
}

// Runs the writer and gives what it appended, one entry per append.
QList<QByteArray> writePage(const sampling::PageJob& job, long* ticks = nullptr) {
  QList<QByteArray> appends;
  long count = 0;
  sampling::PageWriter writer(job);
  const bool failed = writer.Write(
      [&](const char* data, size_t size) {
        appends << QByteArray(data, qsizetype(size));
        return false;
      },
      [&](size_t cells) { count += long(cells); });
  if (failed) qWarning("the writer reported a failed append");
  if (ticks) *ticks = count;
  return appends;
}

// What the cell writer makes of one colour in a mode.
QByteArray cellOf(PixelColor p, CharMode mode, const QByteArray& custom = {}) {
  return page::CellWriter(mode, custom).Cell(p);
}

// The place of a monochrome cell's glyph in the ramp.
int rampIndexOf(PixelColor p) {
  const QByteArray cell = cellOf(p, CharMode::Monochrome);
  const char* ramp = page::kGlyphRamp;
  const auto at = std::find(ramp, ramp + 9, cell.isEmpty() ? char(0) : cell[0]);
  return cell.size() == 1 && at != ramp + 9 ? int(at - ramp) : -1;
}

// The six characters of a colour cell's code.
QByteArray colorCodeOf(PixelColor p) {
  const QByteArray cell = cellOf(p, CharMode::Color);
  return cell.startsWith("<FONT COLOR=\"#") ? cell.mid(14, 6) : QByteArray("<no code>");
}

// Restores LC_CTYPE when a test leaves.
class CtypeLocale {
 public:
  explicit CtypeLocale(const char* name) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~CtypeLocale() { std::setlocale(LC_CTYPE, saved_.constData()); }
  bool ok() const { return ok_; }

 private:
  QByteArray saved_;
  bool ok_ = false;
};

}  // namespace

class TestPage : public QObject {
  Q_OBJECT

 private slots:
  void init() { watch.Start(); }
  void cleanup() { watch.Stop(); }
  void wholeDocumentExample();
  void rampIndex_data();
  void rampIndex();
  void colorCode_data();
  void colorCode();
  void cellText_data();
  void cellText();
  void pageIsItsCells_data();
  void pageIsItsCells();
  void monochromeRowsInsideThePicture_data();
  void monochromeRowsInsideThePicture();
  void samplePosition_data();
  void samplePosition();
  void outsideThePicture();
  void writerAppendsOneRowAtATime();
  void byteForm_data();
  void byteForm();
  void byteFormInPlainLocales();
  void byteFormInLatin1Locale();

 private:
  FunctionWatch watch;
};

// Monochrome, 2 x 2: white and grey 128 in the first row, pure red and grey 32
// in the second.
void TestPage::wholeDocumentExample() {
  const Pixels image = pictureOf(2, 2, {0xFFFFFF, 0x808080, 0x0000FF, 0x202020});
  sampling::PageJob job;
  job.picture = viewOf(image);
  job.selection = {0, 0, 2, 2};
  job.columnBound = 1;
  job.rowBound = 1;
  job.mode = CharMode::Monochrome;

  const QByteArray document = writePage(job).join();
  const QByteArray expected =
      "<HTML>\n"
      "<BODY BGCOLOR=black TEXT=white>\n"
      "<FONT SIZE=1><PRE>@/\n"
      ":.\n"
      "</PRE></FONT>\n"
      "</BODY>\n"
      "</HTML>\n";
  QCOMPARE(expected.size(), 93);
  QCOMPARE(document, expected);
}

void TestPage::rampIndex_data() {
  QTest::addColumn<PixelColor>("colour");
  QTest::addColumn<int>("index");

  // Each boundary of the ramp, by the sum of the three bytes.
  const int lastOfIndex[] = {85, 171, 257, 343, 429, 515, 601, 687};
  for (int k = 0; k < 8; ++k) {
    const int s = lastOfIndex[k];
    // Spread the sum over the three bytes so each byte position counts.
    const auto spread = [](int sum) { return rgb(std::min(sum, 255), std::min(std::max(sum - 255, 0), 255),
                                                 std::max(sum - 510, 0)); };
    QTest::addRow("sum %d", s) << spread(s) << k;
    QTest::addRow("sum %d", s + 1) << spread(s + 1) << k + 1;
  }
  QTest::newRow("black") << 0 << 0;
  QTest::newRow("white, sum 765") << 0xFFFFFF << 8;
  QTest::newRow("grey 85, sum 255") << rgb(85, 85, 85) << 2;
  QTest::newRow("grey 86, sum 258") << rgb(86, 86, 86) << 3;
  QTest::newRow("blue only 255") << rgb(0, 0, 255) << 2;
  QTest::newRow("green only 255") << rgb(0, 255, 0) << 2;
  QTest::newRow("outside the picture") << -1 << 5;
}

void TestPage::rampIndex() {
  QFETCH(PixelColor, colour);
  QFETCH(int, index);
  QCOMPARE(rampIndexOf(colour), index);
}

void TestPage::colorCode_data() {
  QTest::addColumn<PixelColor>("colour");
  QTest::addColumn<QByteArray>("code");

  QTest::newRow("orange") << 0x0080FF << QByteArray("FF8000");
  QTest::newRow("short hex gets leading zeros") << 0x010203 << QByteArray("030201");
  QTest::newRow("black") << 0 << QByteArray("000000");
  QTest::newRow("white") << 0xFFFFFF << QByteArray("FFFFFF");
  QTest::newRow("pure blue") << 0xFF0000 << QByteArray("0000FF");
  QTest::newRow("upper-case digits") << 0xABCDEF << QByteArray("EFCDAB");
  QTest::newRow("outside the picture") << -1 << QByteArray("FFFFFF");
}

void TestPage::colorCode() {
  QFETCH(PixelColor, colour);
  QFETCH(QByteArray, code);
  QCOMPARE(colorCodeOf(colour), code);
}

void TestPage::cellText_data() {
  QTest::addColumn<PixelColor>("colour");
  QTest::addColumn<CharMode>("mode");
  QTest::addColumn<QString>("custom");
  QTest::addColumn<QString>("cell");

  QTest::newRow("monochrome orange") << 0x0080FF << CharMode::Monochrome << "@" << "/";
  QTest::newRow("colour orange") << 0x0080FF << CharMode::Color << "@" << R"(<FONT COLOR="#FF8000">/</FONT>)";
  QTest::newRow("any-char orange") << 0x0080FF << CharMode::ColorAnyChar << "@" << R"(<FONT COLOR="#FF8000">@</FONT>)";
  QTest::newRow("monochrome black is a space") << 0 << CharMode::Monochrome << "@" << " ";
  QTest::newRow("colour black") << 0 << CharMode::Color << "@" << R"(<FONT COLOR="#000000"> </FONT>)";
  QTest::newRow("monochrome white") << 0xFFFFFF << CharMode::Monochrome << "" << "@";
  QTest::newRow("colour outside the picture") << -1 << CharMode::Color << "" << R"(<FONT COLOR="#FFFFFF">0</FONT>)";
  QTest::newRow("empty custom text") << 0x0080FF << CharMode::ColorAnyChar << "" << R"(<FONT COLOR="#FF8000"></FONT>)";
  QTest::newRow("several characters") << 0x010203 << CharMode::ColorAnyChar << "ab c"
                                      << R"(<FONT COLOR="#030201">ab c</FONT>)";
  QTest::newRow("markup unchanged") << 0x0080FF << CharMode::ColorAnyChar << "<b>&"
                                    << R"(<FONT COLOR="#FF8000"><b>&</FONT>)";
  QTest::newRow("custom text ignored in colour") << 0 << CharMode::Color << "xyz" << R"(<FONT COLOR="#000000"> </FONT>)";
  QTest::newRow("Japanese custom text") << 0xFFFFFF << CharMode::ColorAnyChar << "漢字"
                                        << R"(<FONT COLOR="#FFFFFF">漢字</FONT>)";
}

void TestPage::cellText() {
  QFETCH(PixelColor, colour);
  QFETCH(CharMode, mode);
  QFETCH(QString, custom);
  QFETCH(QString, cell);
  const page::CellWriter cells(mode, custom.toUtf8());
  QCOMPARE(cells.Cell(colour), cell.toUtf8());
  QCOMPARE(cells.CellBytes(), size_t(cell.toUtf8().size()));
  if (mode == CharMode::Color) QCOMPARE(cell.size(), 30);
}

void TestPage::pageIsItsCells_data() {
  QTest::addColumn<CharMode>("mode");
  QTest::addColumn<QString>("custom");

  QTest::newRow("monochrome") << CharMode::Monochrome << "@";
  QTest::newRow("colour") << CharMode::Color << "@";
  QTest::newRow("any char") << CharMode::ColorAnyChar << "@";
  QTest::newRow("any char, empty") << CharMode::ColorAnyChar << "";
  QTest::newRow("any char, 7 bytes with markup") << CharMode::ColorAnyChar << "<&>\"漢";
  QTest::newRow("any char, 8 bytes") << CharMode::ColorAnyChar << "12345678";
  QTest::newRow("any char, long") << CharMode::ColorAnyChar << "漢字かな交じりの長い文字列";
}

// The rows are the cells of the sampled colours side by side, each row ended
// by a line feed, between the header and the footer. 257 x 65 cells, one per
// pixel (bounds 256 and 64 divide exactly), over a 255 x 63 picture with every
// sum of the ramp, black, white and random colours; the selection reaches one
// pixel beyond the picture on every side, so the outside cells are there too.
void TestPage::pageIsItsCells() {
  QFETCH(CharMode, mode);
  QFETCH(QString, custom);

  const int width = 255, height = 63;
  std::vector<PixelColor> colours;
  for (int s = 0; s <= 765; ++s) colours.push_back(rgb(std::min(s, 255), std::clamp(s - 255, 0, 255), std::clamp(s - 510, 0, 255)));
  for (int s = 0; s <= 765; ++s) colours.push_back(rgb(std::clamp(s - 510, 0, 255), std::min(s, 255), std::clamp(s - 255, 0, 255)));
  QRandomGenerator random(20240601);
  while (colours.size() < size_t(width * height)) colours.push_back(PixelColor(random.bounded(0x1000000)));
  const Pixels image = pictureOf(width, height, colours);

  sampling::PageJob job;
  job.picture = viewOf(image);
  job.selection = {-1, -1, float(width + 2), float(height + 2)};
  job.columnBound = width + 1;  // 257 columns over 257 pixels
  job.rowBound = int16_t(height + 1);
  job.mode = mode;
  job.customBytes = custom.toUtf8();

  const page::CellWriter cells(mode, job.customBytes);
  QByteArray expected = page::kHeader;
  for (int y = -1; y <= height; ++y) {
    for (int x = -1; x <= width; ++x) {
      const bool inside = x >= 0 && y >= 0 && x < width && y < height;
      const PixelColor p = inside ? colours[size_t(y * width + x)] : -1;
      QCOMPARE(sampling::PixelAt(job.picture, float(x), float(y)), p);
      expected += cells.Cell(p);
    }
    expected += page::kRowEnd;
  }
  expected += page::kFooter;

  long ticks = 0;
  const QByteArray document = writePage(job, &ticks).join();
  QCOMPARE(ticks, long(width + 2) * (height + 2));
  QCOMPARE(document, expected);
  QCOMPARE(double(document.size()), sampling::PageBytes(job));
}

void TestPage::monochromeRowsInsideThePicture_data() {
  QTest::addColumn<int>("pixels");  // across the picture, all selected
  QTest::addColumn<int>("columns");
  for (int n = 1; n <= 17; ++n) QTest::addRow("%d cells, a pixel each", n) << n << n;
  QTest::newRow("766 cells, a pixel each") << 766 << 766;
  QTest::newRow("766 pixels, every third") << 766 << 256;
  QTest::newRow("fewer pixels than cells") << 7 << 61;
  QTest::newRow("a pixel each but the last") << 40 << 41;
}

// Rows all inside the picture, whose monochrome cells are written several at
// a time: each the glyph of its pixel as Cell gives it, for every sum of the
// ramp, side by side or far apart.
void TestPage::monochromeRowsInsideThePicture() {
  QFETCH(int, pixels);
  QFETCH(int, columns);
  const int height = 3;
  std::vector<PixelColor> colours;
  for (int i = 0; i < pixels * height; ++i) {
    const int s = (i * 7) % 766;  // every sum in the long rows
    colours.push_back(rgb(std::clamp(s - 510, 0, 255), std::clamp(s, 0, 255), std::clamp(s - 255, 0, 255)));
  }
  const Pixels image = pictureOf(pixels, height, colours);
  sampling::PageJob job;
  job.picture = viewOf(image);
  job.selection = {0, 0, float(pixels), float(height)};
  job.columnBound = columns - 1;
  job.rowBound = int16_t(height - 1);
  const page::CellWriter cells(CharMode::Monochrome, {});
  QByteArray expected = page::kHeader;
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < columns; ++j)
      expected += cells.Cell(sampling::PixelAt(job.picture, sampling::SamplePosition(0, float(pixels), j, job.columnBound),
                                               sampling::SamplePosition(0, float(height), i, job.rowBound)));
    expected += page::kRowEnd;
  }
  QCOMPARE(writePage(job).join(), expected + page::kFooter);
}

void TestPage::samplePosition_data() {
  QTest::addColumn<float>("start");
  QTest::addColumn<float>("size");
  QTest::addColumn<double>("bound");
  QTest::addColumn<QList<float>>("positions");

  QTest::newRow("2 over 10") << 0.0f << 10.0f << 1.0 << QList<float>{0, 9};
  QTest::newRow("3 over 10") << 0.0f << 10.0f << 2.0 << QList<float>{0, 4, 9};
  QTest::newRow("4 over 10") << 0.0f << 10.0f << 3.0 << QList<float>{0, 3, 6, 9};
  QTest::newRow("4 over 10 from 5") << 5.0f << 10.0f << 3.0 << QList<float>{5, 8, 11, 14};
  QTest::newRow("4 over 2") << 0.0f << 2.0f << 3.0 << QList<float>{0, 0, 0, 1};
  QTest::newRow("12 over 100")
      << 0.0f << 100.0f << 11.0 << QList<float>{0, 9, 18, 26, 36, 45, 53, 63, 72, 81, 90, 99};
  QTest::newRow("12 over 100 from 7.5")
      << 7.5f << 100.0f << 11.0 << QList<float>{7.5, 16.5, 25.5, 33.5, 43.5, 52.5, 60.5, 70.5, 79.5, 88.5, 97.5, 106.5};
  QTest::newRow("bound 0 is the first pixel") << 3.0f << 10.0f << 0.0 << QList<float>{3};
  QTest::newRow("bound 0, width 1") << 3.0f << 1.0f << 0.0 << QList<float>{3};
  QTest::newRow("from a negative left") << -2.0f << 4.0f << 1.0 << QList<float>{-2, 1};
}

void TestPage::samplePosition() {
  QFETCH(float, start);
  QFETCH(float, size);
  QFETCH(double, bound);
  QFETCH(QList<float>, positions);
  QList<float> actual;
  for (int k = 0; k <= int(bound); ++k) actual << sampling::SamplePosition(start, size, k, bound);
  QCOMPARE(actual, positions);
}

// A cell beyond the picture reads -1: glyph "0" and code FFFFFF, through the
// writer as through the single-pixel reader.
void TestPage::outsideThePicture() {
  const Pixels image = pictureOf(2, 1, {0x000000, 0x0080FF});
  const sampling::Picture picture = viewOf(image);
  QCOMPARE(sampling::PixelAt(picture, 0, 0), 0);
  QCOMPARE(sampling::PixelAt(picture, 1.9f, 0.5f), 0x0080FF);
  QCOMPARE(sampling::PixelAt(picture, 2, 0), -1);
  QCOMPARE(sampling::PixelAt(picture, 0, 1), -1);
  QCOMPARE(sampling::PixelAt(picture, -0.5f, 0), -1);
  QCOMPARE(sampling::PixelAt(picture, 0, -1), -1);
  QCOMPARE(sampling::PixelAt(sampling::Picture{}, 0, 0), -1);

  sampling::PageJob job;
  job.picture = picture;
  job.selection = {-1, -1, 4, 3};  // columns -1, 0, 1, 2 over rows -1, 1
  job.columnBound = 3;
  job.rowBound = 1;
  job.mode = CharMode::Color;
  const QByteArray out = R"(<FONT COLOR="#FFFFFF">0</FONT>)";
  const QByteArray black = R"(<FONT COLOR="#000000"> </FONT>)";
  const QByteArray orange = R"(<FONT COLOR="#FF8000">/</FONT>)";
  const QList<QByteArray> appends = writePage(job);
  QCOMPARE(appends.size(), 3);
  QCOMPARE(appends[0], page::kHeader + out + out + out + out + "\n");
  // Row 1 samples y = 1, below the one-row picture.
  QCOMPARE(appends[1], out + out + out + out + "\n");

  job.selection = {-1, 0, 4, 1};
  job.rowBound = 0;
  QCOMPARE(writePage(job).value(0), page::kHeader + out + black + orange + out + "\n");

  // No picture at all: every cell is outside.
  job.picture = {};
  job.mode = CharMode::Monochrome;
  QCOMPARE(writePage(job).value(0), QByteArray(page::kHeader) + "0000\n");
}

// The header travels with the first row, each later row is one append, the
// footer is the last; the page has line feeds only and ends with one.
void TestPage::writerAppendsOneRowAtATime() {
  const Pixels image = pictureOf(3, 3, {0, 0x808080, 0xFFFFFF, 0x404040, 0xC0C0C0, 0x202020, 0xFFFFFF, 0, 0x808080});
  sampling::PageJob job;
  job.picture = viewOf(image);
  job.selection = {0, 0, 3, 3};
  job.columnBound = 2;
  job.rowBound = 2;
  job.mode = CharMode::Monochrome;

  long ticks = 0;
  QList<QByteArray> appends = writePage(job, &ticks);
  QCOMPARE(ticks, 9);
  const QList<QByteArray> expected = {
      QByteArray(page::kHeader) + " /@\n", ":$.\n", "@ /\n", "</PRE></FONT>\n</BODY>\n</HTML>\n"};
  QCOMPARE(appends, expected);

  // No rows at all (a row bound below 0): header and footer in one append.
  job.rowBound = -1;
  appends = writePage(job, &ticks);
  QCOMPARE(ticks, 0);
  QCOMPARE(appends, QList<QByteArray>{QByteArray(page::kHeader) + page::kFooter});

  // No columns (a column bound below 0): empty rows.
  job.rowBound = 1;
  job.columnBound = -0.5;
  appends = writePage(job, &ticks);
  QCOMPARE(ticks, 0);
  QCOMPARE(appends, (QList<QByteArray>{QByteArray(page::kHeader) + "\n", "\n", page::kFooter}));

  // A fractional column bound: the whole numbers up to it.
  job.columnBound = 1.5;
  appends = writePage(job, &ticks);
  QCOMPARE(ticks, 4);
  QCOMPARE(appends.value(0), QByteArray(page::kHeader) + " /\n");  // x = 0 and floor(1 / 1.5 * 2) = 1

  // Stopping at the first failed append: nothing after it is written.
  job.columnBound = 2;
  job.rowBound = 2;
  int calls = 0;
  sampling::PageWriter writer(job);
  QVERIFY(writer.Write([&](const char*, size_t) { return ++calls == 2; }, [](size_t) {}));
  QCOMPARE(calls, 2);

  for (const CharMode mode : {CharMode::Monochrome, CharMode::Color, CharMode::ColorAnyChar}) {
    job.mode = mode;
    job.customBytes = "x";
    const QByteArray document = writePage(job).join();
    QVERIFY(!document.contains('\r'));
    QVERIFY(document.endsWith('\n'));
    QCOMPARE(document.count('\n'), 2 + 3 + 3);  // two header lines, three rows, three footer lines
  }
}

void TestPage::byteForm_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("bytes");

  QTest::newRow("ascii") << "<FONT SIZE=1>@\n" << QByteArray("<FONT SIZE=1>@\n");
  QTest::newRow("empty") << "" << QByteArray();
  QTest::newRow("two bytes: e acute") << "é" << QByteArray("\xC3\xA9");
  QTest::newRow("two bytes: Cyrillic") << "Жи" << QByteArray("\xD0\x96\xD0\xB8");
  // Each side of each change of length.
  QTest::newRow("the last of one byte, U+007F, beside e acute") << QString(QChar(0x7F)) + "é" << QByteArray("\x7F\xC3\xA9");
  QTest::newRow("the first of two bytes, U+0080") << QString(QChar(0x0080)) << QByteArray("\xC2\x80");
  QTest::newRow("the last of two bytes, U+07FF") << QString(QChar(0x07FF)) << QByteArray("\xDF\xBF");
  QTest::newRow("the first of three bytes, U+0800") << QString(QChar(0x0800)) << QByteArray("\xE0\xA0\x80");
  QTest::newRow("Japanese in UTF-8") << "漢字" << QByteArray("\xE6\xBC\xA2\xE5\xAD\x97");
  QTest::newRow("half-width katakana") << "ﾃﾞ" << QByteArray("\xEF\xBE\x83\xEF\xBE\x9E");
  QTest::newRow("mixed") << "a漢b" << QByteArray("a\xE6\xBC\xA2" "b");
  QTest::newRow("the last of three bytes, U+FFFD") << QString(QChar(0xFFFD)) << QByteArray("\xEF\xBF\xBD");
  QTest::newRow("the last of three bytes at all, U+FFFF") << QString(QChar(0xFFFF)) << QByteArray("\xEF\xBF\xBF");
  QTest::newRow("the last of four bytes, U+10FFFF") << QString::fromUcs4(U"\U0010FFFF") << QByteArray("\xF4\x8F\xBF\xBF");
  QTest::newRow("the first of four bytes, U+10000") << QString::fromUcs4(U"\U00010000") << QByteArray("\xF0\x90\x80\x80");
  QTest::newRow("outside the BMP") << QString::fromUcs4(U"\U0001F600") << QByteArray("\xF0\x9F\x98\x80");
  QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
}

void TestPage::byteForm() {
  QFETCH(QString, text);
  QFETCH(QByteArray, bytes);
  CtypeLocale utf8("C.UTF-8");
  if (!utf8.ok()) QSKIP("no UTF-8 locale");
  QCOMPARE(page::ByteForm(text), bytes);
}

// The C and POSIX locales name no character set of the user's: the page is
// UTF-8 there, rather than "?" for every character beyond ASCII.
void TestPage::byteFormInPlainLocales() {
  for (const char* name : {"C", "POSIX"}) {
    CtypeLocale plain(name);
    QVERIFY(plain.ok());
    QCOMPARE(page::ByteForm(QStringLiteral("a漢b")), QByteArray("a\xE6\xBC\xA2" "b"));
    QCOMPARE(page::ByteForm(QString::fromUcs4(U"\U0001F600")), QByteArray("\xF0\x9F\x98\x80"));
    QCOMPARE(page::ByteForm(QStringLiteral("<@>")), QByteArray("<@>"));
  }
}

// A locale that names its character set keeps it: a character it lacks
// becomes one "?". Latin-1, built with localedef when it is not installed.
void TestPage::byteFormInLatin1Locale() {
  QTemporaryDir built;
  QVERIFY(built.isValid());
  const QByteArray savedPath = qgetenv("LOCPATH");
  const bool hadPath = qEnvironmentVariableIsSet("LOCPATH");
  QProcess localedef;
  localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("en_US"), QStringLiteral("-f"),
                                                 QStringLiteral("ISO-8859-1"), built.filePath(QStringLiteral("en_US.ISO-8859-1"))});
  if (!localedef.waitForFinished(60000)) localedef.kill();
  if (!QFileInfo::exists(built.filePath(QStringLiteral("en_US.ISO-8859-1"))))
    QSKIP(qPrintable("localedef: " + QString::fromLocal8Bit(localedef.readAllStandardError())));
  qputenv("LOCPATH", QFile::encodeName(built.path()));
  bool named = false;
  QByteArray e, mixed;
  {
    CtypeLocale latin1("en_US.ISO-8859-1");
    named = latin1.ok() && QByteArray(nl_langinfo(CODESET)) == "ISO-8859-1";
    e = page::ByteForm(QStringLiteral("é"));
    mixed = page::ByteForm(QStringLiteral("a漢é"));
  }
  if (hadPath) qputenv("LOCPATH", savedPath);
  else qunsetenv("LOCPATH");
  QVERIFY(named);
  QCOMPARE(e, QByteArray("\xE9"));
  QCOMPARE(mixed, QByteArray("a?\xE9"));
}

QTEST_GUILESS_MAIN(TestPage)
#include "test_page.moc"
