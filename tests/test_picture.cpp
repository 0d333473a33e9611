// The picture loader on its own: files cut short in every format it reads,
// headers that claim more than their file holds, the most compact honest
// encodings of large pictures, the size limits, and files that are no
// picture at all.
#include "core/decode/decoder_reports.h"
#include "core/decode/decoder_watch.h"
#include "core/decode/edited_device.h"
#include "core/base/file_names.h"
#include "core/base/memory.h"
#include "core/decode/picture.h"
#include "core/decode/checks/checks.h"
#include "core/decode/picture_stream.h"
#include "tests/bmp_file.h"
#include "tests/tree_paths.h"
#include "tests/made_pictures.h"
#include "tests/named_file.h"
#include "tests/peak_memory.h"
#include "tests/watchdog.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>
#include <random>
#include <future>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using decode::LoadError;

Q_DECLARE_METATYPE(decode::LoadError)
Q_DECLARE_METATYPE(decode::Edit)

namespace {

QString dataPath(const QString& name) { return tree_paths::Path(KAMOJIRA_TEST_DATA "/") + name; }

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

decode::LoadedPicture load(const QString& path) { return decode::LoadPicture(path, decode::kWorkspaceColour); }
decode::LoadedPicture load(const QByteArray& bytes) { return decode::LoadPicture(bytes, decode::kWorkspaceColour); }
// What the checks alone say of the bytes, before any reader sees them.
decode::checks::Verdict checksVerdict(const QByteArray& bytes) {
  QBuffer in;
  in.setData(bytes);
  in.open(QIODevice::ReadOnly);
  return decode::checks::Check(in).verdict;
}

// A one-colour RLE8 picture as encoders write it: runs of 255 pixels, an end
// of line after each row, the end of the bitmap last.
QByteArray rle8OneColour(int width, int height) {
  QByteArray rows;
  for (int y = 0; y < height; ++y) {
    for (int left = width; left > 0; left -= 255) rows.append(char(std::min(left, 255))).append(char(1));
    rows.append(char(0)).append(char(0));
  }
  rows.append(char(0)).append(char(1));
  return bmpFile(width, height, 8, 1, {qRgb(0, 0, 0), qRgb(255, 160, 0)}, rows);
}

QByteArray written(const QImage& image, const char* format, int quality = -1, bool optimized = false,
                   bool progressive = false) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.setOptimizedWrite(optimized);
  writer.setProgressiveScanWrite(progressive);
  if (!writer.write(image)) qWarning("cannot write %s: %s", format, qPrintable(writer.errorString()));
  return bytes;
}

// What a decoding refused by its gate asked it, and what the refusal cost at
// the peak.
struct Refusal {
  decode::LoadedPicture picture;
  QSize size;
  double bytes = 0;
  long grownKiB = 0;  // -1: not measured (peak_memory::kNotMeasured)
};

Refusal refusedByGate(const QByteArray& file, double extra, double available) {
  Refusal r;
  const peak_memory::Step step;
  r.picture = decode::LoadPicture(file, decode::kWorkspaceColour, [&](QSize size, double& bytes, double* there) {
    r.size = size;
    r.bytes = bytes;
    bytes += extra;
    *there = available;
    return false;
  });
  r.grownKiB = step.GrownKiB();
  return r;
}

// A refusal costs a few MB at most, whatever the picture claims. Not under
// the sanitizers, whose own memory hides the figure. A test's last check:
// where the peak was not measured, the test skips.
void verifySmallPeak(long grownKiB) {
  if (grownKiB < 0) QSKIP(peak_memory::kNotMeasured);
#ifndef KAMOJIRA_SANITIZED
  QVERIFY2(grownKiB < 64 * 1024, qPrintable(QString::number(grownKiB) + " KiB more at the peak"));
#endif
}

}  // namespace

class TestPicture : public QObject {
  Q_OBJECT

 private slots:
  void init() { watch.Start(); }
  void cleanup() { watch.Stop(); }
  void cutFiles_data();
  void cutFiles();
  void cutRowsWithPadding_data();
  void cutRowsWithPadding();
  void bmpLayouts_data();
  void bmpLayouts();
  void bmpIndicesBeyondTheirTable_data();
  void bmpIndicesBeyondTheirTable();
  void endOfThePixels_data();
  void endOfThePixels();
  void pngClaimsMoreThanItHolds();
  void icnsBlockShorterThanItsHeader();
  void uncompressedTiffHoldsItsRows();
  void tiffClaimsInEitherByteOrder_data();
  void tiffClaimsInEitherByteOrder();
  void pictureSizeIsUpright();
  void jpegWithoutAScan();
  void legalFilesLoadWhole_data();
  void legalFilesLoadWhole();
  void headerClaims_data();
  void headerClaims();
  void compactHonestPictures_data();
  void compactHonestPictures();
  void pngClaimsAtTheirDataEnd_data();
  void pngClaimsAtTheirDataEnd();
  void claimsAtTheirDataEnd_data();
  void claimsAtTheirDataEnd();
  void icnsRunsToTheirLastPixel();
  void largestSides_data();
  void largestSides();
  void xbmHeadersAsItsReaderReadsThem_data();
  void xbmHeadersAsItsReaderReadsThem();
  void allocationCoversLargePictures();
  void notPictures();
  void decoderSaysDamaged_data();
  void decoderSaysDamaged();
  void tiffMessagesKeepTheirWords();
  void damageReports_data();
  void damageReports();
  void decoderWatchPerThread();
  void harmlessWarningsStayAccepted_data();
  void harmlessWarningsStayAccepted();
  void tooLargeForTheMemory();
  void memoryFigures();
  void availableMemory_data();
  void availableMemory();
  void sharedBudget();
  void fileNamesThatAreNotUtf8_data();
  void fileNamesThatAreNotUtf8();
  void editedBytes_data();
  void editedBytes();
  void xpmColours_data();
  void xpmColours();
  void tgaWithoutItsFooter();
  void tgaLayouts_data();
  void tgaLayouts();
  void picturesInsideContainers_data();
  void picturesInsideContainers();
  void memoryTheReaderReallyTakes_data();
  void memoryTheReaderReallyTakes();

 private:
  FunctionWatch watch;
};

void TestPicture::cutFiles_data() {
  QTest::addColumn<QByteArray>("whole");
  QTest::addColumn<qint64>("length");
  QTest::addColumn<bool>("refused");  // must be refused; otherwise refused or the whole picture

  // The files of encoders, and what Qt's own writers make of a 64 x 48 picture.
  QList<QPair<QString, QByteArray>> files;
  for (const QString& file : QDir(dataPath(QStringLiteral("cut"))).entryList(QDir::Files))
    files << qMakePair(file, readAll(dataPath(QStringLiteral("cut/") + file)));
  QImage picture(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) * 3));
  for (const char* format : {"ico", "xpm", "xbm", "wbmp", "icns", "pgm", "pbm"})
    files << qMakePair(QStringLiteral("Qt's %1").arg(QLatin1String(format)), written(picture, format));

  const QStringList mustRefuse = {"jpeg-baseline.jpg", "jpeg-progressive.jpg", "gif-plain.gif", "gif-interlaced.gif",
                                  "bmp-24bit.bmp",     "bmp-8bit.bmp",         "bmp-rle8.bmp",  "bmp-rle4.bmp"};
  for (const auto& [name, bytes] : files) {
    const qint64 size = bytes.size();
    for (const int percent : {10, 25, 50, 75, 90, 99})
      QTest::addRow("%s cut at %d%%", qPrintable(name), percent) << bytes << size * percent / 100
                                                                 << mustRefuse.contains(name);
    for (const int missing : {1, 2})
      QTest::addRow("%s without its last %d byte(s)", qPrintable(name), missing) << bytes << size - missing << false;
  }
}

// A file that ends before the last pixel of its first frame is refused as
// damaged, in every format; a cut that loses only what comes after the
// pixels (a trailer, an end marker's padding) leaves the whole picture.
void TestPicture::cutFiles() {
  QFETCH(QByteArray, whole);
  QFETCH(qint64, length);
  QFETCH(bool, refused);

  const decode::LoadedPicture full = load(whole);
  QCOMPARE(full.error, LoadError::None);
  const decode::LoadedPicture cut = load(whole.left(length));
  if (refused || cut.error != LoadError::None) {
    // Damaged, or, for a format told by its size (WBMP), no picture at all.
    QVERIFY2(cut.error == LoadError::Damaged || cut.error == LoadError::NotAPicture, decode::ErrorText(cut.error));
    QVERIFY(cut.image.isNull());
  } else {
    QCOMPARE(cut.image, full.image);
  }
}

void TestPicture::cutRowsWithPadding_data() {
  QTest::addColumn<QByteArray>("bmp");
  QTest::addColumn<int>("missing");  // bytes taken off the end

  // Rows of 15 and 2 bytes, stored padded to 16 and 4: the reader reads each
  // row with its padding and stops at the first short one.
  const auto picture = [](int width, int bits) {
    const int stride = (width * bits + 31) / 32 * 4, rows = 4;
    QByteArray pixels(stride * rows, '\0');
    for (int i = 0; i < pixels.size(); ++i) pixels[i] = char(0x40 + i % 7);
    const QList<QRgb> colours = bits == 1 ? QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)} : QList<QRgb>{};
    return bmpFile(width, rows, bits, 0, colours, pixels);
  };
  const struct {
    const char* name;
    int width, bits, stride, row;  // bytes a row, stored and of pixels
  } formats[] = {{"24-bit, 5 wide", 5, 24, 16, 15}, {"1-bit, 16 wide", 16, 1, 4, 2}};
  for (const auto& f : formats) {
    const QByteArray bmp = picture(f.width, f.bits);
    QTest::addRow("%s, whole", f.name) << bmp << 0;
    QTest::addRow("%s, the last row's last padding byte missing", f.name) << bmp << 1;
    QTest::addRow("%s, the last row's padding missing", f.name) << bmp << f.stride - f.row;
    QTest::addRow("%s, cut to unpadded rows", f.name) << bmp << 4 * (f.stride - f.row);
    QTest::addRow("%s, cut inside the last row", f.name) << bmp << f.stride - 1;
  }
}

// A BMP whose rows are padded is whole only with the last row's padding:
// anything shorter is refused as damaged, by the loader and by the check itself.
void TestPicture::cutRowsWithPadding() {
  QFETCH(QByteArray, bmp);
  QFETCH(int, missing);
  const QByteArray bytes = bmp.left(bmp.size() - missing);
  const decode::LoadedPicture picture = load(bytes);
  const decode::checks::Verdict verdict = checksVerdict(bytes);
  if (missing == 0) {
    QCOMPARE(picture.error, LoadError::None);
    QVERIFY(verdict == decode::checks::Verdict::Sound);
  } else {
    QCOMPARE(picture.error, LoadError::Damaged);
    QVERIFY(verdict == decode::checks::Verdict::Damaged);
  }
}

void TestPicture::bmpLayouts_data() {
  QTest::addColumn<QByteArray>("bmp");
  QTest::addColumn<int>("missing");  // bytes taken off the end
  QTest::addColumn<LoadError>("error");
  // A BMP of 5 x 3 with an info header of infoSize bytes (12: the old one,
  // 16-bit sizes, colours of three bytes), `colours` table entries (of which
  // `used` says how many there are, 0 for all the depth allows), the masks of
  // BITFIELDS after a 40-byte header, `gap` bytes before the pixels, and rows
  // bottom up, or top down for a negative height.
  const auto bmp = [](int infoSize, int height, int bits, int compression, int colours, int used, int gap) {
    QByteArray out;
    const auto u16 = [&](int v) { out.append(char(v & 255)).append(char((v >> 8) & 255)); };
    const auto u32 = [&](qint64 v) { for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 255)); };
    const int width = 5, stride = (width * bits + 31) / 32 * 4;
    const int masks = compression == 3 && infoSize == 40 ? 12 : 0, entry = infoSize == 12 ? 3 : 4;
    const qint64 offset = 14 + infoSize + masks + qint64(colours) * entry + gap;
    out.append("BM");
    u32(offset + qint64(stride) * std::abs(height));
    u32(0);
    u32(offset);
    u32(infoSize);
    if (infoSize == 12) {
      u16(width);
      u16(height);
      u16(1);
      u16(bits);
    } else {
      u32(width);
      u32(height);
      u16(1);
      u16(bits);
      u32(compression);
      u32(qint64(stride) * std::abs(height));
      u32(2835);
      u32(2835);
      u32(used);
      u32(0);
      if (infoSize >= 108) {
        for (const qint64 mask : {qint64(0x00FF0000), qint64(0x0000FF00), qint64(0x000000FF), qint64(0xFF000000)}) u32(mask);
        out.append(QByteArray(infoSize - 56, '\0'));
      }
    }
    if (masks) for (const qint64 mask : {qint64(0xF800), qint64(0x07E0), qint64(0x001F)}) u32(mask);
    for (int c = 0; c < colours; ++c) out.append(QByteArray(entry, char(40 * c)));
    out.append(QByteArray(gap, '\x55'));
    for (int i = 0; i < stride * std::abs(height); ++i) out.append(char(colours ? i % colours : 0x11 * (i % 13)));
    return out;
  };
  const struct {
    const char* name;
    QByteArray file;
  } layouts[] = {
      {"the old header, 8 bits, 256 colours of three bytes", bmp(12, 3, 8, 0, 256, 0, 0)},
      {"4 bits, a table of the 3 colours used", bmp(40, 3, 4, 0, 3, 3, 0)},
      {"16 bits, the masks after the header", bmp(40, 3, 16, 3, 0, 0, 0)},
      {"24 bits, the pixels after a gap", bmp(40, 3, 24, 0, 0, 0, 10)},
      {"32 bits, the masks with alpha in a header of 108 bytes", bmp(108, 3, 32, 3, 0, 0, 0)},
      {"24 bits, top down", bmp(40, -3, 24, 0, 0, 0, 0)},
      // The reader reads on after the header, the masks and the table when
      // the file header's offset points before their end.
      {"16 bits, the masks after the header, no offset", bmp(40, 3, 16, 3, 0, 0, 0).replace(10, 4, QByteArray(4, '\0'))},
      {"8 bits, no offset", bmp(40, 3, 8, 0, 256, 0, 0).replace(10, 4, QByteArray(4, '\0'))},
  };
  for (const auto& l : layouts) {
    QTest::addRow("%s, whole", l.name) << l.file << 0 << LoadError::None;
    QTest::addRow("%s, a byte short", l.name) << l.file << 1 << LoadError::Damaged;
  }
}

