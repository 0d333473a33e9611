// The picture loader on its own: files cut short in every format it reads,
// headers that claim more than their file holds, the most compact honest
// encodings of large pictures, the size limits, and files that are no
// picture at all.
#include "source/picture.h"
#include "source/picture_checks.h"
#include "tests/bmp_file.h"
#include "tests/peak_memory.h"
#include "tests/watchdog.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using source::LoadError;

Q_DECLARE_METATYPE(source::LoadError)

namespace {

QString dataPath(const QString& name) { return QStringLiteral(KAMOJIRA_TEST_DATA "/") + name; }

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

source::LoadedPicture load(const QString& path) { return source::LoadPicture(path, source::kWorkspaceColour); }
source::LoadedPicture load(const QByteArray& bytes) { return source::LoadPicture(bytes, source::kWorkspaceColour); }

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

}  // namespace

class TestPicture : public QObject {
  Q_OBJECT

 private slots:
  void cutFiles_data();
  void cutFiles();
  void cutRowsWithPadding_data();
  void cutRowsWithPadding();
  void jpegWithoutAScan();
  void legalFilesLoadWhole_data();
  void legalFilesLoadWhole();
  void headerClaims_data();
  void headerClaims();
  void compactHonestPictures_data();
  void compactHonestPictures();
  void largestSides_data();
  void largestSides();
  void allocationCoversLargePictures();
  void notPictures();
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

  const source::LoadedPicture full = load(whole);
  QCOMPARE(full.error, LoadError::None);
  const source::LoadedPicture cut = load(whole.left(length));
  if (refused || cut.error != LoadError::None) {
    // Damaged, or, for a format told by its size (WBMP), no picture at all.
    QVERIFY2(cut.error == LoadError::Damaged || cut.error == LoadError::NotAPicture, source::ErrorText(cut.error));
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
  const source::LoadedPicture picture = load(bytes);
  QBuffer buffer;
  buffer.setData(bytes);
  QVERIFY(buffer.open(QIODevice::ReadOnly));
  const source::checks::Verdict verdict = source::checks::Check(buffer).verdict;
  if (missing == 0) {
    QCOMPARE(picture.error, LoadError::None);
    QVERIFY(verdict == source::checks::Verdict::Sound);
  } else {
    QCOMPARE(picture.error, LoadError::Damaged);
    QVERIFY(verdict == source::checks::Verdict::Damaged);
  }
}

// A JPEG of its start, a frame header and its end, with no scan: no pixel in
// it. Damaged, by the loader and by the check itself (which does not lean on
// the decoder's own refusal).
void TestPicture::jpegWithoutAScan() {
  const QByteArray jpeg = QByteArray::fromHex("FFD8" "FFC0000B080008000801011100" "FFD9");
  QCOMPARE(load(jpeg).error, LoadError::Damaged);
  QBuffer buffer;
  buffer.setData(jpeg);
  QVERIFY(buffer.open(QIODevice::ReadOnly));
  QVERIFY(source::checks::Check(buffer).verdict == source::checks::Verdict::Damaged);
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
  const source::LoadedPicture first = load(bytes);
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
  QTest::addColumn<LoadError>("error");
  for (const QString& file : QDir(dataPath(QStringLiteral("bad/claims"))).entryList(QDir::Files))
    QTest::newRow(qPrintable(file)) << file << LoadError::Damaged;
}

// Tiny files whose headers claim huge pictures are refused before the
// picture's memory is filled: the peak grows by a few MB, where the claimed
// pictures take hundreds.
void TestPicture::headerClaims() {
  QFETCH(QString, file);
  QFETCH(LoadError, error);
  peak_memory::Reset();
  const long before = peak_memory::PeakKiB();
  const source::LoadedPicture picture = load(dataPath(QStringLiteral("bad/claims/") + file));
  const long grown = peak_memory::PeakKiB() - before;
  QCOMPARE(picture.error, error);
#ifndef KAMOJIRA_SANITIZED
  QVERIFY2(grown < 32 * 1024, qPrintable(QString::number(grown) + " KiB more at the peak"));
#else
  // Not under the sanitizers: AddressSanitizer fills the shadow of every
  // allocation, an eighth of it, so an allocation that is never touched (the
  // PNM, WebP and XPM readers allocate the claimed picture before they fail)
  // still shows in the peak.
  Q_UNUSED(grown);
#endif
}

void TestPicture::compactHonestPictures_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QRgb>("colour");

  QImage mono(8000, 8000, QImage::Format_Mono);
  mono.fill(1);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  QTest::newRow("PNG, 1 bit, packed as tight as zlib packs") << written(mono, "png", 0) << qRgb(255, 255, 255);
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
  const source::LoadedPicture picture = load(bytes);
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
  QTest::newRow("32767 x 1") << QSize(32767, 1) << LoadError::None;
  QTest::newRow("1 x 32767") << QSize(1, 32767) << LoadError::None;
  QTest::newRow("32768 x 1") << QSize(32768, 1) << LoadError::TooLarge;
  QTest::newRow("1 x 32768") << QSize(1, 32768) << LoadError::TooLarge;
}

// The view's 16-bit arithmetic takes sides of at most 32767 pixels.
void TestPicture::largestSides() {
  QFETCH(QSize, size);
  QFETCH(LoadError, error);
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  const source::LoadedPicture picture = load(written(image, "png"));
  QCOMPARE(picture.error, error);
  if (error == LoadError::None) QCOMPARE(picture.image.size(), size);
}

// A picture larger than Qt's default allocation limit (128 MB) loads: the
// limit is set to cover the largest picture the view takes.
void TestPicture::allocationCoversLargePictures() {
  QImage image(9000, 8000, QImage::Format_RGB32);  // 288 MB
  image.fill(qRgb(10, 200, 30));
  const QByteArray png = written(image, "png");
  image = QImage();
  const source::LoadedPicture picture = load(png);
  QCOMPARE(picture.error, LoadError::None);
  QCOMPARE(picture.image.size(), QSize(9000, 8000));
  QCOMPARE(picture.image.pixel(8999, 7999), qRgb(10, 200, 30));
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
  const source::LoadedPicture picture = load(path);
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
  QVERIFY(picture.file.known);
  QCOMPARE(picture.file.inode, st.st_ino);
  QCOMPARE(picture.file.device, st.st_dev);
}

QTEST_GUILESS_MAIN(TestPicture)
#include "test_picture.moc"
