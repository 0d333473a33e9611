// The converter's stream of rows against the loader: for every JPEG and PNG it
// takes, the pixels it keeps are the loader's pixels at the same places; the
// pictures it leaves to the loader; damage in the middle of the stream; the
// memory a stream holds; and the writer's page from the kept pixels alone.
#include "convert/job.h"
#include "tests/watchdog.h"
#include "source/decode/picture.h"
#include "source/decode/picture_stream.h"
#include "tests/made_pictures.h"
#include "tests/peak_memory.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <zlib.h>

namespace {

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every k-th index below n, the last one too.
std::vector<int32_t> everyOther(int n, int k, int from = 0) {
  std::vector<int32_t> v;
  for (int i = from; i < n; i += k) v.push_back(i);
  if (n > 0 && (v.empty() || v.back() != n - 1)) v.push_back(n - 1);
  return v;
}

// The stream's kept pixels against the loader's picture; a message for the first difference.
QString compare(const QByteArray& file, const std::vector<int32_t>& rows, const std::vector<int32_t>& columns) {
  const source::LoadedPicture loaded = source::LoadPicture(file, source::kWorkspaceColour);
  source::OpenedStream opened = source::OpenPictureStream(file);
  if (opened.wholePicture || !opened.stream) return QStringLiteral("not streamed");
  if (loaded.image.isNull()) return QStringLiteral("the loader refuses it");
  if (opened.stream->Size() != loaded.image.size())
    return QStringLiteral("size %1 x %2, the loader's %3 x %4")
        .arg(opened.stream->Size().width())
        .arg(opened.stream->Size().height())
        .arg(loaded.image.width())
        .arg(loaded.image.height());
  sampling::SampledPicture sampled;
  const source::LoadError error = opened.stream->Read(rows, columns, source::kWorkspaceColour, &sampled);
  if (error != source::LoadError::None) return QString::fromLatin1(source::ErrorText(error));
  if (sampled.kept.width != int(std::max<size_t>(1, columns.size())) ||
      sampled.kept.height != int(std::max<size_t>(1, rows.size())))
    return QStringLiteral("keeps more than the sampled pixels");
  for (const int32_t y : rows) {
    for (const int32_t x : columns) {
      const int32_t r = sampled.rowSlot[size_t(y)], c = sampled.columnSlot[size_t(x)];
      const QRgb kept = sampling::Row(sampled.kept, r)[c];
      const QRgb loader = loaded.image.pixel(x, y);
      if (kept != loader)
        return QStringLiteral("(%1, %2): %3, the loader's %4").arg(x).arg(y).arg(kept, 8, 16).arg(loader, 8, 16);
    }
  }
  return {};
}

}  // namespace

class TestStream : public QObject {
  Q_OBJECT

 private slots:
  void init() { watch.Start(); }
  void cleanup() { watch.Stop(); }
  void seedsOfTheCorpus_data();
  void seedsOfTheCorpus();
  void madePictures_data();
  void madePictures();
  void leftToTheLoader_data();
  void leftToTheLoader();
  void largestPngOfTheStream();
  void damageInTheStream_data();
  void damageInTheStream();
  void memoryStaysSmall();
  void pageFromTheKeptPixels();

 private:
  FunctionWatch watch;
};