// Where the pixels of a BMP start and how much of them the file holds, for
// each way its header can say so: whole, it loads; a byte short, it is damaged.
void TestPicture::bmpLayouts() {
  QFETCH(QByteArray, bmp);
  QFETCH(int, missing);
  QFETCH(LoadError, error);
  const decode::LoadedPicture picture = load(bmp.chopped(missing));
  QCOMPARE(picture.error, error);
  if (error == LoadError::None) QCOMPARE(picture.image.size(), QSize(5, 3));
}

// Palette BMPs of 1, 4 and 8 bits whose colour table holds one entry, two,
// three or all the depth can index, each pixel a different index in turn
// (every index the depth holds): a pixel of an index in the table has its
// colour, one beyond it is opaque black, at every width about a byte's and
// a row's end.
void TestPicture::bmpIndicesBeyondTheirTable_data() {
  QTest::addColumn<int>("bits");
  QTest::addColumn<int>("entries");
  QTest::addColumn<int>("width");
  for (const int bits : {1, 4, 8})
    for (const int entries : {1, 2, 3, 1 << bits})
      for (const int width : {1, 7, 9, 33})
        if (entries <= 1 << bits)
          QTest::addRow("%d bits, %d entries, %d wide", bits, entries, width) << bits << entries << width;
}

void TestPicture::bmpIndicesBeyondTheirTable() {
  QFETCH(int, bits);
  QFETCH(int, entries);
  QFETCH(int, width);
  constexpr int kHeight = 3;
  QList<QRgb> table;
  for (int i = 0; i < entries; ++i) table << qRgb(40 + i % 200, 255 - i % 250, 90 + (i * 7) % 150);
  const int stride = (width * bits + 31) / 32 * 4;
  QByteArray pixels(stride * kHeight, '\0');
  const auto indexAt = [&](int x, int y) { return (x + y * width) % (1 << bits); };
  for (int row = 0; row < kHeight; ++row) {  // stored bottom up
    const int y = kHeight - 1 - row;
    for (int x = 0; x < width; ++x) {
      const int bit = x * bits;
      pixels[row * stride + bit / 8] = char(uchar(pixels[row * stride + bit / 8]) | indexAt(x, y) << (8 - bits - bit % 8));
    }
  }
  const decode::LoadedPicture picture = load(bmpFile(width, kHeight, bits, 0, table, pixels));
  QCOMPARE(picture.error, LoadError::None);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < width; ++x) {
      const int index = indexAt(x, y);
      const QRgb expected = index < entries ? table[index] : qRgb(0, 0, 0);
      QVERIFY2(picture.image.pixel(x, y) == expected,
               qPrintable(QStringLiteral("(%1, %2), index %3: %4, expected %5")
                              .arg(x).arg(y).arg(index).arg(picture.image.pixel(x, y), 8, 16).arg(expected, 8, 16)));
    }
}

void TestPicture::endOfThePixels_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<LoadError>("error");
  // Run-length BMPs of 6 x 3 whose data ends with the last row's pixels, or
  // one pixel before (the rows before it end with an end of line).
  const auto rle = [](int bits, int lastRow) {
    QByteArray rows;
    const char run = bits == 8 ? '\x01' : '\x11';  // index 1 (twice, a nibble each, in RLE4)
    for (int y = 0; y < 2; ++y) rows.append('\x06').append(run).append('\0').append('\0');
    rows.append(char(lastRow)).append(run);
    return bmpFile(6, 3, bits, bits == 8 ? 1 : 2, {qRgb(0, 0, 0), qRgb(255, 160, 0)}, rows);
  };
  QTest::newRow("RLE8, the data ends with the last pixel") << rle(8, 6) << LoadError::None;
  QTest::newRow("RLE8, the data ends a pixel early") << rle(8, 5) << LoadError::Damaged;
  QTest::newRow("RLE4, the data ends with the last pixel") << rle(4, 6) << LoadError::None;
  QTest::newRow("RLE4, the data ends a pixel early") << rle(4, 5) << LoadError::Damaged;
  // The same rows in absolute codes (code 0, then a count of 3 or more and
  // that many pixels, padded to two bytes); the last row's pixels short of
  // their count.
  const auto absolute = [](int bits, int lastBytes) {
    const QByteArray pixels = bits == 8 ? QByteArray("\x01\x00\x01\x00\x01\x00", 6) : QByteArray("\x10\x10\x10\x00", 4);
    QByteArray rows;
    for (int y = 0; y < 3; ++y) rows += QByteArray("\x00\x06", 2) + (y < 2 ? pixels + QByteArray(2, '\0') : pixels.left(lastBytes));
    return bmpFile(6, 3, bits, bits == 8 ? 1 : 2, {qRgb(0, 0, 0), qRgb(255, 160, 0)}, rows);
  };
  QTest::newRow("RLE8 in absolute codes, whole") << absolute(8, 6) << LoadError::None;
  QTest::newRow("RLE8 in absolute codes, the last run cut") << absolute(8, 5) << LoadError::Damaged;
  QTest::newRow("RLE4 in absolute codes, whole") << absolute(4, 4) << LoadError::None;
  QTest::newRow("RLE4 in absolute codes, the last run cut") << absolute(4, 2) << LoadError::Damaged;
  // A true-colour TGA of 4 x 4 that carries a colour map of 100 entries of
  // 15 bits, two bytes each, before its pixels; with the footer of TGA 2.0.
  const auto tga = [](int pixelBytes) {
    QByteArray t("\x00\x01\x02" "\x00\x00" "\x64\x00" "\x0F" "\x00\x00\x00\x00" "\x04\x00\x04\x00" "\x18\x20", 18);
    t += QByteArray(200, '\x7F') + QByteArray(pixelBytes, '\x40');
    return t + QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
  };
  QTest::newRow("TGA with a 15-bit colour map") << tga(48) << LoadError::None;
  // A GIF of 40 x 30 greys whose data is literal codes of 9 bits, a clear
  // code after every 254 (its table then holds 511 codes, one short of the
  // next code size), as an encoder that does not compress writes it.
  const auto gif = [](int pixels, const char* version = "GIF89a") {
    QByteArray g = QByteArray(version) + QByteArray("\x28\x00\x1E\x00\xF7\x00\x00", 7);
    for (int i = 0; i < 256; ++i) g += QByteArray(3, char(i));
    g += QByteArray("\x2C\x00\x00\x00\x00\x28\x00\x1E\x00\x00\x08", 11);
    QByteArray data;
    quint32 bits = 0;
    int held = 0;
    const auto code = [&](int c) {
      bits |= quint32(c) << held;
      for (held += 9; held >= 8; held -= 8, bits >>= 8) data += char(bits & 0xFF);
    };
    code(256);
    for (int i = 0; i < pixels; ++i) {
      if (i > 0 && i % 254 == 0) code(256);
      code((i * 7) % 256);
    }
    code(257);
    if (held > 0) data += char(bits & 0xFF);
    for (qsizetype at = 0; at < data.size(); at += 255) g += char(std::min<qsizetype>(255, data.size() - at)) + data.mid(at, 255);
    return g + QByteArray("\x00\x3B", 2);
  };
  QTest::newRow("GIF cleared every 254 codes") << gif(1200) << LoadError::None;
  QTest::newRow("GIF cleared every 254 codes, a pixel short") << gif(1199) << LoadError::Damaged;
  QTest::newRow("GIF87a, a pixel short") << gif(1199, "GIF87a") << LoadError::Damaged;
  QTest::newRow("TGA with a 15-bit colour map, its pixels 10 bytes short") << tga(38) << LoadError::Damaged;
}

// Pixel data that ends before the picture's last pixel is damaged, found
// where the data should end: after the last row of run-length codes, runs or
// absolute, after a colour map that the pixels follow.
void TestPicture::endOfThePixels() {
  QFETCH(QByteArray, bytes);
  QFETCH(LoadError, error);
  const decode::LoadedPicture picture = load(bytes);
  QCOMPARE(picture.error, error);
  const QSize size = bytes.startsWith("BM") ? QSize(6, 3) : bytes.startsWith("GIF") ? QSize(40, 30) : QSize(4, 4);
  if (error == LoadError::None) QCOMPARE(picture.image.size(), size);
}

// An ICNS with a block after its declared end that is shorter than its
// header: nothing bounds it there, and Qt's reader would seek back to it (or
// behind it) for ever. Damaged, at once.
void TestPicture::icnsBlockShorterThanItsHeader() {
  const Watchdog watchdog("an ICNS whose blocks do not move on", 10);
  QImage icon(16, 16, QImage::Format_RGB32);
  icon.fill(qRgb(200, 40, 40));
  const QByteArray sound = made::IcnsHolding(written(icon, "png"));
  QCOMPARE(load(sound).error, LoadError::None);
  for (const char length : {'\0', '\4'}) {
    const QByteArray bytes = sound + QByteArray("junk\0\0\0", 7) + length + QByteArray(8, '\x1b');
    QCOMPARE(load(bytes).error, LoadError::Damaged);
  }
}

// An uncompressed TIFF larger than the size the checks let pass freely holds
// exactly its rows' bytes, and they are enough: sound.
void TestPicture::uncompressedTiffHoldsItsRows() {
  QImage grey(2100, 2100, QImage::Format_Grayscale8);  // 4.4 million pixels
  grey.fill(90);
  QByteArray tiff;
  {
    QBuffer out(&tiff);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QImageWriter writer(&out, "tiff");
    writer.setCompression(0);
    QVERIFY2(writer.write(grey), qPrintable(writer.errorString()));
  }
  QVERIFY(tiff.size() < 2100 * 2100 + 4096);
  const auto verdict = checksVerdict;
  QCOMPARE(verdict(tiff), decode::checks::Verdict::Sound);
}

// A TIFF's claim is read in its own byte order (II little-endian, MM
// big-endian), its sides as SHORT or LONG values, its bits a sample one to
// a value in the entry or at an offset: an uncompressed picture of more
// pixels than pass freely must hold its raw samples, height x the bytes of
// a row; a file of exactly that many bytes is sound, one byte less damaged.
void TestPicture::tiffClaimsInEitherByteOrder_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("sound");
  constexpr int kSide = 2100;  // 4.4 million pixels: more than pass freely
  for (const bool big : {false, true})
    for (const int type : {3, 4})  // SHORT, LONG
      for (const auto& [bits, samples] : {std::pair{1, 1}, std::pair{8, 1}, std::pair{16, 1}, std::pair{8, 2},
                                          std::pair{8, 3}, std::pair{16, 3}}) {
        QByteArray head(8, '\0');
        const auto put16 = [&](QByteArray& b, qsizetype at, uint v) {
          b[at + (big ? 0 : 1)] = char(v >> 8);
          b[at + (big ? 1 : 0)] = char(v);
        };
        const auto put32 = [&](QByteArray& b, qsizetype at, uint v) {
          for (int k = 0; k < 4; ++k) b[at + (big ? k : 3 - k)] = char(v >> (24 - 8 * k));
        };
        head[0] = head[1] = big ? 'M' : 'I';
        put16(head, 2, 42);
        put32(head, 4, 8);
        const uint raw = uint(kSide) * uint((kSide * bits * samples + 7) / 8);
        struct Entry {
          uint tag, type, count, value;
        };
        const uint bitsAt = 8 + 2 + 12 * 9 + 4;  // the third value and more lie after the IFD
        const std::vector<Entry> entries = {
            {256, uint(type), 1, kSide},
            {257, uint(type), 1, kSide},
            {258, 3, uint(samples), samples > 2 ? bitsAt : uint(bits)},
            {259, 3, 1, 1},
            {262, 3, 1, samples >= 3 ? 2u : 1u},
            {273, 4, 1, bitsAt + 6},
            {277, 3, 1, uint(samples)},
            {278, 4, 1, kSide},
            {279, 4, 1, raw},
        };
        QByteArray ifd(2 + 12 * qsizetype(entries.size()) + 4 + 6, '\0');
        put16(ifd, 0, uint(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
          const qsizetype at = 2 + 12 * qsizetype(i);
          put16(ifd, at, entries[i].tag);
          put16(ifd, at + 2, entries[i].type);
          put32(ifd, at + 4, entries[i].count);
          if (entries[i].type == 3 && entries[i].count > 2) {
            put32(ifd, at + 8, entries[i].value);  // more than the entry holds: where they are
          } else if (entries[i].type == 3) {
            put16(ifd, at + 8, entries[i].value);
            if (entries[i].count == 2) put16(ifd, at + 10, entries[i].value);
          } else {
            put32(ifd, at + 8, entries[i].value);
          }
        }
        for (int k = 0; k < 3; ++k) put16(ifd, 2 + 12 * 9 + 4 + 2 * k, uint(bits));
        for (const bool whole : {true, false}) {
          QByteArray file = head + ifd;
          file.resize(qsizetype(raw) - (whole ? 0 : 1), '\x5a');
          QTest::addRow("%s, sides as %s, %d bits x %d, %s", big ? "MM" : "II", type == 3 ? "SHORT" : "LONG", bits,
                        samples, whole ? "its bytes" : "a byte less")
              << file << whole;
        }
      }
}

void TestPicture::tiffClaimsInEitherByteOrder() {
  QFETCH(QByteArray, file);
  QFETCH(bool, sound);
  QCOMPARE(checksVerdict(file), sound ? decode::checks::Verdict::Sound : decode::checks::Verdict::Damaged);
}

void TestPicture::pngClaimsAtTheirDataEnd_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("sound");
  std::mt19937 draw(3208);
  // A PNG's claim of more pixels than pass freely holds when its file could
  // inflate to the rows it claims: each a filter byte and its packed samples
  // (channels by colour type, as the PNG standard counts them), at deflate's
  // largest ratio of 1032 to 1. The file is its header and chunks of that
  // many bytes in all, or one less; every colour type at every depth.
  const struct {
    int colourType, channels;
    std::vector<int> depths;
  } layouts[] = {{0, 1, {1, 2, 4, 8, 16}}, {2, 3, {8, 16}}, {3, 1, {1, 2, 4, 8}}, {4, 2, {8, 16}}, {6, 4, {8, 16}}};
  for (const auto& layout : layouts)
    for (const int depth : layout.depths) {
      const int width = 2049 + int(draw() % 7), height = int(std::ceil(4.0 * 1024 * 1024 / width)) + 1;
      const double rowBytes = 1 + std::ceil(double(width) * depth * layout.channels / 8);
      const qint64 least = qint64(std::ceil(double(height) * rowBytes / 1032));
      const auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray c(4, '\0');
        qToBigEndian(quint32(data.size()), c.data());
        return c + type + data + QByteArray(4, '\0');  // no reader gets as far as the checksum
      };
      QByteArray ihdr(13, '\0');
      qToBigEndian(quint32(width), ihdr.data());
      qToBigEndian(quint32(height), ihdr.data() + 4);
      ihdr[8] = char(depth);
      ihdr[9] = char(layout.colourType);
      const QByteArray head = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
      for (const bool cut : {false, true}) {
        const qint64 data = least - (cut ? 1 : 0) - head.size() - 24;
        QTest::addRow("seed 3208, colour type %d, %d bits, %d x %d%s", layout.colourType, depth, width, height,
                      cut ? ", a byte short" : "")
            << head + chunk("IDAT", QByteArray(qsizetype(data), '\0')) + chunk("IEND", {}) << !cut;
      }
    }
}

void TestPicture::pngClaimsAtTheirDataEnd() {
  QFETCH(QByteArray, file);
  QFETCH(bool, sound);
  QCOMPARE(checksVerdict(file), sound ? decode::checks::Verdict::Sound : decode::checks::Verdict::Damaged);
}

// A PNG header that claims 16384 x 16384 with a few bytes of data: deflate
// cannot hold that many rows in them.
void TestPicture::pngClaimsMoreThanItHolds() {
  QImage one(1, 1, QImage::Format_Grayscale8);
  one.fill(0);
  QByteArray png = written(one, "png");
  const qsizetype ihdr = png.indexOf("IHDR");
  QVERIFY(ihdr > 0);
  for (const qsizetype at : {ihdr + 4, ihdr + 8}) png.replace(at, 4, QByteArray("\x00\x00\x40\x00", 4));
  QVERIFY(checksVerdict(png) == decode::checks::Verdict::Damaged);
}

// The size a picture shows at, before it is decoded: a JPEG turned by its
// EXIF orientation is as tall as it is wide upright.
void TestPicture::pictureSizeIsUpright() {
  QTemporaryDir dir;
  for (const int orientation : {1, 3, 6, 8}) {
    const QByteArray jpeg = made::MakeJpeg({61, 45, 3, 2, 2, 0, false, false, orientation});
    const QString path = dir.filePath(QStringLiteral("turned.jpg"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(jpeg) == jpeg.size());
    f.close();
    QCOMPARE(decode::PictureSize(path), std::optional<QSize>(orientation >= 5 ? QSize(45, 61) : QSize(61, 45)));
  }
}

// A JPEG of its start, a frame header and its end, with no scan: no pixel in
// it. Damaged, by the loader and by the check itself (which does not lean on
// the decoder's own refusal).
void TestPicture::jpegWithoutAScan() {
  const QByteArray jpeg = QByteArray::fromHex("FFD8" "FFC0000B080008000801011100" "FFD9");
  QCOMPARE(load(jpeg).error, LoadError::Damaged);
  QVERIFY(checksVerdict(jpeg) == decode::checks::Verdict::Damaged);
  // An 8 x 8 JPEG with its scan loads.
  QImage grey(8, 8, QImage::Format_RGB32);
  grey.fill(Qt::gray);
  QCOMPARE(load(written(grey, "jpeg")).error, LoadError::None);
}

void TestPicture::legalFilesLoadWhole_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QByteArray>("append");  // bytes added at the end
  QTest::addColumn<int>("cut");            // bytes taken off the end

  QTest::newRow("JPEG with bytes after its end marker") << "cut/jpeg-baseline.jpg" << QByteArray(100, 'x') << 0;
  QTest::newRow("JPEG followed by another JPEG") << "cut/jpeg-baseline.jpg" << readAll(dataPath("cut/jpeg-progressive.jpg")) << 0;
  QTest::newRow("GIF without its trailer") << "cut/gif-plain.gif" << QByteArray() << 1;
  QTest::newRow("interlaced GIF without its trailer") << "cut/gif-interlaced.gif" << QByteArray() << 1;
  QTest::newRow("RLE8 that ends its bitmap after 10 rows") << "legal/rle8-ends-after-10-rows.bmp" << QByteArray() << 0;
  QTest::newRow("RLE8 that ends its bitmap at once") << "legal/rle8-ends-at-once.bmp" << QByteArray() << 0;
  QTest::newRow("RLE8 that skips pixels with a delta") << "legal/rle8-delta-skips.bmp" << QByteArray() << 0;
  QTest::newRow("RLE8 whose runs pass the end of a row") << "legal/rle8-runs-past-the-row.bmp" << QByteArray() << 0;
  QTest::newRow("RLE4 that ends its bitmap after 10 rows") << "legal/rle4-ends-after-10-rows.bmp" << QByteArray() << 0;
  QTest::newRow("RLE4 that skips pixels with a delta") << "legal/rle4-delta-skips.bmp" << QByteArray() << 0;
}

// What ordinary viewers show whole loads; the pixels a run-length picture
// skips are colour 0 of its table, the same on every load.
void TestPicture::legalFilesLoadWhole() {
  QFETCH(QString, file);
  QFETCH(QByteArray, append);
  QFETCH(int, cut);
  QByteArray bytes = readAll(dataPath(file));
  bytes.chop(cut);
  bytes += append;
  const decode::LoadedPicture first = load(bytes);
  QCOMPARE(first.error, LoadError::None);
  QCOMPARE(first.image.format(), QImage::Format_RGB32);
  QCOMPARE(first.image.size(), QSize(64, 48));
  QImage noise(64, 48, QImage::Format_ARGB32);  // leaves memory that is not zero
  noise.fill(0x5A5A5A5A);
  noise = QImage();
  QCOMPARE(load(bytes).image, first.image);
}

void TestPicture::headerClaims_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("told");  // by its header and its size, before the memory is asked
  // A lossless WebP of one colour holds 16383 x 16383 pixels in 10 KB (as
  // Qt's writer writes it): only decoding tells these from such a picture,
  // and decoding needs the memory.
  for (const QString& file : QDir(dataPath(QStringLiteral("bad/claims"))).entryList(QDir::Files))
    QTest::newRow(qPrintable(file)) << file << !file.startsWith(QLatin1String("webp-"));
}

// Tiny files whose headers claim huge pictures are refused before the
// picture's memory is filled: the peak grows by a few MB, where the claimed
// pictures take hundreds. One whose header and size tell that it cannot
// hold its picture is damaged whatever the memory, and so under a ceiling
// that no claimed picture fits too; one only its decoding can tell is damaged
// where the memory for its picture is there, too large for the memory where
// it is not (the picture of its header's size, at four bytes a pixel, needed).
void TestPicture::headerClaims() {
  QFETCH(QString, file);
  QFETCH(bool, told);
  const QString path = dataPath(QStringLiteral("bad/claims/") + file);
  constexpr double kCeiling = 100 * base::kMiB;  // below the least of the claimed pictures (8192 x 8192, 256 MiB)
  const peak_memory::Step step;
  const decode::LoadedPicture picture = load(path);
  base::SetMemoryCeiling(kCeiling);
  const decode::LoadedPicture held = load(path);
  base::SetMemoryCeiling(0);
  const long grown = step.GrownKiB();
  if (told) {
    QCOMPARE(picture.error, LoadError::Damaged);
    QCOMPARE(held.error, LoadError::Damaged);
  } else {
    const QRegularExpressionMatch sides = QRegularExpression(QStringLiteral("(\\d+)x(\\d+)")).match(file);
    QVERIFY(sides.hasMatch());
    const double claimed = sides.captured(1).toDouble() * sides.captured(2).toDouble() * 4;
    const auto tooLarge = [&](const decode::LoadedPicture& p) {
      return p.error == LoadError::NoMemory && p.neededBytes >= claimed && p.neededBytes > p.availableBytes;
    };
    QVERIFY2(picture.error == LoadError::Damaged || tooLarge(picture), qPrintable(decode::CauseText(picture)));
    QVERIFY2(tooLarge(held) && held.availableBytes <= kCeiling, qPrintable(decode::CauseText(held)));
  }
  if (grown < 0) QSKIP(peak_memory::kNotMeasured);
#ifndef KAMOJIRA_SANITIZED
  QVERIFY2(grown < 32 * 1024, qPrintable(QString::number(grown) + " KiB more at the peak"));
#else
  // Not under the sanitizers: AddressSanitizer fills the shadow of every
  // allocation, an eighth of it, so an allocation that is never touched (the
  // WebP reader allocates the claimed picture before it fails) still shows in
  // the peak.
  Q_UNUSED(grown);
#endif
}

// Headers of every PNM kind claiming a little more than the pixels a
// picture may claim freely, sides that are no multiple of 8 (a bitmap's row
// padded to a byte), samples of one and two bytes, each followed by exactly
// the data the claim needs or by a byte less. The data there, only the
// picture's memory can refuse it (too large under a ceiling below it); a
// byte less, its header and its size tell it is damaged before any memory
// is asked.
void TestPicture::claimsAtTheirDataEnd_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("byteShort");
  QTest::addColumn<double>("claimed");  // bytes of the picture at four a pixel
  std::mt19937 draw(3206);
  for (int kind = 1; kind <= 6; ++kind) {
    for (int k = 0; k < 2; ++k) {
      const int width = 2049 + int(draw() % 7);  // 2049..2055
      const int height = int(std::ceil(4.0 * 1024 * 1024 / width)) + 1;
      const bool bitmap = kind == 1 || kind == 4;
      const int largest = bitmap ? 1 : k ? 65535 : 255;
      const int samples = kind == 3 || kind == 6 ? 3 : 1;
      QByteArray header = "P" + QByteArray::number(kind) + (k ? "\n# made\n" : " ") + QByteArray::number(width) + " " +
                          QByteArray::number(height) + "\n";
      if (!bitmap) header += QByteArray::number(largest) + "\n";
      const qint64 pixels = qint64(width) * height;
      QByteArray data;
      if (kind == 4) data = QByteArray(qsizetype((width + 7) / 8) * height, '\x55');
      else if (kind >= 5) data = QByteArray(qsizetype(pixels * samples * (largest > 255 ? 2 : 1)), '\x01');
      else data = QByteArray(qsizetype(pixels * samples), '0').replace("0", "0 ").chopped(1);  // a blank between two
      for (const bool cut : {false, true})
        QTest::addRow("seed 3206, P%d %d x %d, largest %d%s", kind, width, height, largest, cut ? ", a byte short" : "")
            << header + data.left(data.size() - (cut ? 1 : 0)) << cut << double(pixels) * 4;
    }
  }

}

void TestPicture::claimsAtTheirDataEnd() {
  QFETCH(QByteArray, file);
  QFETCH(bool, byteShort);
  QFETCH(double, claimed);
  constexpr double kCeiling = 8 * base::kMiB;  // below every claimed picture
  base::SetMemoryCeiling(kCeiling);
  const decode::LoadedPicture held = load(file);
  base::SetMemoryCeiling(0);
  if (byteShort) {
    QVERIFY2(held.error == LoadError::Damaged, qPrintable(decode::CauseText(held)));
  } else {
    QVERIFY2(held.error == LoadError::NoMemory && held.neededBytes >= claimed, qPrintable(decode::CauseText(held)));
  }
}