void TestStream::seedsOfTheCorpus_data() {
  QTest::addColumn<QString>("path");
  const QDir corpus(QStringLiteral(KAMOJIRA_FUZZ_CORPUS));
  for (const QString& name : corpus.entryList({"*.jpg", "*.png"}, QDir::Files, QDir::Name))
    if (!name.startsWith(QLatin1String("bad-"))) QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

// The rows and columns the stream reads, against Qt's decode through the
// loader: all of them, and every third from the second on.
void TestStream::seedsOfTheCorpus() {
  QFETCH(QString, path);
  const QByteArray file = fileBytes(path);
  source::OpenedStream opened = source::OpenPictureStream(file);
  if (opened.wholePicture) QSKIP("loaded whole");
  QVERIFY(opened.stream);
  const QSize size = opened.stream->Size();
  QCOMPARE(compare(file, everyOther(size.height(), 1), everyOther(size.width(), 1)), QString());
  QCOMPARE(compare(file, everyOther(size.height(), 3, 1), everyOther(size.width(), 3, 1)), QString());
}

void TestStream::madePictures_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("streamed");
  const auto jpeg = [](made::Jpeg r) { return made::MakeJpeg(r); };
  const auto png = [](made::Png r) { return made::MakePng(r); };
  QTest::newRow("JPEG 4:4:4") << jpeg({61, 45, 3, 1, 1}) << true;
  QTest::newRow("JPEG 4:2:2") << jpeg({61, 45, 3, 2, 1}) << true;
  QTest::newRow("JPEG 4:2:0") << jpeg({61, 45, 3, 2, 2}) << true;
  QTest::newRow("JPEG 4:4:0") << jpeg({61, 45, 3, 1, 2}) << true;
  QTest::newRow("JPEG 4:2:0, tall, many block rows") << jpeg({35, 301, 3, 2, 2}) << true;
  QTest::newRow("JPEG 4:2:0, a multiple of the block") << jpeg({64, 48, 3, 2, 2}) << true;
  QTest::newRow("JPEG grey") << jpeg({61, 45, 1, 1, 1}) << true;
  QTest::newRow("JPEG CMYK") << jpeg({61, 45, 4, 1, 1}) << true;
  QTest::newRow("JPEG restart markers") << jpeg({61, 45, 3, 2, 2, 1}) << true;
  for (int o = 1; o <= 8; ++o)
    QTest::newRow(qPrintable(QStringLiteral("JPEG EXIF orientation %1").arg(o))) << jpeg({61, 45, 3, 2, 2, 0, false, false, o}) << true;
  // The orientation where Qt's reader finds it too, or does not.
  for (const int o : {3, 6, 8})
    QTest::newRow(qPrintable(QStringLiteral("JPEG EXIF orientation %1, big-endian").arg(o)))
        << jpeg({61, 45, 3, 2, 2, 0, false, false, o, true}) << true;
  QTest::newRow("JPEG EXIF orientation 6 after another entry") << jpeg({61, 45, 3, 2, 2, 0, false, false, 6, false, 1}) << true;
  QTest::newRow("JPEG EXIF orientation 6, its IFD further on") << jpeg({61, 45, 3, 2, 2, 0, false, false, 6, true, 2}) << true;
  QTest::newRow("JPEG EXIF orientation 6 in the second IFD") << jpeg({61, 45, 3, 2, 2, 0, false, false, 6, false, 3}) << true;
  QTest::newRow("JPEG EXIF orientation 9, none") << jpeg({61, 45, 3, 2, 2, 0, false, false, 9}) << true;
  QTest::newRow("JPEG EXIF orientation 6 as a LONG") << jpeg({61, 45, 3, 2, 2, 0, false, false, 6, false, 4}) << true;
  QTest::newRow("PNG grey 1 bit") << png({53, 39, PNG_COLOR_TYPE_GRAY, 1}) << true;
  QTest::newRow("PNG grey 1 bit, transparent") << png({53, 39, PNG_COLOR_TYPE_GRAY, 1, false, true}) << true;
  QTest::newRow("PNG grey 2 bits") << png({53, 39, PNG_COLOR_TYPE_GRAY, 2}) << true;
  QTest::newRow("PNG grey 4 bits, transparent") << png({53, 39, PNG_COLOR_TYPE_GRAY, 4, false, true}) << true;
  QTest::newRow("PNG grey 8 bits") << png({53, 39, PNG_COLOR_TYPE_GRAY, 8}) << true;
  QTest::newRow("PNG grey 8 bits, transparent") << png({53, 39, PNG_COLOR_TYPE_GRAY, 8, false, true}) << true;
  QTest::newRow("PNG grey 16 bits") << png({53, 39, PNG_COLOR_TYPE_GRAY, 16}) << true;
  QTest::newRow("PNG grey 16 bits, transparent") << png({53, 39, PNG_COLOR_TYPE_GRAY, 16, false, true}) << true;
  QTest::newRow("PNG grey and alpha 8 bits") << png({53, 39, PNG_COLOR_TYPE_GRAY_ALPHA, 8}) << true;
  QTest::newRow("PNG grey and alpha 16 bits") << png({53, 39, PNG_COLOR_TYPE_GRAY_ALPHA, 16}) << true;
  QTest::newRow("PNG RGB 8 bits") << png({53, 39, PNG_COLOR_TYPE_RGB, 8}) << true;
  QTest::newRow("PNG RGB 8 bits, transparent") << png({53, 39, PNG_COLOR_TYPE_RGB, 8, false, true}) << true;
  QTest::newRow("PNG RGB 16 bits") << png({53, 39, PNG_COLOR_TYPE_RGB, 16}) << true;
  QTest::newRow("PNG RGBA 8 bits") << png({53, 39, PNG_COLOR_TYPE_RGB_ALPHA, 8}) << true;
  QTest::newRow("PNG RGBA 16 bits") << png({53, 39, PNG_COLOR_TYPE_RGB_ALPHA, 16}) << true;
  for (int depth : {1, 2, 4, 8}) {
    QTest::newRow(qPrintable(QStringLiteral("PNG palette %1 bits").arg(depth))) << png({53, 39, PNG_COLOR_TYPE_PALETTE, depth}) << true;
    QTest::newRow(qPrintable(QStringLiteral("PNG palette %1 bits, tRNS").arg(depth)))
        << png({53, 39, PNG_COLOR_TYPE_PALETTE, depth, false, true}) << true;
  }
  QTest::newRow("PNG palette of one colour, 1 bit") << png({53, 39, PNG_COLOR_TYPE_PALETTE, 1, false, false, 1}) << true;
  QTest::newRow("PNG palette, indices beyond it") << png({53, 39, PNG_COLOR_TYPE_PALETTE, 8, false, true, 100, false, false, true}) << true;
  QTest::newRow("PNG palette 4 bits, indices beyond it") << png({53, 39, PNG_COLOR_TYPE_PALETTE, 4, false, false, 5, false, false, true}) << true;
  QTest::newRow("PNG with gAMA") << png({53, 39, PNG_COLOR_TYPE_RGB, 8, false, false, 0, true}) << true;
  QTest::newRow("PNG with iCCP") << png({53, 39, PNG_COLOR_TYPE_RGB, 8, false, false, 0, false, true}) << true;
}