// Run-length icons (16 x 16 and 32 x 32, with and without the four bytes of
// padding before them) of runs drawn at random, literal and repeated, of
// every length, each plane ending exactly at its last pixel: each reads
// whole, its pixels the runs'. The same with its last plane a pixel short is
// damaged.
void TestPicture::icnsRunsToTheirLastPixel() {
  std::mt19937 draw(3207);
  for (int k = 0; k < 24; ++k) {
    const int side = k % 2 ? 32 : 16;
    const bool padded = k % 4 >= 2;
    const int pixels = side * side;
    std::vector<uint8_t> planes[3];
    QByteArray data = padded ? QByteArray(4, '\0') : QByteArray();
    QByteArray cut;  // the same, its last plane a pixel short
    for (int plane = 0; plane < 3; ++plane) {
      for (int done = 0; done < pixels;) {
        const int left = pixels - done;
        if (plane == 2 && left <= 130) {
          // The last run: whole, and a pixel shorter in the cut copy.
          const uint8_t v = uint8_t(draw());
          cut = data;
          if (left >= 4) {
            data += char(0x80 + left - 3), data += char(v);
            cut += char(0x80 + left - 4), cut += char(v);
          } else {
            data += char(left - 1), data += QByteArray(left, char(v));
            if (left >= 2) cut += char(left - 2), cut += QByteArray(left - 1, char(v));
          }
          planes[plane].insert(planes[plane].end(), size_t(left), v);
          break;
        }
        if (draw() % 2 && left >= 3) {  // a repeated value: 3 to 130 of them
          const int run = 3 + int(draw() % uint32_t(std::min(left, 130) - 2));
          const uint8_t v = uint8_t(draw());
          data += char(0x80 + run - 3);
          data += char(v);
          planes[plane].insert(planes[plane].end(), size_t(run), v);
          done += run;
        } else {  // literal values: 1 to 128
          const int run = 1 + int(draw() % uint32_t(std::min(left, 128)));
          data += char(run - 1);
          for (int i = 0; i < run; ++i) {
            const uint8_t v = uint8_t(draw());
            data += char(v);
            planes[plane].push_back(v);
          }
          done += run;
        }
      }
    }
    const auto icns = [&](const QByteArray& body) {
      const QByteArray block = (side == 16 ? "is32" : "il32") + made::detail::bigEndian32(quint32(body.size() + 8)) + body;
      return "icns" + made::detail::bigEndian32(quint32(block.size() + 8)) + block;
    };
    const QString which = QStringLiteral("seed 3207, icon %1 (%2 x %2%3)").arg(k).arg(side).arg(padded ? ", padded" : "");
    const decode::LoadedPicture whole = load(icns(data));
    QVERIFY2(whole.error == LoadError::None, qPrintable(which + ": " + decode::CauseText(whole)));
    QCOMPARE(whole.image.size(), QSize(side, side));
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const size_t at = size_t(y * side + x);
        QVERIFY2(qRed(whole.image.pixel(x, y)) == planes[0][at] && qGreen(whole.image.pixel(x, y)) == planes[1][at] &&
                     qBlue(whole.image.pixel(x, y)) == planes[2][at],
                 qPrintable(which + QStringLiteral(": pixel %1,%2").arg(x).arg(y)));
      }
    QVERIFY2(load(icns(cut)).error == LoadError::Damaged, qPrintable(which + ", a pixel short"));
  }
}

void TestPicture::compactHonestPictures_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QRgb>("colour");

  QImage mono(8000, 8000, QImage::Format_Mono);
  mono.fill(1);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  QTest::newRow("PNG, 1 bit, packed as tight as zlib packs") << written(mono, "png", 0) << qRgb(255, 255, 255);
  QTest::newRow("PBM, its rows of bits and nothing else") << written(mono, "pbm") << qRgb(255, 255, 255);
  mono = QImage();
  QImage grey(8000, 8000, QImage::Format_Grayscale8);
  grey.fill(qRgb(128, 128, 128));
  QTest::newRow("baseline JPEG, grey, optimised tables") << written(grey, "jpeg", 75, true) << qRgb(128, 128, 128);
  QTest::newRow("progressive JPEG, grey, optimised tables") << written(grey, "jpeg", 75, true, true) << qRgb(128, 128, 128);
  grey = QImage();
  QTest::newRow("GIF whose LZW table is never cleared")
      << readAll(dataPath(QStringLiteral("honest/gif-lzw-deferred-clear-8000x8000.gif"))) << QRgb(0);
  QTest::newRow("RLE8 BMP, runs of 255") << rle8OneColour(8000, 8000) << qRgb(255, 160, 0);
}

// The most compact files real encoders write for a large picture of one
// colour still load: the bounds follow how compactly each format can
// honestly encode pixels.
void TestPicture::compactHonestPictures() {
  QFETCH(QByteArray, bytes);
  QFETCH(QRgb, colour);
  const decode::LoadedPicture picture = load(bytes);
  QCOMPARE(picture.error, LoadError::None);
  QCOMPARE(picture.image.size(), QSize(8000, 8000));
  if (colour) {
    QCOMPARE(picture.image.pixel(0, 0), colour | 0xFF000000);
    QCOMPARE(picture.image.pixel(7999, 7999), colour | 0xFF000000);
  }
  qInfo("%lld bytes, %.0f pixels a byte", qint64(bytes.size()), 64e6 / double(bytes.size()));
}

void TestPicture::largestSides_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<LoadError>("error");
  QTest::addColumn<QByteArray>("format");
  QTest::newRow("32767 x 1") << QSize(32767, 1) << LoadError::None << QByteArray("png");
  QTest::newRow("1 x 32767") << QSize(1, 32767) << LoadError::None << QByteArray("png");
  QTest::newRow("32768 x 1") << QSize(32768, 1) << LoadError::TooLarge << QByteArray("png");
  QTest::newRow("1 x 32768") << QSize(1, 32768) << LoadError::TooLarge << QByteArray("png");
  // Every format Qt writes, at the smallest sides and on each side of the largest.
  for (const char* format : {"png", "bmp", "jpg", "ppm", "pgm", "pbm", "xbm", "xpm", "tiff", "wbmp"})
    for (const QSize size : {QSize(1, 1), QSize(1, 2), QSize(2, 1), QSize(3, 5), QSize(32767, 2), QSize(2, 32767),
                             QSize(32768, 2), QSize(2, 32768)})
      QTest::addRow("%s, %d x %d", format, size.width(), size.height())
          << size << (size.width() > 32767 || size.height() > 32767 ? LoadError::TooLarge : LoadError::None)
          << QByteArray(format);
}

// The view's 16-bit arithmetic takes sides of at most 32767 pixels, in every
// format, and a picture of one pixel's side is a picture: the loader's verdict
// and size, and the corners' colours where the format keeps them exactly;
// the stream of rows agrees for JPEG and PNG.
void TestPicture::largestSides() {
  QFETCH(QSize, size);
  QFETCH(LoadError, error);
  QFETCH(QByteArray, format);
  const bool mono = format == "pbm" || format == "xbm" || format == "wbmp", grey = format == "pgm";
  QImage image(size, QImage::Format_RGB32);
  image.fill(mono ? Qt::white : grey ? QColor(200, 200, 200) : QColor(Qt::darkGreen));
  const QRgb corner = mono ? qRgb(0, 0, 0) : grey ? qRgb(50, 50, 50) : qRgb(250, 20, 40);
  image.setPixel(0, 0, corner);
  const QByteArray file = written(image, format.constData());
  QVERIFY(!file.isEmpty());
  const decode::LoadedPicture picture = load(file);
  // PNM, XBM, XPM and WBMP files of a longer side are no pictures to their
  // own readers either: refused, as damaged or as no picture.
  const bool readerRefuses = QByteArrayList{"ppm", "pgm", "pbm", "xbm", "xpm", "wbmp"}.contains(format);
  if (error == LoadError::TooLarge && readerRefuses)
    QVERIFY(picture.error == LoadError::Damaged || picture.error == LoadError::NotAPicture);
  else
    QCOMPARE(picture.error, error);
  if (error == LoadError::None) {
    QCOMPARE(picture.image.size(), size);
    if (format != "jpg") {
      QCOMPARE(picture.image.pixel(0, 0), corner);
      QCOMPARE(picture.image.pixel(size.width() - 1, size.height() - 1), image.pixel(size.width() - 1, size.height() - 1));
    }
  }
  if (format == "png" || format == "jpg") {
    const decode::OpenedStream opened = decode::OpenPictureStream(file);
    QCOMPARE(opened.error, error);
    if (error == LoadError::None) QCOMPARE(opened.stream->Size(), size);
  }
}

// An XBM's header is read as its reader reads it: comment lines before the
// defines, each line at most 299 bytes with its end, the name's and the
// value's spacing. Generated headers with lines about that length, blank,
// comment and other '#' lines before them, and sides about the smallest and
// the largest, each followed by the data Qt's reader takes for the size it
// reads, or by a byte less: the loader takes a file, at that size, exactly
// when Qt's reader alone does and finds all its data; a file it does not
// read is no picture, and one whose data is short of what the header read
// claims is damaged (even where the reader, finding no data, takes it for none).
void TestPicture::xbmHeadersAsItsReaderReadsThem_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("shortData");  // the data a byte short of what the size read needs
  const auto define = [](const QByteArray& name, int value, int length, char pad) {
    QByteArray line = "#define " + name;
    const QByteArray number = QByteArray::number(value);
    while (line.size() + 1 + number.size() + 1 < length) line += pad;
    return line + ' ' + number + '\n';
  };
  const auto data = [](QSize size, bool less) {
    QByteArray bits = "static unsigned char x_bits[] = {\n";
    for (qint64 k = 0, n = (size.width() + 7) / 8 * qint64(size.height()) - (less ? 1 : 0); k < n; ++k)
      bits += k % 12 == 11 ? "0x5a,\n" : "0x5a, ";
    return bits + "};\n";
  };
  std::mt19937 draw(3205);
  for (int k = 0; k < 160; ++k) {
    const int lengths[] = {20, 297, 298, 299, 300, 301};
    const int sides[] = {1, 2, 8, 9, 17, 19, 98};
    const int width = k % 40 == 7 ? 32767 : k % 40 == 8 ? 32768 : sides[draw() % 7];
    const int height = k % 40 == 9 ? 0 : sides[draw() % 7];
    QByteArray header;
    const char* const before[] = {"/* a comment */\n", "\n", "#ifndef X\n", "# define\n"};
    for (int n = int(draw() % 3); n > 0; --n) header += before[draw() % (k % 2 ? 4 : 2)];
    const QByteArray name = QByteArray(1 + int(draw() % 20), 'x');
    header += define(name + "_width", width, lengths[draw() % 6], draw() % 2 ? ' ' : '\t');
    header += define(name + "_height", height, lengths[draw() % 6], draw() % 2 ? ' ' : '\t');
    // The size Qt's reader reads from the header, with all the data the header claims.
    QImage read;
    read.loadFromData(header + data(QSize(width, std::max(1, height)), false), "XBM");
    const QSize size = read.isNull() ? QSize(width, std::max(1, height)) : read.size();
    QTest::addRow("seed 3205, header %d", k) << header + data(size, false) << false;
    if (!read.isNull()) QTest::addRow("seed 3205, header %d, its data a byte short", k) << header + data(size, true) << true;
  }
}

void TestPicture::xbmHeadersAsItsReaderReadsThem() {
  QFETCH(QByteArray, file);
  QFETCH(bool, shortData);
  QImage alone;
  alone.loadFromData(file, "XBM");
  const decode::LoadedPicture picture = load(file);
  const LoadError expected = shortData ? LoadError::Damaged : alone.isNull() ? LoadError::NotAPicture : LoadError::None;
  const QString header = QString::fromLatin1(file.left(file.indexOf("static")));
  QVERIFY2(picture.error == expected, qPrintable(QStringLiteral("the loader's verdict %1, expected %2 (Qt's reader %3), for:\n%4")
                                                     .arg(int(picture.error)).arg(int(expected))
                                                     .arg(alone.isNull() ? "refuses it" : "reads it", header)));
  if (expected == LoadError::None) QCOMPARE(picture.image.size(), alone.size());
}

// A picture larger than Qt's default allocation limit (128 MB) loads: the
// limit is set to cover the largest picture the view takes.
void TestPicture::allocationCoversLargePictures() {
  QImage image(9000, 8000, QImage::Format_RGB32);  // 288 MB
  image.fill(qRgb(10, 200, 30));
  const QByteArray png = written(image, "png");
  image = QImage();
  const decode::LoadedPicture picture = load(png);
  QCOMPARE(picture.error, LoadError::None);
  QCOMPARE(picture.image.size(), QSize(9000, 8000));
  QCOMPARE(picture.image.pixel(8999, 7999), qRgb(10, 200, 30));
  // Enough for 32767 x 32767 at four bytes a pixel.
  QVERIFY(double(QImageReader::allocationLimit()) * 1024 * 1024 >= 32767.0 * 32767.0 * 4);
}

// Files that are no picture: named causes, and nothing waits on a FIFO.
void TestPicture::notPictures() {
  QTemporaryDir dir;
  QCOMPARE(load(dir.filePath(QStringLiteral("missing.png"))).error, LoadError::NoSuchFile);
  QCOMPARE(load(dir.filePath(QStringLiteral("missing/x.png"))).error, LoadError::NoSuchFile);
  QCOMPARE(load(QString()).error, LoadError::NoSuchFile);
  QCOMPARE(load(dir.path()).error, LoadError::NotAPicture);
  const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
  QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
  {
    // An open that waited for a writer would hold the loader: the watchdog
    // comes as one (both ends), and the test fails.
    int held = -1;
    Watchdog watchdog("loading a FIFO with no writer", 5,
                      [&] { held = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC); });
    const LoadError error = load(fifo).error;
    watchdog.stop();
    if (held >= 0) ::close(held);
    QVERIFY2(!watchdog.fired(), watchdog.message().constData());
    QCOMPARE(error, LoadError::NotAPicture);
  }
  QCOMPARE(load(QByteArray("plain words, no picture")).error, LoadError::NotAPicture);
  QCOMPARE(load(QByteArray()).error, LoadError::NotAPicture);
  if (::geteuid() != 0) {
    const QString locked = dir.filePath(QStringLiteral("locked.png"));
    QVERIFY(QImage(2, 2, QImage::Format_RGB32).save(locked));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    QCOMPARE(load(locked).error, LoadError::Unreadable);
  }
  // A loaded file's identity is the file's own.
  const QString path = dir.filePath(QStringLiteral("p.png"));
  QVERIFY(QImage(2, 2, QImage::Format_RGB32).save(path));
  const decode::LoadedPicture picture = load(path);
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
  QVERIFY(picture.file.known);
  QCOMPARE(picture.file.inode, st.st_ino);
  QCOMPARE(picture.file.device, st.st_dev);
}


// ---- What the decoders say -----------------------------------------------------------

void TestPicture::decoderSaysDamaged_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<LoadError>("error");
  // The decoder fills in grey #808080 after "premature end of data segment".
  QTest::newRow("JPEG cut to a quarter of its scan, end marker appended")
      << "bad/jpeg-cut-quarter-plus-eoi.jpg" << LoadError::Damaged;
  QTest::newRow("G4 TIFF with a bad code word") << "bad/tiff-g4-bad-code-word.tif" << LoadError::Damaged;
  // All blue, its rows one pixel short of 40: the rest was colour 0, red.
  QTest::newRow("XPM whose rows hold one pixel each") << "bad/xpm-40x30-rows-of-one-pixel.xpm" << LoadError::Damaged;
  // A first line "#" and no second line (was: an assertion in the XBM size check).
  QTest::newRow("one line: #") << "bad/one-line-hash.txt" << LoadError::NotAPicture;
  QTest::newRow("seven bytes: #define") << "bad/xbm-7-bytes-define.xbm" << LoadError::NotAPicture;
  // Its tables fail the reader at once, which then gives an unset format (was:
  // a table read out of its bounds with that format).
  QTest::newRow("JPEG with a bogus table index") << "bad/jpeg-bogus-table-index.jpg" << LoadError::Damaged;
  QTest::newRow("TGA whose footer is where its pixels should be") << "<cut tga>" << LoadError::Damaged;
  // Junk between two segments makes libjpeg's first warning a harmless one,
  // and the only one Qt's reader passes on; the premature end that follows
  // is heard all the same (was: the fuzzer's picture, taken whole).
  QTest::newRow("JPEG with junk before its tables, then cut inside its scan") << "<junk then cut jpeg>"
                                                                              << LoadError::Damaged;
  QTest::newRow("TGA of a type Qt does not read (run-length)") << "<rle tga>" << LoadError::NotAPicture;
  // Noise in its coded data that libjpeg-turbo's fast Huffman path decodes
  // without a word when its source holds enough bytes (Qt's reader reading
  // from memory), and that the other path calls a bad Huffman code.
  QTest::newRow("JPEG whose noise holds a bad Huffman code") << "bad/noise-bad-huffman.jpg" << LoadError::Damaged;
  // libjpeg inside libtiff (module "JPEGLib"): "premature end of data segment".
  QTest::newRow("JPEG strip of a TIFF that ends early") << "bad/tiff-jpeg-strip-ends-early.tif" << LoadError::Damaged;
  // Its colour components never came: the decoder makes them up.
  QTest::newRow("colour JPEG cut after its luma scan, end marker appended") << "bad/jpeg-baseline-only-luma-scan.jpg"
                                                                              << LoadError::Damaged;
  QTest::newRow("XPM colour that is no colour (!00FF00)") << "bad/xpm-bad-colour.xpm" << LoadError::Damaged;
  // libpng drops the chunk, and the transparency with it, with a warning.
  QTest::newRow("PNG whose tRNS has a bad checksum") << "<png trns crc>" << LoadError::Damaged;
  QTest::newRow("PNG whose gAMA has a bad checksum (no pixel changes)") << "<png gama crc>" << LoadError::None;
  // libpng drops it as invalid, and the transparency with it.
  QTest::newRow("PNG whose tRNS is longer than its palette") << "<png trns long>" << LoadError::Damaged;
  // The reader would leave pixels unwritten.
  QTest::newRow("ICNS run-length icon whose runs stop short") << "<icns rle cut>" << LoadError::Damaged;
  // Its second plane starts inside the first plane's last run, where the
  // reader starts it: its runs stop short too (they differed from load to load).
  QTest::newRow("ICNS run-length icon whose plane ends inside a run") << "<icns rle run past its plane>"
                                                                      << LoadError::Damaged;
  // Qt's reader seeks there: a file reads zeros (an icon, or a transparent
  // mask), memory fails the seek (no icon, or no mask). Both alike, damaged.
  QTest::newRow("ICNS whose table of contents names an icon past the file's end") << "<icns toc past the end>"
                                                                                  << LoadError::Damaged;
  QTest::newRow("ICNS container after the declared end that runs past the file's") << "<icns container past the end>"
                                                                                   << LoadError::Damaged;
  QTest::newRow("ICNS icon whose mask lies past the file's end") << "<icns mask past the end>" << LoadError::Damaged;
  QTest::newRow("ICNS icon whose pixels run past the file's end") << "<icns pixels past the end>" << LoadError::Damaged;
  // An empty container just before them changes nothing: the icon and the
  // mask the reader lays on it are the same.
  QTest::newRow("ICNS icon after an empty container, its mask past the file's end") << "<icns container then mask past the end>"
                                                                                    << LoadError::Damaged;
}

// A picture whose decoder says that it made pixels up, or lost its place in
// the data, is refused as damaged, as a file cut short is; what only seems
// alike stays accepted.
void TestPicture::decoderSaysDamaged() {
  QFETCH(QString, file);
  QFETCH(LoadError, error);
  QByteArray bytes;
  if (file == "<junk then cut jpeg>") {
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) * 3));
    bytes = written(image, "jpeg", 90);
    const qsizetype scan = bytes.indexOf("\xFF\xDA");
    bytes = bytes.left(scan + (bytes.size() - scan) / 2) + "\xFF\xD9";
    bytes.insert(bytes.indexOf("\xFF\xDB"), "\x01\x02\x03", 3);
  } else if (file == "<png trns long>") {
    // A palette of 3 entries, a tRNS of 5 (its checksum right).
    bytes = made::MakePng({53, 39, PNG_COLOR_TYPE_PALETTE, 8, false, false, 3});
    const QByteArray trns = QByteArray::fromHex("00000005") + "tRNS" + QByteArray::fromHex("1020304050");
    const quint32 crc = quint32(::crc32(0, reinterpret_cast<const Bytef*>(trns.constData() + 4), 9));
    bytes.insert(bytes.indexOf("IDAT") - 4, trns + QByteArray::fromHex(QByteArray::number(crc, 16).rightJustified(8, '0')));
  } else if (file.startsWith(QLatin1String("<png"))) {
    // A palette PNG's tRNS, or an RGB PNG's gAMA, its checksum's last byte changed.
    bytes = file.contains(QLatin1String("trns"))
                ? made::MakePng({53, 39, PNG_COLOR_TYPE_PALETTE, 8, false, true})
                : made::MakePng({53, 39, PNG_COLOR_TYPE_RGB, 8, false, false, 0, true});
    const QByteArray chunk = file.contains(QLatin1String("trns")) ? "tRNS" : "gAMA";
    const qsizetype at = bytes.indexOf(chunk);
    QVERIFY(at > 4);
    const qsizetype length = (uchar(bytes[at - 2]) << 8) | uchar(bytes[at - 1]);
    bytes[at + 4 + length + 3] = char(bytes[at + 4 + length + 3] ^ 1);
  } else if (file == "<icns rle cut>") {
    // A 16 x 16 run-length icon whose last plane's runs end 40 pixels short.
    QByteArray planes;
    for (int plane = 0; plane < 3; ++plane) planes += QByteArray::fromHex(plane < 2 ? "FF40FF40" : "FF40DD40");
    bytes = "icns" + QByteArray::fromHex("0000001C") + "is32" + QByteArray::fromHex("00000014") + planes;
    QCOMPARE(bytes.size(), 28);
  } else if (file.startsWith(QLatin1String("<icns"))) {
    const auto block = [](const char* type, const QByteArray& data, int length = -1) {
      return type + made::detail::bigEndian32(quint32(length < 0 ? data.size() + 8 : length)) + data;
    };
    const auto icns = [](const QByteArray& blocks) { return "icns" + made::detail::bigEndian32(quint32(blocks.size() + 8)) + blocks; };
    if (file == "<icns rle run past its plane>") {
      // 16 x 16: a run of 130 and 128 different values for the first plane,
      // of which the reader takes 126; two runs of 128 for each other plane.
      const QByteArray first = QByteArray::fromHex("FF107F") + QByteArray(128, '\x20'), other = QByteArray::fromHex("FD30FD30");
      bytes = icns(block("is32", first + other + other));
    } else if (file == "<icns toc past the end>") {
      bytes = icns(block("TOC ", "icn8" + made::detail::bigEndian32(264)));  // 16 x 16 of 8 bits, at byte 32 of 24
    } else if (file == "<icns container then mask past the end>") {
      // A run-length 16 x 16 icon, each plane two runs of 130, and its
      // 8-bit mask, 100 of its 256 bytes there, after an empty tile.
      const QByteArray planes = QByteArray::fromHex("FF40FF40FF40FF40FF40FF40");
      bytes = "icns" + made::detail::bigEndian32(8) + block("tile", {}) + block("is32", planes) +
              block("s8mk", QByteArray(100, '\x7F'), 264);
    } else if (file == "<icns container past the end>") {
      bytes = icns(block("icn8", QByteArray(256, '\x05'))) + block("open", QByteArray(8, '\0'), 768);
    } else {
      // After a header that declares nothing, an icon of 16 x 16 bits with
      // its mask (32 bytes each), 30 or 20 of its 64 bytes there.
      bytes = "icns" + made::detail::bigEndian32(8) +
              block("ics#", QByteArray(file == "<icns mask past the end>" ? 30 : 20, '\x0F'), 72);
    }
  } else if (file.startsWith(u'<')) {
    bytes = readAll(dataPath(QStringLiteral("legal/tga-legal-40x30.tga")));
    QVERIFY(!bytes.isEmpty());
    if (file == "<cut tga>") bytes.remove(1000, 100);  // the footer stays at the end
    else bytes[2] = 10;                                 // run-length true colour
  } else {
    bytes = readAll(dataPath(file));
    QVERIFY(!bytes.isEmpty());
  }
  // From memory and from a file alike (a second decoding reads the file again).
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("picture"));
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
  f.close();
  const decode::LoadedPicture fromMemory = load(bytes), fromFile = load(path);
  for (const decode::LoadedPicture& picture : {fromMemory, fromFile}) {
    QCOMPARE(picture.error, error);
    QCOMPARE(picture.image.isNull(), error != LoadError::None);
  }
  QCOMPARE(fromFile.image, fromMemory.image);
}

// libtiff's messages reach the message handler in its own words, the way
// they are printed and told apart.
void TestPicture::tiffMessagesKeepTheirWords() {
  static QStringList heard;
  heard.clear();
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (context.category && QByteArrayView(context.category).startsWith("kamojira.tiff")) heard << text;
  });
  const auto restore = qScopeGuard([&] { qInstallMessageHandler(before); });
  QCOMPARE(load(dataPath(QStringLiteral("bad/tiff-g4-bad-code-word.tif"))).error, LoadError::Damaged);
  QVERIFY2(heard.join(u'|').contains(QStringLiteral("Bad code word")), qPrintable(heard.join(u'|')));
}