void TestStream::madePictures() {
  QFETCH(QByteArray, file);
  QFETCH(bool, streamed);
  QVERIFY(!file.isEmpty());
  source::OpenedStream opened = source::OpenPictureStream(file);
  QCOMPARE(!opened.wholePicture, streamed);
  QVERIFY(opened.stream);
  const QSize size = opened.stream->Size();
  QCOMPARE(compare(file, everyOther(size.height(), 1), everyOther(size.width(), 1)), QString());
  QCOMPARE(compare(file, everyOther(size.height(), 7, 3), everyOther(size.width(), 5, 2)), QString());
  // Only the middle: the columns outside are cropped away.
  QCOMPARE(compare(file, everyOther(size.height() / 2, 2, size.height() / 4),
                   everyOther(size.width() / 2, 3, size.width() / 3)),
           QString());
}

void TestStream::leftToTheLoader_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::newRow("progressive JPEG") << made::MakeJpeg({61, 45, 3, 2, 2, 0, true});
  QTest::newRow("arithmetic-coded JPEG") << made::MakeJpeg({61, 45, 3, 2, 2, 0, false, true});
  QTest::newRow("JPEG sampled 4 across and 2 down") << made::MakeJpeg({61, 45, 3, 4, 2});
  QTest::newRow("interlaced PNG") << made::MakePng({53, 39, PNG_COLOR_TYPE_RGB, 8, true});
  QTest::newRow("PNG RGB 16 bits, transparent") << made::MakePng({53, 39, PNG_COLOR_TYPE_RGB, 16, false, true});
  QTest::newRow("BMP") << fileBytes(QStringLiteral(KAMOJIRA_TEST_DATA "/picture-8x6.bmp"));
  QTest::newRow("GIF") << fileBytes(QStringLiteral(KAMOJIRA_TEST_DATA "/red-blue-16x8.gif"));
  QTest::newRow("no picture") << QByteArray("just words\n");
}