void TestPicture::damageReports_data() {
  QTest::addColumn<QByteArray>("category");
  QTest::addColumn<QString>("message");
  QTest::addColumn<bool>("damaged");
  const QByteArray jpeg = "qt.gui.imageio.jpeg", png = "qt.gui.imageio", tiff = "kamojira.tiff.warning";
  QTest::newRow("jpeg: premature end") << jpeg << "Corrupt JPEG data: premature end of data segment" << true;
  QTest::newRow("jpeg: bad Huffman code") << jpeg << "Corrupt JPEG data: bad Huffman code" << true;
  QTest::newRow("jpeg: bad arithmetic code") << jpeg << "Corrupt JPEG data: bad arithmetic code" << true;
  QTest::newRow("jpeg: lost restart") << jpeg << "Corrupt JPEG data: found marker 0xd9 instead of RST3" << true;
  QTest::newRow("jpeg: premature end of file") << jpeg << "Premature end of JPEG file" << true;
  QTest::newRow("jpeg: progression") << jpeg << "Inconsistent progression sequence for component 0 coefficient 1" << true;
  QTest::newRow("jpeg: junk before the end") << jpeg << "Corrupt JPEG data: 2 extraneous bytes before marker 0xd9" << false;
  QTest::newRow("jpeg: bad ICC marker") << jpeg << "Corrupt JPEG data: bad ICC marker" << false;
  QTest::newRow("jpeg: JFIF revision") << jpeg << "Warning: unknown JFIF revision number 3.02" << false;
  QTest::newRow("tiff: an error") << QByteArray("kamojira.tiff.error") << "Fax4Decode: Bad code word at line 2" << true;
  QTest::newRow("tiff: a decoder's warning") << tiff << "Fax3Decode2D: Premature EOL at line 2 of strip 0" << true;
  QTest::newRow("tiff: unknown tag") << tiff << "TIFFReadDirectory: Unknown field with tag 700 (0x2bc) encountered" << false;
  QTest::newRow("tiff: unsorted tags") << tiff << "TIFFReadDirectoryCheckOrder: Invalid TIFF directory; tags are not sorted in ascending order" << false;
  QTest::newRow("xpm: pixels missing") << png << "XPM pixels missing on image line 3 (possibly a C++ trigraph)." << true;
  QTest::newRow("png: data check") << png << "libpng warning: IDAT: incorrect data check" << true;
  QTest::newRow("png: data to spare") << png << "libpng warning: IDAT: Too much image data" << false;
  QTest::newRow("png: index beyond the palette") << png << "libpng warning: IDAT: Read palette index exceeding num_palette" << false;
  QTest::newRow("png: colour profile") << png << "libpng warning: iCCP: known incorrect sRGB profile" << false;
  QTest::newRow("tiff: libjpeg's premature end") << tiff << "JPEGLib: Corrupt JPEG data: premature end of data segment" << true;
  QTest::newRow("tiff: libjpeg's junk before a marker") << tiff << "JPEGLib: Corrupt JPEG data: 3 extraneous bytes before marker 0xd9" << false;
  QTest::newRow("tiff: old JPEG's bad Huffman code") << tiff << "LibJpeg: Corrupt JPEG data: bad Huffman code" << true;
  QTest::newRow("tiff: PackBits out of data") << tiff << "PackBitsDecode: Terminating PackBitsDecode due to lack of data." << true;
  QTest::newRow("tiff: PackBits data to spare") << tiff << "PackBitsDecode: Discarding 3 bytes to avoid buffer overrun" << false;
  QTest::newRow("tiff: LZW strip without its end") << tiff << "LZWDecode: LZWDecode: Strip 0 not terminated with EOI code" << true;
  QTest::newRow("tiff: old-style LZW") << tiff << "LZWPreDecode: Old-style LZW codes, convert file" << false;
  QTest::newRow("tiff: JBIG short") << tiff << "JBIG: Only decoded 10 bytes, whereas 20 requested" << true;
  QTest::newRow("tiff: PixarLog truncated") << tiff << "PixarLogDecode: stride 3 is not a multiple of sample count, 4, data truncated." << true;
  QTest::newRow("tiff: JPEG strip too small") << tiff << "JPEGPreDecode: Improper JPEG strip/tile size, expected 8x8, got 8x4" << true;
  QTest::newRow("tiff: JPEG strip too large") << tiff << "JPEGPreDecode: JPEG strip size exceeds expected dimensions, expected 8x8, got 8x16" << false;
  QTest::newRow("tiff: JPEG rows not read") << tiff << "x.tif: fractional scanline not read" << true;
  QTest::newRow("tiff: 8-bit colour map") << tiff << "x.tif: Assuming 8-bit colormap" << false;
  QTest::newRow("png: tRNS checksum") << png << "libpng warning: tRNS: CRC error" << true;
  QTest::newRow("png: gAMA checksum") << png << "libpng warning: gAMA: CRC error" << false;
  QTest::newRow("png: tRNS longer than the palette") << png << "libpng warning: tRNS: invalid" << true;
  QTest::newRow("png: a second tRNS") << png << "libpng warning: tRNS: duplicate" << false;
  QTest::newRow("png: tEXt checksum") << png << "libpng warning: tEXt: CRC error" << false;
  QTest::newRow("mng: an error") << QByteArray("default") << "MNG error 1044: CRC error; chunk IDAT; subcode 0:0" << true;
  QTest::newRow("another category") << QByteArray("default") << "Corrupt JPEG data: bad Huffman code" << false;
}

// Which of the messages the decoders are seen to give fail a picture.
void TestPicture::damageReports() {
  QFETCH(QByteArray, category);
  QFETCH(QString, message);
  QFETCH(bool, damaged);
  QCOMPARE(decode::IsDamageReport(category, message), damaged);
}

// Each thread's watch hears its own thread's decoders only (the pictures of
// a -j batch are decoded at once), and a watch that ends gives the thread's
// decoders back to the one it was made under.
void TestPicture::decoderWatchPerThread() {
  const QLoggingCategory png("qt.gui.imageio");
  const auto damage = [&] { qCWarning(png, "libpng warning: IDAT: incorrect data check"); };
  Watchdog watchdog("the decoder watches of two threads", 10);
  std::promise<void> watching, reported;
  std::future<void> watchingSeen = watching.get_future(), reportedSeen = reported.get_future();
  std::future<std::pair<bool, bool>> other = std::async(std::launch::async, [&] {
    const decode::DecoderWatch outer;
    bool inner = false;
    {
      const decode::DecoderWatch watch;
      watching.set_value();
      reportedSeen.wait();  // the main thread's decoder reports damage meanwhile
      inner = watch.Damaged();
    }
    damage();  // heard by the outer watch again
    return std::make_pair(inner, outer.Damaged());
  });
  const decode::DecoderWatch mine;
  watchingSeen.wait();
  damage();
  reported.set_value();
  const auto [otherInner, otherOuter] = other.get();
  QVERIFY(mine.Damaged());
  QVERIFY(!otherInner);
  QVERIFY(otherOuter);
}

void TestPicture::harmlessWarningsStayAccepted_data() {
  QTest::addColumn<bool>("fromFile");
  QTest::newRow("from memory") << false;
  QTest::newRow("from a file") << true;
}

// Warnings after which every pixel still came from the file leave the picture
// as it is: junk between a JPEG's last block and its end marker, and junk
// between two of its segments (after which the data is decoded once more, to
// hear what libjpeg said after its first word), from memory and from a file.
void TestPicture::harmlessWarningsStayAccepted() {
  QFETCH(bool, fromFile);
  QTemporaryDir dir;
  const auto loaded = [&](const QByteArray& bytes) {
    if (!fromFile) return load(bytes);
    const QString path = dir.filePath(QStringLiteral("picture"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return decode::LoadedPicture{};
    f.close();
    return load(path);
  };
  QImage image(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, 90));
  const QByteArray jpeg = written(image, "jpeg", 90);
  QVERIFY(jpeg.endsWith("\xFF\xD9"));
  const decode::LoadedPicture clean = loaded(jpeg);
  QCOMPARE(clean.error, LoadError::None);
  QByteArray atTheEnd = jpeg, betweenSegments = jpeg;
  atTheEnd.insert(atTheEnd.size() - 2, "\x12\x34\x56", 3);
  betweenSegments.insert(betweenSegments.indexOf("\xFF\xDB"), "\x01\x02\x03", 3);
  for (const QByteArray& junk : {atTheEnd, betweenSegments}) {
    const decode::LoadedPicture withJunk = loaded(junk);
    QCOMPARE(withJunk.error, LoadError::None);
    QCOMPARE(withJunk.image, clean.image);
  }
  // A TGA: Qt's ICO reader would take one for an icon.
  const decode::LoadedPicture tga = loaded(readAll(dataPath(QStringLiteral("legal/tga-legal-40x30.tga"))));
  QCOMPARE(tga.error, LoadError::None);
  QCOMPARE(tga.image.size(), QSize(40, 30));
  QCOMPARE(tga.image.pixel(20, 0), qRgb(255, 0, 0));
  QCOMPARE(tga.image.pixel(20, 29), qRgb(0, 0, 255));
}

// A picture whose decoding would take more memory than is left is refused
// before anything is decoded: 216 bytes of arithmetic-coded JPEG that decode
// to 32767 x 32767, 4 GiB.
void TestPicture::tooLargeForTheMemory() {
  const QByteArray bomb = readAll(dataPath(QStringLiteral("big/jpeg-arith-32767x32767.jpg")));
  QCOMPARE(bomb.size(), 216);
  const double decoded = 32767.0 * 32767.0 * 4;

  const Refusal refused = refusedByGate(bomb, 1000, 12345);  // what the caller needs beside the picture is part of what is needed
  QCOMPARE(refused.picture.error, LoadError::NoMemory);
  QCOMPARE(refused.size, QSize(32767, 32767));
  QVERIFY(refused.bytes >= decoded);
  QCOMPARE(refused.picture.neededBytes, refused.bytes + 1000);
  QCOMPARE(refused.picture.availableBytes, 12345.0);
  QCOMPARE(decode::CauseText(refused.picture), QStringLiteral("too large for the memory available: 4096 MiB needed, 0 MiB available"));

  // Without a gate: what the process may still take, here held to 100 MiB.
  base::SetMemoryCeiling(100 * base::kMiB);
  const decode::LoadedPicture held = load(bomb);
  const double ceiling = base::AvailableMemory();
  base::SetMemoryCeiling(0);
  QCOMPARE(held.error, LoadError::NoMemory);
  QCOMPARE(held.availableBytes, ceiling);
  QVERIFY(ceiling <= 100 * base::kMiB);
  QVERIFY(base::AvailableMemory() > ceiling || base::AvailableMemory() == ceiling);
  verifySmallPeak(refused.grownKiB);
}

namespace {
void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) qWarning("cannot write %s", qPrintable(path));
}
}  // namespace

// The figures read from the system: /proc/meminfo, and the cgroups of both
// kinds, their own limits and those above them, with reclaimable file cache
// counted as free.
void TestPicture::memoryFigures() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString root = dir.path();
  const auto c = [&](const QString& name) { return QFile::encodeName(root + "/" + name); };
  constexpr double MiB = base::kMiB;

  writeFile(root + "/meminfo", "MemTotal:       16384000 kB\nMemFree:   1000 kB\nMemAvailable:    2048 kB\n");
  QCOMPARE(base::MemAvailableOf(c("meminfo").constData()), std::optional<double>(2 * MiB));
  QCOMPARE(base::MemAvailableOf(c("missing").constData()), std::nullopt);

  // cgroup v2: a limit of 1 GiB with 512 MiB in use, 100 MiB of it file cache; no limit below it.
  writeFile(root + "/v2/proc", "0::/user.slice/app.scope\n");
  writeFile(root + "/v2/mountinfo", "22 1 0:20 / /proc rw - proc proc rw\n30 25 0:26 / " + c("v2/cg") +
                                        " rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n");
  writeFile(root + "/v2/cg/memory.max", "max\n");
  writeFile(root + "/v2/cg/user.slice/memory.max", "1073741824\n");
  writeFile(root + "/v2/cg/user.slice/memory.current", "536870912\n");
  writeFile(root + "/v2/cg/user.slice/memory.stat", "anon 1000\ninactive_file 104857600\nactive_file 5\n");
  writeFile(root + "/v2/cg/user.slice/app.scope/memory.max", "max\n");
  QCOMPARE(base::CgroupRoomOf(c("v2/proc").constData(), c("v2/mountinfo").constData()),
           std::optional<double>(612 * MiB));

  // cgroup v1: the memory hierarchy, 256 MiB with 200 MiB in use, 50 MiB of it cache.
  writeFile(root + "/v1/proc", "5:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n0::/\n");
  writeFile(root + "/v1/mountinfo", "40 30 0:35 / " + c("v1/cpu") + " rw - cgroup cgroup rw,cpu,cpuacct\n41 30 0:36 / " +
                                        c("v1/mem") + " rw - cgroup cgroup rw,memory\n");
  writeFile(root + "/v1/mem/memory.limit_in_bytes", "9223372036854771712\n");
  writeFile(root + "/v1/mem/docker/abc/memory.limit_in_bytes", "268435456\n");
  writeFile(root + "/v1/mem/docker/abc/memory.usage_in_bytes", "209715200\n");
  writeFile(root + "/v1/mem/docker/abc/memory.stat", "cache 1\ntotal_inactive_file 52428800\n");
  QCOMPARE(base::CgroupRoomOf(c("v1/proc").constData(), c("v1/mountinfo").constData()),
           std::optional<double>(106 * MiB));

  // Inside a namespace the process's cgroup is the mount's root; no limit anywhere.
  writeFile(root + "/ns/proc", "0::/far/away/unseen\n");
  writeFile(root + "/ns/mountinfo", "30 25 0:26 / " + c("ns/cg") + " rw - cgroup2 cgroup2 rw\n");
  writeFile(root + "/ns/cg/memory.max", "max\n");
  QCOMPARE(base::CgroupRoomOf(c("ns/proc").constData(), c("ns/mountinfo").constData()), std::nullopt);
  writeFile(root + "/ns/cg/memory.max", "104857600\n");
  writeFile(root + "/ns/cg/memory.current", "4194304\n");
  QCOMPARE(base::CgroupRoomOf(c("ns/proc").constData(), c("ns/mountinfo").constData()),
           std::optional<double>(96 * MiB));

  // A container's hierarchy mounted from below its root (/docker/abc): the
  // process's group /docker/abc/job is job/ under the mount, and the mount's
  // own folder is the group above it. Whichever is tighter counts.
  writeFile(root + "/nested/proc", "0::/docker/abc/job\n");
  writeFile(root + "/nested/mountinfo", "30 25 0:26 /docker/abc " + c("nested/cg") + " rw - cgroup2 cgroup2 rw\n");
  writeFile(root + "/nested/cg/job/memory.max", "209715200\n");  // 200 MiB, 50 in use
  writeFile(root + "/nested/cg/job/memory.current", "52428800\n");
  for (const auto& [above, room] : {std::pair<const char*, double>{"125829120\n", 120 * MiB}, {"max\n", 150 * MiB}}) {
    writeFile(root + "/nested/cg/memory.max", above);
    QCOMPARE(base::CgroupRoomOf(c("nested/proc").constData(), c("nested/mountinfo").constData()),
             std::optional<double>(room));
  }
}