void TestStream::leftToTheLoader() {
  QFETCH(QByteArray, file);
  const source::OpenedStream opened = source::OpenPictureStream(file);
  QVERIFY(opened.wholePicture);
  QVERIFY(!opened.stream);
}

// A PNG of 16384 x 16384: 2 GiB at eight bytes a pixel, beyond Qt's reader's
// limit for 16-bit pictures, which the loader refuses in its own words; at 8
// bits the stream takes it. Opening reads the header alone: a header of that
// size, and as many bytes after it as deflate needs at least for its pixels.
void TestStream::largestPngOfTheStream() {
  for (const int depth : {8, 16}) {
    QByteArray png = made::MakePng({1, 1, PNG_COLOR_TYPE_GRAY, depth});
    const qsizetype ihdr = png.indexOf("IHDR");
    QVERIFY(ihdr > 0);
    for (const qsizetype at : {ihdr + 4, ihdr + 8}) png.replace(at, 4, QByteArray("\x00\x00\x40\x00", 4));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + ihdr), 17);
    for (int i = 0; i < 4; ++i) png[ihdr + 17 + i] = char(crc >> (24 - 8 * i));
    png += QByteArray(600 * 1024, '\0');
    const source::OpenedStream opened = source::OpenPictureStream(png);
    QCOMPARE(opened.error, source::LoadError::None);
    QCOMPARE(opened.wholePicture, depth == 16);
    if (depth == 8) QCOMPARE(opened.stream ? opened.stream->Size() : QSize(), QSize(16384, 16384));
  }
}

void TestStream::damageInTheStream_data() {
  QTest::addColumn<QByteArray>("file");
  // Half the coded data gone, the end marker kept: libjpeg finds the marker
  // before the last block ("premature end of data segment") and makes up the
  // rest, which Qt's reader takes; the checks see a whole file.
  QByteArray jpeg = made::MakeJpeg({61, 45, 3, 2, 2});
  const qsizetype scan = jpeg.indexOf("\xFF\xDA");
  jpeg = jpeg.left(scan + (jpeg.size() - scan) / 2) + "\xFF\xD9";
  QTest::newRow("JPEG cut inside its scan, the end marker kept") << jpeg;
  // The same after junk between two segments: libjpeg's first warning is the
  // harmless one, the only one Qt's reader passes on.
  QByteArray junk = jpeg;
  junk.insert(junk.indexOf("\xFF\xDB"), "\x01\x02\x03", 3);
  QTest::newRow("JPEG with junk before its tables, then cut inside its scan") << junk;
  // A changed byte of compressed PNG data: the chunk's checksum fails.
  QByteArray png = made::MakePng({53, 39, PNG_COLOR_TYPE_RGB, 8});
  png[png.indexOf("IDAT") + 60] = char(png[png.indexOf("IDAT") + 60] ^ 0x55);
  QTest::newRow("PNG with a changed data byte") << png;
  // The last chunk gone: Qt's reader fails on the end, after every row.
  QByteArray noEnd = made::MakePng({53, 39, PNG_COLOR_TYPE_RGB, 8});
  noEnd.chop(12);
  QTest::newRow("PNG without its end chunk") << noEnd;
}

// Damage the checks before decoding cannot see fails the stream as a damaged
// picture.
void TestStream::damageInTheStream() {
  QFETCH(QByteArray, file);
  source::OpenedStream opened = source::OpenPictureStream(file);
  QVERIFY(!opened.wholePicture);
  QVERIFY(opened.stream);
  const QSize size = opened.stream->Size();
  sampling::SampledPicture sampled;
  QCOMPARE(opened.stream->Read(everyOther(size.height(), 10), everyOther(size.width(), 10), source::kWorkspaceColour,
                               &sampled),
           source::LoadError::Damaged);
  // Whichever rows are kept: here only the first two, above the damage.
  source::OpenedStream again = source::OpenPictureStream(file);
  QVERIFY(again.stream);
  QCOMPARE(again.stream->Read({0, 1}, {0, 1}, source::kWorkspaceColour, &sampled), source::LoadError::Damaged);
  // The loader refuses them as well.
  QCOMPARE(source::LoadPicture(file, source::kWorkspaceColour).error, source::LoadError::Damaged);
}

// A picture of 2400 x 1800 read for a page of 100 columns holds a few blocks
// of rows, never the picture (17 MB decoded).
void TestStream::memoryStaysSmall() {
#ifdef KAMOJIRA_SANITIZED
  QSKIP("the sanitizers' own memory hides the figure");
#endif
  for (const QByteArray& file : {made::MakeJpeg({2400, 1800, 3, 2, 2}), made::MakePng({2400, 1800})}) {
    source::OpenedStream opened = source::OpenPictureStream(file);
    QVERIFY(opened.stream);
    peak_memory::Reset();
    const long start = peak_memory::PeakKiB();
    sampling::SampledPicture sampled;
    QCOMPARE(opened.stream->Read(everyOther(1800, 50), everyOther(2400, 24), source::kWorkspaceColour, &sampled),
             source::LoadError::None);
    const long added = peak_memory::PeakKiB() - start;
    QVERIFY2(added < 2 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(added)));
  }
}

// The writer's page from the kept pixels alone is the page from the whole
// picture, whatever the selection.
void TestStream::pageFromTheKeptPixels() {
  QImage picture(37, 23, QImage::Format_RGB32);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) picture.setPixel(x, y, qRgb(made::sample(x, y, 0, 37, 23), made::sample(x, y, 1, 37, 23), made::sample(x, y, 2, 37, 23)));
  const auto page = [](const sampling::PageJob& job, const convert::Grid& grid) {
    QByteArray bytes;
    std::optional<sampling::PageWriter> writer = convert::NewWriter(grid, job);
    writer->Write([&](const char* d, size_t n) { bytes.append(d, qsizetype(n)); return false; }, [](size_t) {});
    return bytes;
  };
  const sampling::Selection selections[] = {{0, 0, 37, 23}, {3.5f, 2, 20, 9}, {-4, -3, 50, 40}, {30, 20, 7, 3}};
  for (const sampling::Selection& selection : selections) {
    for (const char* size : {"12x5", "80x40", "1x1", "5x60"}) {
      const QStringList wh = QString::fromLatin1(size).split(u'x');
      const auto grid = convert::GridOf(wh[0], wh[1]);
      const sampling::PageJob whole = convert::JobOf(*grid, selection, page::CharMode::Color, QString(), picture);
      sampling::PageJob sparse = whole;
      const std::vector<int32_t> rows = sampling::SampledRows(whole), columns = sampling::SampledColumns(whole);
      QImage kept(std::max<int>(1, int(columns.size())), std::max<int>(1, int(rows.size())), QImage::Format_RGB32);
      sampling::SampledPicture sampled{{}, std::vector<int32_t>(23, -1), std::vector<int32_t>(37, -1)};
      for (size_t r = 0; r < rows.size(); ++r) {
        sampled.rowSlot[size_t(rows[r])] = int32_t(r);
        for (size_t c = 0; c < columns.size(); ++c) kept.setPixel(int(c), int(r), picture.pixel(columns[c], rows[r]));
      }
      for (size_t c = 0; c < columns.size(); ++c) sampled.columnSlot[size_t(columns[c])] = int32_t(c);
      sampled.kept = {kept.constBits(), kept.width(), kept.height(), kept.bytesPerLine()};
      sparse.picture.bits = nullptr;
      sparse.sampled = &sampled;
      QCOMPARE(page(sparse, *grid), page(whole, *grid));
    }
  }
}

QTEST_GUILESS_MAIN(TestStream)
#include "test_stream.moc"