void TestPicture::availableMemory_data() {
  QTest::addColumn<double>("system");   // MemAvailable, MiB; < 0: no such line
  QTest::addColumn<double>("cgroup");   // the room in the process's cgroup, MiB; < 0: no limit
  QTest::addColumn<int>("resource");    // a ulimit, or -1 for none
  QTest::addColumn<double>("process");  // the room under it, MiB
  QTest::addColumn<double>("ceiling");  // --max-memory, MiB; 0: none
  QTest::addColumn<double>("expected");  // MiB
  QTest::newRow("the system's figure less the margin") << 500.0 << -1.0 << -1 << 0.0 << 0.0 << 436.0;
  QTest::newRow("less than the margin: nothing") << 50.0 << -1.0 << -1 << 0.0 << 0.0 << 0.0;
  QTest::newRow("a cgroup's room below the system's") << 2000.0 << 300.0 << -1 << 0.0 << 0.0 << 236.0;
  QTest::newRow("ulimit -v below both") << 2000.0 << 900.0 << int(RLIMIT_AS) << 200.0 << 0.0 << 136.0;
  QTest::newRow("ulimit -d") << 2000.0 << -1.0 << int(RLIMIT_DATA) << 150.0 << 0.0 << 86.0;
  QTest::newRow("a ceiling below the figure caps it") << 500.0 << -1.0 << -1 << 0.0 << 100.0 << 100.0;
  QTest::newRow("a ceiling above the figure leaves it") << 500.0 << 300.0 << -1 << 0.0 << 1000.0 << 236.0;
  QTest::newRow("no figure from the system: the ceiling") << -1.0 << -1.0 << -1 << 0.0 << 100.0 << 100.0;
}

// The whole: the least room of the system, the cgroups and the process's own
// limits, less the margin, capped (never replaced) by the ceiling; from
// figures of the test's own, and the process's own limit set for the row.
void TestPicture::availableMemory() {
  QFETCH(double, system);
  QFETCH(double, cgroup);
  QFETCH(int, resource);
  QFETCH(double, process);
  QFETCH(double, ceiling);
  QFETCH(double, expected);
  constexpr double MiB = base::kMiB;
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString root = dir.path();
  const auto c = [&](const QString& name) { return QFile::encodeName(root + "/" + name); };
  writeFile(root + "/meminfo", system < 0 ? QByteArray("MemTotal: 8000000 kB\n")
                                          : "MemAvailable: " + QByteArray::number(qint64(system * 1024)) + " kB\n");
  writeFile(root + "/proc", "0::/app\n");
  writeFile(root + "/mountinfo", "30 25 0:26 / " + c("cg") + " rw - cgroup2 cgroup2 rw\n");
  writeFile(root + "/cg/memory.max", "max\n");
  writeFile(root + "/cg/app/memory.max", cgroup < 0 ? QByteArray("max\n") : QByteArray::number(qint64((cgroup + 100) * MiB)));
  writeFile(root + "/cg/app/memory.current", QByteArray::number(qint64(100 * MiB)));

  // A limit well above what the process takes, and a status that says it
  // takes all of it but the row's room.
  QByteArray status;
  rlimit saved{};
  if (resource >= 0) {
    const QByteArray field = resource == RLIMIT_AS ? "VmSize:" : "VmData:";
    QFile real(QStringLiteral("/proc/self/status"));
    QVERIFY(real.open(QIODevice::ReadOnly));
    double used = -1;
    for (const QByteArray& line : real.readAll().split('\n'))
      if (line.startsWith(field)) used = line.mid(field.size()).simplified().split(' ').value(0).toDouble() * 1024;
    QVERIFY(used >= 0);
    QCOMPARE(::getrlimit(resource, &saved), 0);
    // Only ever lowered: a limit the run already has (ulimit -v in the shell
    // that started the tests) serves as well as one of the test's own.
    const double wanted = std::floor((used + 64.0 * 1024 * MiB) / MiB) * MiB;
    const double limit = saved.rlim_cur == RLIM_INFINITY ? wanted : std::min(wanted, double(saved.rlim_cur));
    rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(limit);
    QCOMPARE(::setrlimit(resource, &lowered), 0);
    status = field + " " + QByteArray::number(qint64((limit - process * MiB) / 1024)) + " kB\n";
  }
  const auto restore = qScopeGuard([&] {
    if (resource >= 0) ::setrlimit(resource, &saved);
  });
  writeFile(root + "/status", status);
  base::SetMemoryCeiling(ceiling * MiB);
  const double available =
      base::AvailableMemory(c("meminfo").constData(), c("proc").constData(), c("mountinfo").constData(),
                              c("status").constData());
  base::SetMemoryCeiling(0);
  QCOMPARE(available / MiB, expected);
}

// The pictures of a batch share one budget: a picture waits while the others
// hold what it needs, and one larger than the whole fails at once.
void TestPicture::sharedBudget() {
  constexpr double MiB = base::kMiB;
  base::MemoryBudget budget(100 * MiB);
  // A fault could hold any step (the waiting picture's too, whose future
  // waits for it when it goes, before the watchdog does).
  Watchdog watchdog("a step of the shared budget", 10);
  double available = 0;
  QVERIFY(!budget.Take(101 * MiB, &available));
  QCOMPARE(available, std::min(100 * MiB, base::AvailableMemory()));

  std::optional<base::MemoryBudget::Hold> first = budget.Take(60 * MiB);
  QVERIFY(first);
  // The whole budget: no more than the whole, so it waits for the others.
  std::future<bool> second = std::async(std::launch::async, [&] { return budget.Take(100 * MiB).has_value(); });
  QCOMPARE(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);  // it waits
  QVERIFY(budget.Take(40 * MiB));  // what is left is still there (and given back at once)
  first.reset();
  QVERIFY2(second.wait_for(std::chrono::seconds(5)) == std::future_status::ready, "the second picture never got its memory");
  QVERIFY(second.get());
}

void TestPicture::fileNamesThatAreNotUtf8_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");
  QTest::newRow("plain") << QByteArray("cat.png") << "cat.png";
  QTest::newRow("UTF-8") << QByteArray("\xE7\x8C\xAB.png") << "猫.png";
  QTest::newRow("UTF-8 of four bytes") << QByteArray("\xF0\x9F\x90\xB1.png") << "🐱.png";
  QTest::newRow("Latin-1 e acute") << QByteArray("lat\xE9.png") << "lat\\xE9.png";
  QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF" "b") << "a\\xC0\\xAFb";
  QTest::newRow("cut sequence") << QByteArray("x\xE7\x8C") << "x\\xE7\\x8C";
  QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << "\\xED\\xA0\\x80";
  QTest::newRow("line feed and tab") << QByteArray("a\nb\tc") << "a\\nb\\tc";
  QTest::newRow("escape and delete") << QByteArray("\x1B[2J\x7F") << "\\x1B[2J\\x7F";
  QTest::newRow("C1 control") << QByteArray("\xC2\x9B") << "\\u009B";
  QTest::newRow("right-to-left override and pop") << QByteArray("a\u202Eb\u202Cc") << "a\\u202Eb\\u202Cc";
  QTest::newRow("the first embedding, LRE") << QByteArray("a\u202Ab") << "a\\u202Ab";
  QTest::newRow("isolates, the first and the last") << QByteArray("a\u2066b\u2069c") << "a\\u2066b\\u2069c";
  QTest::newRow("left-to-right and right-to-left marks") << QByteArray("a\u200Eb\u200Fc") << "a\\u200Eb\\u200Fc";
  QTest::newRow("the Arabic letter mark") << QByteArray("a\u061Cb") << "a\\u061Cb";
  QTest::newRow("line and paragraph separators") << QByteArray("a\u2028b\u2029c") << "a\\u2028b\\u2029c";
  QTest::newRow("beside them: a zero-width joiner, a narrow no-break space") << QByteArray("a\u200Db\u202Fc\u2065")
                                                                            << "a\u200Db\u202Fc\u2065";
  // Generated: each edge of UTF-8's lengths and of the code points it may
  // encode, each encoded as it should be and in the forms no decoder takes
  // (overlong, a surrogate, beyond U+10FFFF, cut, a stray or a lead byte of
  // no length); the characters on each side of the ranges shown as escapes.
  const auto utf8 = [](char32_t c) {  // any code point below 2^21, as UTF-8 would write it
    QByteArray b;
    if (c < 0x80) b += char(c);
    else if (c < 0x800) b += char(0xC0 | c >> 6), b += char(0x80 | (c & 0x3F));
    else if (c < 0x10000) b += char(0xE0 | c >> 12), b += char(0x80 | (c >> 6 & 0x3F)), b += char(0x80 | (c & 0x3F));
    else b += char(0xF0 | c >> 18), b += char(0x80 | (c >> 12 & 0x3F)), b += char(0x80 | (c >> 6 & 0x3F)), b += char(0x80 | (c & 0x3F));
    return b;
  };
  const auto escapedBytes = [](const QByteArray& b) {
    QString out;
    for (const char c : b) out += QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QChar(u'0')).toUpper().replace(u'X', u'x');
    return out;
  };
  const auto shownAs = [](char32_t c) {  // how a name shows a character it holds
    const bool bidi = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (c == 0x7F) return QStringLiteral("\\x7F");
    if ((c >= 0x80 && c < 0xA0) || bidi) return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QChar(u'0')).toUpper().replace(u'U', u'u');
    return QString::fromUcs4(&c, 1);
  };
  for (const char32_t c : {0x7Fu, 0x80u, 0x9Fu, 0xA0u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu,
                           0x061Bu, 0x061Cu, 0x061Du, 0x200Du, 0x200Eu, 0x200Fu, 0x2010u, 0x2027u, 0x2028u, 0x202Eu,
                           0x202Fu, 0x2065u, 0x2066u, 0x2069u, 0x206Au})
    QTest::addRow("U+%04X", uint(c)) << "a" + utf8(c) + "b" << "a" + shownAs(c) + "b";
  QList<QByteArray> refused = {utf8(0xD800), utf8(0xDFFF), utf8(0x110000), utf8(0x1FFFFF), QByteArray("\xC1\xBF"),
                               QByteArray("\xC0\x80"), QByteArray("\xE0\x9F\xBF"), QByteArray("\xF0\x8F\xBF\xBF"),
                               QByteArray("\x80"), QByteArray("\xBF"), QByteArray("\xF8\x88\x80\x80\x80"),
                               QByteArray("\xFE"), QByteArray("\xFF"), utf8(0x800).left(2), utf8(0x10000).left(3)};
  for (const QByteArray& b : refused)
    QTest::addRow("not UTF-8: %s", b.toHex(' ').constData()) << "a" + b + "b" << "a" + escapedBytes(b) + "b";
}

// A file name is bytes: every name comes back as the bytes it was, and a
// picture of a name that is not UTF-8 loads.
void TestPicture::fileNamesThatAreNotUtf8() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  const QString name = base::FileNameFromBytes(bytes);
  QCOMPARE(base::FileNameBytes(name), bytes);
  QCOMPARE(base::PrintableFileName(name), shown);
  if (bytes.contains('/') || bytes.contains('\n')) return;
  QTemporaryDir dir;
  const auto removed = qScopeGuard([&] { RemoveTree(QFile::encodeName(dir.path())); });
  const QByteArray path = QFile::encodeName(dir.path()) + "/" + bytes;
  QVERIFY(WritePngNamed(path, 3, 2));
  const decode::LoadedPicture picture = load(base::FileNameFromBytes(path));
  QCOMPARE(picture.error, LoadError::None);
  QCOMPARE(picture.image.size(), QSize(3, 2));
}

void TestPicture::editedBytes_data() {
  QTest::addColumn<QList<decode::Edit>>("edits");
  QTest::addColumn<QByteArray>("bytes");
  const auto edit = [](qint64 at, qint64 removed, const char* inserted) {
    return decode::Edit{at, removed, QByteArray(inserted)};
  };
  QTest::newRow("none") << QList<decode::Edit>{} << QByteArray("0123456789");
  QTest::newRow("replaced at the start") << QList<decode::Edit>{edit(0, 1, "AB")} << QByteArray("AB123456789");
  QTest::newRow("inserted, removed, appended")
      << QList<decode::Edit>{edit(2, 0, "x"), edit(4, 3, ""), edit(10, 0, "END")} << QByteArray("01x2378" "9END");
  QTest::newRow("side by side") << QList<decode::Edit>{edit(3, 1, "a"), edit(4, 1, "b")} << QByteArray("012ab56789");
  QTest::newRow("all of it") << QList<decode::Edit>{edit(0, 10, "new")} << QByteArray("new");
}

// The bytes a reader is handed through edits, however it reads and seeks.
void TestPicture::editedBytes() {
  QFETCH(QList<decode::Edit>, edits);
  QFETCH(QByteArray, bytes);
  QByteArray base("0123456789");
  QBuffer buffer(&base);
  QVERIFY(buffer.open(QIODevice::ReadOnly));
  decode::EditedDevice edited(buffer, edits);
  QCOMPARE(edited.size(), qint64(bytes.size()));
  QCOMPARE(edited.readAll(), bytes);
  for (qint64 at = 0; at < bytes.size(); ++at) {
    for (qint64 n = 1; n <= 4; ++n) {
      QVERIFY(edited.seek(at));
      QCOMPARE(edited.read(n), bytes.mid(at, n));
    }
  }
}

void TestPicture::xpmColours_data() {
  QTest::addColumn<QByteArray>("colour");  // the second colour, as the XPM writes it
  QTest::addColumn<QByteArray>("pixels");  // the one row, of the keys "a" and "b"
  QTest::addColumn<LoadError>("error");
  QTest::newRow("hexadecimal") << QByteArray("c #00FF00") << QByteArray("abba") << LoadError::None;
  QTest::newRow("hexadecimal, 12 digits") << QByteArray("c #0000FFFF0000") << QByteArray("abba") << LoadError::None;
  QTest::newRow("hexadecimal with ImageMagick's alpha") << QByteArray("c #00FF00FF") << QByteArray("abba") << LoadError::None;
  QTest::newRow("an X11 name") << QByteArray("c LightGoldenrod") << QByteArray("abba") << LoadError::None;
  QTest::newRow("an X11 name in words") << QByteArray("c light goldenrod") << QByteArray("abba") << LoadError::None;
  QTest::newRow("black by name") << QByteArray("c gray0") << QByteArray("abba") << LoadError::None;
  QTest::newRow("none") << QByteArray("c None") << QByteArray("abba") << LoadError::None;
  QTest::newRow("a grey key, no colour key") << QByteArray("g #808080") << QByteArray("abba") << LoadError::None;
  QTest::newRow("no colour: !00FF00") << QByteArray("c !00FF00") << QByteArray("abba") << LoadError::Damaged;
  QTest::newRow("no colour: an unknown name") << QByteArray("c greenish") << QByteArray("abba") << LoadError::Damaged;
  QTest::newRow("no colour: not hexadecimal") << QByteArray("c #00GG00") << QByteArray("abba") << LoadError::Damaged;
  QTest::newRow("no colour: 5 digits") << QByteArray("c #00FF0") << QByteArray("abba") << LoadError::None;  // read as #00F
  QTest::newRow("no colour: 2 digits") << QByteArray("c #0F") << QByteArray("abba") << LoadError::Damaged;
  QTest::newRow("a pixel that names no colour") << QByteArray("c #00FF00") << QByteArray("abza") << LoadError::Damaged;
  // A colour of every key (colour, grey, four greys, mono, symbol) in every
  // order: each key ends the words of the one before it.
  std::vector<QByteArray> keys{"c light goldenrod", "g #808080", "g4 gray50", "m black", "s a name"};
  std::sort(keys.begin(), keys.end());
  do {
    QByteArray line;
    for (const QByteArray& key : keys) line += (line.isEmpty() ? "" : " ") + key;
    QTest::addRow("every key: %s", line.constData()) << line << QByteArray("abba") << LoadError::None;
  } while (std::next_permutation(keys.begin(), keys.end()));
}

// An XPM colour the reader cannot read, which it draws black, and a pixel
// whose characters name no colour, which it draws as colour 0, are damage.
void TestPicture::xpmColours() {
  QFETCH(QByteArray, colour);
  QFETCH(QByteArray, pixels);
  QFETCH(LoadError, error);
  const QByteArray xpm = "/* XPM */\nstatic char *p[] = {\n\"4 1 2 1\",\n\"a c #FF0000\",\n\"b " + colour + "\",\n\"" +
                         pixels + "\"};\n";
  const decode::LoadedPicture picture = load(xpm);
  QCOMPARE(picture.error, error);
  if (error == LoadError::None) QCOMPARE(picture.image.pixel(0, 0), qRgb(255, 0, 0));
  if (colour.contains("light goldenrod")) QCOMPARE(picture.image.pixel(1, 0), qRgb(0xEE, 0xDD, 0x82));  // the colour key's
}

// A TGA of the first version has no footer, which Qt's reader insists on: it
// is read all the same, with the pixels its second version would give.
void TestPicture::tgaWithoutItsFooter() {
  const QByteArray bare = readAll(dataPath(QStringLiteral("legal/tga-1.0-no-footer-40x30.tga")));
  QVERIFY(!bare.isEmpty());
  QVERIFY(!bare.endsWith(QByteArray("TRUEVISION-XFILE.\0", 18)));
  const QByteArray footer = QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18);
  const decode::LoadedPicture first = load(bare), second = load(bare + footer);
  QCOMPARE(first.error, LoadError::None);
  QCOMPARE(second.error, LoadError::None);
  QCOMPARE(first.image.size(), QSize(40, 30));
  QCOMPARE(first.image, second.image);
  // From a file as from memory.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("old.tga"));
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bare) == bare.size());
  f.close();
  QCOMPARE(load(path).image, first.image);
  // Cut short it is no such picture any more, and never taken for one.
  QVERIFY(load(bare.left(bare.size() - 40)).image.isNull());
}

// Uncompressed true-colour TGA files of every depth, with an identifier and
// a colour map (of each depth) or none, at sides about one, with the TGA 2.0
// footer or without it: with it, the file is sound when its pixels end where
// the footer begins and damaged a byte short; without it, a file of exactly
// its header's size is that picture (the same pixels as with the footer), and
// one a byte short is not taken. Qt's own reader says each pixel's colour.
void TestPicture::tgaLayouts_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("footer");
  QTest::addColumn<int>("cut");  // bytes taken off the pixels' end
  std::mt19937 draw(3208);
  for (const int depth : {16, 24, 32})
    for (const int map : {0, 15, 16, 24, 32})
      for (const int idLength : {0, 5})
        for (const QSize size : {QSize(1, 1), QSize(2, 1), QSize(1, 3), QSize(7, 5)}) {
          QByteArray tga(18, '\0');
          tga[0] = char(idLength);
          tga[1] = char(map ? 1 : 0);
          tga[2] = 2;
          const int entries = map ? 3 : 0;
          tga[5] = char(entries);
          tga[7] = char(map);
          tga[12] = char(size.width());
          tga[14] = char(size.height());
          tga[16] = char(depth);
          tga[17] = char(depth == 32 ? 8 : 0);
          tga += QByteArray(idLength, 'i');
          tga += QByteArray(entries * ((map == 15 ? 16 : map) / 8), '\x33');
          for (int k = 0; k < size.width() * size.height() * depth / 8; ++k) tga += char(draw());
          const QByteArray footer = QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18);
          for (const int cut : {0, 1}) {
            const QByteArray pixels = tga.chopped(cut);
            QTest::addRow("%d bits, map of %d, id of %d, %d x %d, footer%s", depth, map, idLength, size.width(),
                          size.height(), cut ? ", a byte short" : "")
                << pixels + footer << true << cut;
            QTest::addRow("%d bits, map of %d, id of %d, %d x %d, no footer%s", depth, map, idLength, size.width(),
                          size.height(), cut ? ", a byte short" : "")
                << pixels << false << cut;
          }
        }
}

void TestPicture::tgaLayouts() {
  QFETCH(QByteArray, file);
  QFETCH(bool, footer);
  QFETCH(int, cut);
  const decode::LoadedPicture picture = load(file);
  if (cut) {
    QVERIFY2(picture.image.isNull(), "a file a byte short is taken");
    // Without its footer it is no TGA: no picture at all, or one of a format
    // whose header its first bytes happen to make (a WBMP's), cut short.
    if (footer) QCOMPARE(picture.error, LoadError::Damaged);
    else QVERIFY(picture.error == LoadError::NotAPicture || picture.error == LoadError::Damaged);
    return;
  }
  QCOMPARE(picture.error, LoadError::None);
  // The colours Qt's reader finds in the file with its footer, on the back colour.
  const QByteArray withFooter = footer ? file : file + QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18);
  QImage qt;
  QVERIFY(qt.loadFromData(withFooter, "TGA"));
  QCOMPARE(picture.image, decode::OnBackColour(qt, decode::kWorkspaceColour));
}

void TestPicture::picturesInsideContainers_data() {
  QTest::addColumn<QByteArray>("container");
  QTest::addColumn<QByteArray>("inside");  // the picture it shows, as a file of its own
  const QByteArray png = made::MakePng({37, 21, PNG_COLOR_TYPE_RGB_ALPHA, 8});
  const QByteArray palette = made::MakePng({37, 21, PNG_COLOR_TYPE_PALETTE, 8, false, false, 20, false, false, true});
  QTest::newRow("ICO holding a PNG") << made::IcoHolding(png) << png;
  QTest::newRow("ICO holding a PNG whose indices run past its palette") << made::IcoHolding(palette) << palette;
  QTest::newRow("ICNS holding a PNG") << made::IcnsHolding(png) << png;
  // An ICNS whose first icon is a raw one (16 x 16 of 8-bit indices): the
  // reader shows that one, not the PNG after it.
  const QByteArray raw = "icn8" + QByteArray::fromHex("00000108") + QByteArray(256, '\x05');
  QTest::newRow("ICNS whose first icon is raw, then a PNG") << made::IcnsHolding(png, raw) << QByteArray("raw");
}

// An icon holding a PNG shows that PNG, decoded as the file it is (its
// checks, its palette, its size): the same pixels as the PNG alone.
void TestPicture::picturesInsideContainers() {
  QFETCH(QByteArray, container);
  QFETCH(QByteArray, inside);
  const decode::LoadedPicture shown = load(container);
  QCOMPARE(shown.error, LoadError::None);
  if (inside == "raw") {
    QCOMPARE(shown.image.size(), QSize(16, 16));
    return;
  }
  const decode::LoadedPicture alone = load(inside);
  QCOMPARE(alone.error, LoadError::None);
  QCOMPARE(shown.image, alone.image);
}

void TestPicture::memoryTheReaderReallyTakes_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QSize>("size");     // the size the gate is asked about
  QTest::addColumn<double>("least");   // at least these bytes
  QTest::addColumn<double>("most");    // at most these
  QTest::addColumn<double>("coefficients");  // what the stream of rows holds beside its rows (when streamed)
  constexpr double GiB = 1024.0 * 1024 * 1024;
  // 16384 x 16384 of three components: 1 GiB as RGB32, 1.5 GiB of coefficients.
  QTest::newRow("baseline JPEG, one scan") << made::ZeroJpeg(16384, 16384, 3, true) << QSize(16384, 16384) << 1.0 * GiB
                                           << 1.1 * GiB << 0.0;
  QTest::newRow("baseline JPEG, one scan a component") << made::ZeroJpeg(16384, 16384, 3, false) << QSize(16384, 16384)
                                                       << 2.5 * GiB << 2.6 * GiB << 1.5 * GiB;
  QTest::newRow("progressive JPEG of one scan") << made::ZeroJpeg(16384, 16384, 3, true, true) << QSize(16384, 16384)
                                                << 2.5 * GiB << 2.6 * GiB << 1.5 * GiB;
  // 32767 x 32767 of one bit: 4 GiB as RGB32. The icon's directory says 256.
  static const QByteArray big = made::ZeroPng(32767, 32767);
  QTest::newRow("ICO holding a large PNG") << made::IcoHolding(big) << QSize(32767, 32767) << 4.0 * GiB << 4.2 * GiB << 0.0;
  QTest::newRow("ICNS holding a large PNG") << made::IcnsHolding(big) << QSize(32767, 32767) << 4.0 * GiB << 4.2 * GiB << 0.0;
  // libmng holds the object (2 bytes a pixel of grey) beside a small canvas.
  QTest::newRow("MNG holding a large image") << made::MngHolding(big, 16, 16) << QSize(16, 16) << 1.9 * GiB << 2.1 * GiB << 0.0;
  QTest::newRow("MNG of a large canvas") << made::MngHolding(made::ZeroPng(16, 16), 32767, 32767) << QSize(32767, 32767)
                                         << 7.9 * GiB << 8.1 * GiB << 0.0;
}

// Before decoding, the gate is asked about the picture the reader will
// really decode and the memory it will really take: the PNG inside an icon,
// an MNG's canvas and objects, every coefficient libjpeg holds. Refused, the
// picture costs next to nothing.
void TestPicture::memoryTheReaderReallyTakes() {
  QFETCH(QByteArray, file);
  QFETCH(QSize, size);
  QFETCH(double, least);
  QFETCH(double, most);
  QFETCH(double, coefficients);
  const Refusal refused = refusedByGate(file, 0, 0);
  QCOMPARE(refused.picture.error, LoadError::NoMemory);
  QCOMPARE(refused.size, size);
  QVERIFY2(refused.bytes >= least && refused.bytes <= most, qPrintable(QString::number(refused.bytes / base::kMiB) + " MiB"));
  // The stream of rows counts what its decoder holds too.
  const decode::OpenedStream opened = decode::OpenPictureStream(file);
  if (!opened.wholePicture && opened.stream) QCOMPARE(opened.workingBytes, coefficients);
  verifySmallPeak(refused.grownKiB);
}

QTEST_GUILESS_MAIN(TestPicture)
#include "test_picture.moc"
