// The converter's stream of rows against the loader: for every JPEG and PNG it
// takes, the pixels it keeps are the loader's pixels at the same places; the
// pictures it leaves to the loader; damage in the middle of the stream; the
// memory a stream holds; and the writer's page from the kept pixels alone.
// The loader's own JPEG decoding against Qt's reader; one verdict on a JPEG
// whoever reads it; one colour for palette indices beyond the palette; the
// stream's own conversion onto the back colour against Qt's; the sizes and
// first bytes the converter tells without Qt Gui against Qt's readers'.
#include "core/cells/job.h"
#include "tests/watchdog.h"
#include "tests/tree_paths.h"
#include "core/decode/picture.h"
#include "core/decode/arriving.h"
#include "core/decode/picture_stream.h"
#include "tests/bmp_file.h"
#include "core/decode/stream/placement.h"
#include "core/decode/stream/png_filters.h"
#include "core/decode/stream/png_reader.h"
#include "tests/made_pictures.h"
#include "tests/peak_memory.h"
#include "tests/small_reads.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <zlib.h>

Q_DECLARE_METATYPE(decode::LoadError)
Q_DECLARE_METATYPE(base::PixelFormat)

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

// The stream's kept pixels against the loader's picture; a message for the
// first difference. The decoder that gave them in *decoder.
// With a path, the stream reads the file there (which holds the same bytes).
QString compare(const QByteArray& file, const std::vector<int32_t>& rows, const std::vector<int32_t>& columns,
                decode::StreamDecoder* decoder = nullptr, const QString& path = QString()) {
  const decode::LoadedPicture loaded = decode::LoadPicture(file, decode::kWorkspaceColour);
  decode::OpenedStream opened = path.isEmpty() ? decode::OpenPictureStream(file) : decode::OpenPictureStream(path);
  if (opened.wholePicture || !opened.stream) return QStringLiteral("not streamed");
  if (loaded.image.isNull()) return QStringLiteral("the loader refuses it");
  if (opened.stream->Size() != loaded.image.size())
    return QStringLiteral("size %1 x %2, the loader's %3 x %4")
        .arg(opened.stream->Size().width())
        .arg(opened.stream->Size().height())
        .arg(loaded.image.width())
        .arg(loaded.image.height());
  sampling::SampledPicture sampled;
  const decode::LoadError error = opened.stream->Read(rows, columns, decode::kWorkspaceColour, &sampled);
  if (error != decode::LoadError::None) return QString::fromLatin1(decode::ErrorText(error));
  if (decoder) *decoder = opened.stream->DecodedBy();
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

// A PNG file as its chunks, to be changed and put together again.
struct Chunk {
  QByteArray type, data;
  bool badChecksum = false;
};

QList<Chunk> chunksOf(const QByteArray& png) {
  QList<Chunk> chunks;
  for (qsizetype at = 8; at + 12 <= png.size();) {
    const auto length = qsizetype(qFromBigEndian<quint32>(png.constData() + at));
    chunks.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

QByteArray pngOf(const QList<Chunk>& chunks) {
  QByteArray png("\x89PNG\r\n\x1A\n", 8);
  for (const Chunk& c : chunks) {
    char length[4], crc[4];
    qToBigEndian(quint32(c.data.size()), length);
    const QByteArray typed = c.type + c.data;
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))) ^
                     (c.badChecksum ? 1u : 0u),
                 crc);
    png += QByteArray(length, 4) + typed + QByteArray(crc, 4);
  }
  return png;
}

// The zlib stream of a PNG's data (its IDAT chunks one after the other), and
// what it holds (the filtered rows).
QByteArray streamOf(const QList<Chunk>& chunks) {
  QByteArray stream;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") stream += c.data;
  return stream;
}

QByteArray inflated(const QByteArray& stream) {
  QByteArray out(1 << 22, '\0');
  uLongf size = uLongf(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(stream.constData()),
                 uLong(stream.size())) != Z_OK)
    return {};
  out.resize(qsizetype(size));
  return out;
}

QByteArray deflated(const QByteArray& rows, int level) {
  QByteArray out(qsizetype(compressBound(uLong(rows.size()))), '\0');
  uLongf size = uLongf(out.size());
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(rows.constData()),
            uLong(rows.size()), level);
  out.resize(qsizetype(size));
  return out;
}

// The PNG filters as the format defines them, a byte at a time: the rows
// (each a filter byte and rowBytes samples) with every filter undone, or
// filtered again with filters[y % filters.size()].
int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

int predictor(int filter, int a, int b, int c) {
  return filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paeth(a, b, c) : 0;
}

QByteArray refiltered(const QByteArray& rows, int rowBytes, int bpp, const std::vector<int>& filters) {
  const int stride = rowBytes + 1, height = int(rows.size() / stride);
  std::vector<uint8_t> plain(size_t(rows.size()), 0);
  const auto at = [&](const std::vector<uint8_t>& v, int y, int i) { return y < 0 || i < 0 ? 0 : int(v[size_t(y * stride + 1 + i)]); };
  for (int y = 0; y < height; ++y) {
    const int filter = uchar(rows[y * stride]);
    for (int i = 0; i < rowBytes; ++i) {
      const int a = at(plain, y, i - bpp), b = at(plain, y - 1, i), c = at(plain, y - 1, i - bpp);
      plain[size_t(y * stride + 1 + i)] = uint8_t(uchar(rows[y * stride + 1 + i]) + predictor(filter, a, b, c));
    }
  }
  QByteArray out(rows.size(), '\0');
  for (int y = 0; y < height; ++y) {
    const int filter = filters[size_t(y) % filters.size()];
    out[y * stride] = char(filter);
    for (int i = 0; i < rowBytes; ++i) {
      const int a = at(plain, y, i - bpp), b = at(plain, y - 1, i), c = at(plain, y - 1, i - bpp);
      out[y * stride + 1 + i] = char(at(plain, y, i) - predictor(filter, a, b, c));
    }
  }
  return out;
}

// The chunks with the data given in IDAT chunks of at most `piece` bytes, in
// place of the file's own.
QList<Chunk> withData(const QList<Chunk>& chunks, const QByteArray& stream, qsizetype piece = 1 << 20) {
  QList<Chunk> out;
  for (const Chunk& c : chunks) {
    if (c.type != "IDAT") {
      out.append(c);
    } else if (out.isEmpty() || out.last().type != "IDAT") {
      for (qsizetype at = 0; at < stream.size(); at += piece) out.append({"IDAT", stream.mid(at, piece)});
    }
  }
  return out;
}

// A chunk inserted before the first of `type`.
QList<Chunk> inserted(QList<Chunk> chunks, const QByteArray& before, const Chunk& chunk) {
  for (qsizetype i = 0; i < chunks.size(); ++i)
    if (chunks[i].type == before) {
      chunks.insert(i, chunk);
      break;
    }
  return chunks;
}

// A made PNG with its rows filtered again, row y with filters[y % size].
QByteArray madeWithFilters(const made::Png& made, int bpp, const std::vector<int>& filters) {
  const QList<Chunk> c = chunksOf(made::MakePng(made));
  const int bytes = int(decode::png::RowBytes({uint32_t(made.width), uint32_t(made.height), made.depth, made.colourType}));
  return pngOf(withData(c, deflated(refiltered(inflated(streamOf(c)), bytes, bpp, filters), 6)));
}

// The layouts of every size of pixel a filter steps by, and patterns of
// filters row to row: each alone, Avg and Paeth by turns, all mixed.
struct PixelLayout {
  int colourType, depth, bpp;
};
const PixelLayout kPixelLayouts[] = {
    {PNG_COLOR_TYPE_GRAY, 1, 1},       {PNG_COLOR_TYPE_GRAY, 8, 1},        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2},
    {PNG_COLOR_TYPE_GRAY, 16, 2},      {PNG_COLOR_TYPE_RGB, 8, 3},         {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 16, 4}, {PNG_COLOR_TYPE_RGB, 16, 6},       {PNG_COLOR_TYPE_RGB_ALPHA, 16, 8}};
const struct {
  const char* name;
  std::vector<int> filters;
} kFilterPatterns[] = {{"None", {0}},          {"Sub", {1}},
                       {"Up", {2}},            {"Avg", {3}},
                       {"Paeth", {4}},         {"Avg and Paeth by turns", {3, 4}},
                       {"mixed", {4, 4, 2, 3, 1, 3, 0, 2, 4, 1, 1, 2, 2, 3, 3, 0, 4, 0, 1, 4, 3, 3, 3}}};

// ---- Generated PNGs against libpng --------------------------------------------

// A PNG drawn from a seed: its layout, its stored rows (each a filter byte of
// 0 and its samples), the filters its rows are stored with, and how its data
// is cut into IDAT chunks.
struct DrawnPng {
  int width = 0, height = 0, colourType = 0, depth = 0;
  bool transparency = false;
  int paletteSize = 0;
  QByteArray rows;
  QByteArray file;
  QString what;  // how to draw it again
};

// The depths each colour type allows.
std::vector<int> depthsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return {1, 2, 4, 8, 16};
    case PNG_COLOR_TYPE_PALETTE: return {1, 2, 4, 8};
    default: return {8, 16};
  }
}

DrawnPng drawnPng(uint32_t seed) {
  std::mt19937 draw(seed);
  DrawnPng d;
  const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_GRAY_ALPHA,
                       PNG_COLOR_TYPE_RGB_ALPHA};
  d.colourType = types[draw() % 5];
  const std::vector<int> depths = depthsOf(d.colourType);
  d.depth = depths[draw() % depths.size()];
  // Widths about the vector lanes the filters are undone in, and others.
  const int widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65};
  d.width = draw() % 3 ? widths[draw() % std::size(widths)] : 1 + int(draw() % 300);
  d.height = draw() % 4 ? 1 + 2 * int(draw() % 12) : 2 + 2 * int(draw() % 12);  // mostly odd
  d.transparency = d.colourType != PNG_COLOR_TYPE_GRAY_ALPHA && d.colourType != PNG_COLOR_TYPE_RGB_ALPHA && draw() % 2;
  const int channels = d.colourType == PNG_COLOR_TYPE_RGB ? 3 : d.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : d.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
  const int rowBytes = int(decode::png::RowBytes({uint32_t(d.width), uint32_t(d.height), d.depth, d.colourType}));
  const int bpp = std::max(1, channels * d.depth / 8);

  // Samples in runs of one value and in noise, so that every predictor meets
  // both equal and differing neighbours; a palette's indices inside it.
  d.paletteSize = 1 + int(draw() % (1u << d.depth));
  for (int y = 0; y < d.height; ++y) {
    d.rows += char(0);
    QByteArray row;
    while (row.size() < rowBytes) {
      const int run = 1 + int(draw() % 12);
      const char v = char(draw());
      for (int k = 0; k < run && row.size() < rowBytes; ++k) row += draw() % 3 ? v : char(draw());
    }
    if (d.colourType == PNG_COLOR_TYPE_PALETTE) {  // each index below the palette's size
      for (int x = 0; x < d.width; ++x) {
        const int bit = x * d.depth, shift = 8 - d.depth - bit % 8;
        const int mask = ((1 << d.depth) - 1) << shift;
        const int index = ((uchar(row[bit / 8]) & mask) >> shift) % d.paletteSize;
        row[bit / 8] = char((uchar(row[bit / 8]) & ~mask) | index << shift);
      }
    }
    const int spare = rowBytes * 8 - d.width * channels * d.depth;  // bits past the last pixel: zeros
    if (spare) row[rowBytes - 1] = char(uchar(row[rowBytes - 1]) & ~((1 << spare) - 1));
    d.rows += row;
  }

  // One filter for every row, or one drawn for each row.
  std::vector<int> filters;
  const bool mixed = draw() % 2;
  if (mixed) for (int y = 0; y < d.height; ++y) filters.push_back(int(draw() % 5));
  else filters.push_back(int(draw() % 5));
  const int level = int(draw() % 10);
  const QByteArray stream = deflated(refiltered(d.rows, rowBytes, bpp, filters), level);
  const qsizetype pieces[] = {stream.size(), 1, 1 + qsizetype(draw() % 64), stream.size() / 2 + 1};
  const qsizetype piece = std::max<qsizetype>(1, pieces[draw() % 4]);

  QList<Chunk> chunks;
  QByteArray ihdr(13, '\0');
  qToBigEndian(quint32(d.width), ihdr.data());
  qToBigEndian(quint32(d.height), ihdr.data() + 4);
  ihdr[8] = char(d.depth);
  ihdr[9] = char(d.colourType);
  chunks.append({"IHDR", ihdr});
  if (d.colourType == PNG_COLOR_TYPE_PALETTE) {
    QByteArray palette;
    for (int i = 0; i < d.paletteSize; ++i) {
      palette += char(i * 37);
      palette += char(255 - i * 11);
      palette += char(i * 91);
    }
    chunks.append({"PLTE", palette});
  }
  if (d.transparency) {
    QByteArray trns;
    const auto sample = [&]() {  // a value the depth holds, two bytes
      const int v = int(draw() % (1u << std::min(d.depth, 16)));
      QByteArray two(2, '\0');
      two[0] = char(v >> 8);
      two[1] = char(v & 0xFF);
      return two;
    };
    if (d.colourType == PNG_COLOR_TYPE_PALETTE)
      for (int i = 0, n = 1 + int(draw() % uint32_t(d.paletteSize)); i < n; ++i) trns += char(draw());
    else if (d.colourType == PNG_COLOR_TYPE_GRAY) trns = sample();
    else trns = sample() + sample() + sample();
    chunks.append({"tRNS", trns});
  }
  chunks.append(Chunk{"IDAT", QByteArray()});
  chunks.append(Chunk{"IEND", QByteArray()});
  d.file = pngOf(withData(chunks, stream, piece));
  QStringList named;
  for (const int f : filters) named << QString::number(f);
  d.what = QStringLiteral("seed %1: colour type %2, %3 bits, %4 x %5, %6, filters %7, deflate level %8, IDAT of %9 bytes")
               .arg(seed).arg(d.colourType).arg(d.depth).arg(d.width).arg(d.height)
               .arg(d.transparency ? QStringLiteral("tRNS") : QStringLiteral("no tRNS"), named.join(u','))
               .arg(level).arg(piece);
  return d;
}

// The stored rows as libpng reads them with no transformation, each its
// filter byte (0) and its samples; empty when libpng refuses the file.
QByteArray libpngRows(const QByteArray& file) {
  struct Source {
    const QByteArray* bytes;
    qsizetype at = 0;
  } source{&file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                           [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
                                           [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  QByteArray rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t length) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    if (s->at + qsizetype(length) > s->bytes->size()) png_error(p, "read past the end");
    std::memcpy(data, s->bytes->constData() + s->at, length);
    s->at += qsizetype(length);
  });
  png_read_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<png_byte> row(rowBytes);
  for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y) {
    png_read_row(png, row.data(), nullptr);
    rows += char(0);
    rows.append(reinterpret_cast<const char*>(row.data()), qsizetype(rowBytes));
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return rows;
}

// The file's bytes handed over in pieces of a drawn size.
class PiecesOf : public decode::png::ByteSource {
 public:
  PiecesOf(const QByteArray& bytes, uint32_t seed) : bytes_(bytes), draw_(seed) {}
  const uint8_t* Next(size_t most, size_t* got) override {
    *got = std::min({most, size_t(bytes_.size() - at_), size_t(1 + draw_() % 5000)});
    const auto* p = reinterpret_cast<const uint8_t*>(bytes_.constData() + at_);
    at_ += qsizetype(*got);
    return p;
  }

 private:
  const QByteArray& bytes_;
  qsizetype at_ = 0;
  std::mt19937 draw_;
};

constexpr uint32_t kPngSeed = 3202;  // the table of generated PNGs
constexpr int kDrawnPngs = 160;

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
  void ownPngReader_data();
  void ownPngReader();
  void ownPngReaderFromAFile_data();
  void ownPngReaderFromAFile();
  void filtersUndoneSideBySide_data();
  void filtersUndoneSideBySide();
  void ownPngReaderEveryFilter_data();
  void ownPngReaderEveryFilter();
  void ownPngReaderRowsDeepInThePicture_data();
  void ownPngReaderRowsDeepInThePicture();
  void generatedPngsAgainstLibpng_data();
  void generatedPngsAgainstLibpng();
  void pngChunksAsTheyArrive_data();
  void pngChunksAsTheyArrive();
  void leftToTheLoader_data();
  void leftToTheLoader();
  void largestPngOfTheStream();
  void damageInTheStream_data();
  void damageInTheStream();
  void memoryStaysSmall();
  void progressiveHoldsItsCoefficients();
  void coefficientsAsLibjpegHoldsThem_data();
  void coefficientsAsLibjpegHoldsThem();
  void jpegSegmentsInAnyOrder_data();
  void jpegSegmentsInAnyOrder();
  void pageFromTheKeptPixels();
  void loaderJpegIsQtsReaders_data();
  void loaderJpegIsQtsReaders();
  void oneVerdictForAJpeg_data();
  void oneVerdictForAJpeg();
  void indicesBeyondThePalette_data();
  void indicesBeyondThePalette();
  void rowsOnTheBackColourAsQtConverts_data();
  void rowsOnTheBackColourAsQtConverts();
  void headersAsQtsReaders();

 private:
  FunctionWatch watch;
};

void TestStream::seedsOfTheCorpus_data() {
  QTest::addColumn<QString>("path");
  const QDir corpus(tree_paths::Path(KAMOJIRA_FUZZ_CORPUS));
  for (const QString& name : corpus.entryList({"*.jpg", "*.png"}, QDir::Files, QDir::Name))
    if (!name.startsWith(QLatin1String("bad-"))) QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

// The rows and columns the stream reads, against Qt's decode through the
// loader: all of them, and every third from the second on.
void TestStream::seedsOfTheCorpus() {
  QFETCH(QString, path);
  const QByteArray file = fileBytes(path);
  decode::OpenedStream opened = decode::OpenPictureStream(file);
  if (opened.wholePicture) QSKIP("loaded whole");
  QVERIFY(opened.stream);
  const QSize size = opened.stream->Size();
  decode::StreamDecoder decoder{};
  QCOMPARE(compare(file, everyOther(size.height(), 1), everyOther(size.width(), 1), &decoder), QString());
  QCOMPARE(compare(file, everyOther(size.height(), 3, 1), everyOther(size.width(), 3, 1)), QString());
  // Every PNG seed is sound: the fuzzer's changes to it reach the own reader.
  if (path.endsWith(QLatin1String(".png"))) QCOMPARE(decoder, decode::StreamDecoder::PngReader);
}

void TestStream::madePictures_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("streamed");
  const auto png = [](made::Png r) { return made::MakePng(r); };
  // Baseline JPEG, and progressive in the same variants: the coefficients
  // of every scan held, only the rows read through the inverse DCT.
  for (const bool progressive : {false, true}) {
    const QString kind = QLatin1String(progressive ? "progressive JPEG " : "JPEG ");
    const auto row = [&](const char* name, made::Jpeg r) {
      r.progressive = progressive;
      QTest::newRow(qPrintable(kind + QLatin1String(name))) << made::MakeJpeg(r) << true;
    };
    row("4:4:4", {61, 45, 3, 1, 1});
    row("4:2:2", {61, 45, 3, 2, 1});
    row("4:2:0", {61, 45, 3, 2, 2});
    row("4:4:0", {61, 45, 3, 1, 2});
    row("4:2:0, tall, many block rows", {35, 301, 3, 2, 2});
    row("4:2:0, a multiple of the block", {64, 48, 3, 2, 2});
    row("grey", {61, 45, 1, 1, 1});
    row("CMYK", {61, 45, 4, 1, 1});
    row("restart markers", {61, 45, 3, 2, 2, 1});
    for (int o = 1; o <= 8; ++o)
      row(qPrintable(QStringLiteral("EXIF orientation %1").arg(o)), {61, 45, 3, 2, 2, 0, false, false, o});
    // The orientation where Qt's reader finds it too, or does not.
    for (const int o : {3, 6, 8})
      row(qPrintable(QStringLiteral("EXIF orientation %1, big-endian").arg(o)), {61, 45, 3, 2, 2, 0, false, false, o, true});
    row("EXIF orientation 6 after another entry", {61, 45, 3, 2, 2, 0, false, false, 6, false, 1});
    row("EXIF orientation 6, its IFD further on", {61, 45, 3, 2, 2, 0, false, false, 6, true, 2});
    row("EXIF orientation 6 in the second IFD", {61, 45, 3, 2, 2, 0, false, false, 6, false, 3});
    row("EXIF orientation 9, none", {61, 45, 3, 2, 2, 0, false, false, 9});
    row("EXIF orientation 6 as a LONG", {61, 45, 3, 2, 2, 0, false, false, 6, false, 4});
  }
  // Progressive scans never fully refined: the decoder smooths each block
  // from its neighbours' DC values, two blocks each way.
  const struct {
    const char* name;
    made::Jpeg::Unrefined unrefined;
  } unrefined[] = {{"DC only", made::Jpeg::DcOnly},
                   {"AC at Al = 1 never refined", made::Jpeg::AcHalved},
                   {"its last scan removed", made::Jpeg::LastScanRemoved}};
  for (const auto& u : unrefined) {
    const auto row = [&](const char* sampling, made::Jpeg r) {
      r.progressive = true;
      r.unrefined = u.unrefined;
      QTest::addRow("progressive JPEG %s, %s", sampling, u.name) << made::MakeJpeg(r) << true;
    };
    row("4:2:0", {301, 203, 3, 2, 2});
    row("4:2:2", {301, 203, 3, 2, 1});
    row("4:4:4", {301, 203, 3, 1, 1});
    row("grey", {301, 203, 1, 1, 1});
  }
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
  decode::OpenedStream opened = decode::OpenPictureStream(file);
  QCOMPARE(!opened.wholePicture, streamed);
  QVERIFY(opened.stream);
  const QSize size = opened.stream->Size();
  decode::StreamDecoder decoder{};
  QCOMPARE(compare(file, everyOther(size.height(), 1), everyOther(size.width(), 1), &decoder), QString());
  // libpng's own files are read by the converter's own reader.
  if (file.startsWith("\x89PNG")) QCOMPARE(decoder, decode::StreamDecoder::PngReader);
  QCOMPARE(compare(file, everyOther(size.height(), 7, 3), everyOther(size.width(), 5, 2)), QString());
  // Only the middle: the columns outside are cropped away.
  QCOMPARE(compare(file, everyOther(size.height() / 2, 2, size.height() / 4),
                   everyOther(size.width() / 2, 3, size.width() / 3)),
           QString());
  // Regions whose left edge lies off the first block columns, each column of them.
  for (const int left : {size.width() / 3 + 5, size.width() * 2 / 3 + 3}) {
    std::vector<int32_t> columns(size_t(size.width() - left));
    std::iota(columns.begin(), columns.end(), left);
    QVERIFY2(compare(file, everyOther(size.height(), 2), columns).isEmpty(), qPrintable(QStringLiteral("from column %1: %2").arg(left).arg(compare(file, everyOther(size.height(), 2), columns))));
  }
}

void TestStream::ownPngReader_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("own");  // read by the converter's own reader, else by libpng
  const QByteArray made = made::MakePng({53, 39, PNG_COLOR_TYPE_RGB, 8});
  const QList<Chunk> chunks = chunksOf(made);
  const QByteArray stream = streamOf(chunks), rows = inflated(stream);
  const qsizetype rowBytes = 1 + 53 * 3;
  QVERIFY(rows.size() == 39 * rowBytes);
  const auto changed = [](QByteArray bytes, qsizetype at, char value) {
    bytes[at] = value;
    return bytes;
  };
  QByteArray afterEnd = made;

  // Sound files, every byte where libpng expects it.
  QTest::newRow("libpng's own") << made << true;
  QTest::newRow("the data in IDAT chunks of 7 bytes") << pngOf(withData(chunks, stream, 7)) << true;
  QTest::newRow("the first IDAT holding one byte")
      << pngOf(inserted(withData(chunks, stream.mid(1)), "IDAT", {"IDAT", stream.left(1)})) << true;
  QTest::newRow("stored deflate blocks") << pngOf(withData(chunks, deflated(rows, 0))) << true;
  QTest::newRow("a text chunk after the data") << pngOf(inserted(chunks, "IEND", {"tEXt", "Comment\0after"})) << true;
  QTest::newRow("an unknown ancillary chunk before the data") << pngOf(inserted(chunks, "IDAT", {"quUx", "??"})) << true;
  QTest::newRow("bytes after the end chunk") << afterEnd.append("trailing bytes") << true;

  // Every filter after every other, for each size of pixel: rows no kept row
  // depends on are left filtered.
  const std::vector<int> filters = {4, 4, 2, 3, 1, 3, 0, 2, 4, 1, 1, 2, 2, 3, 3, 0, 4, 0, 1, 4};
  const struct {
    int colourType, depth;
    int bpp;
    int width = 57, height = 41;
  } layouts[] = {{PNG_COLOR_TYPE_GRAY, 1, 1},       {PNG_COLOR_TYPE_GRAY, 4, 1},       {PNG_COLOR_TYPE_GRAY, 8, 1},
                 {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2}, {PNG_COLOR_TYPE_GRAY, 16, 2},      {PNG_COLOR_TYPE_RGB, 8, 3},
                 {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4},  {PNG_COLOR_TYPE_GRAY_ALPHA, 16, 4}, {PNG_COLOR_TYPE_RGB, 16, 6},
                 {PNG_COLOR_TYPE_RGB_ALPHA, 16, 8}, {PNG_COLOR_TYPE_PALETTE, 2, 1},
                 // More rows than the reader inflates at a time (about 256 KiB).
                 {PNG_COLOR_TYPE_RGB_ALPHA, 16, 8, 2500, 70}};
  for (const auto& l : layouts) {
    const QList<Chunk> c = chunksOf(made::MakePng({l.width, l.height, l.colourType, l.depth}));
    const int bytes = int(decode::png::RowBytes({uint32_t(l.width), uint32_t(l.height), l.depth, l.colourType}));
    QTest::newRow(qPrintable(QStringLiteral("colour type %1, %2 bits, %3 x %4, every filter")
                                 .arg(l.colourType)
                                 .arg(l.depth)
                                 .arg(l.width)
                                 .arg(l.height)))
        << pngOf(withData(c, deflated(refiltered(inflated(streamOf(c)), bytes, l.bpp, filters), 6))) << true;
  }

  // Whatever the own reader does not take, libpng reads, whatever its verdict.
  QList<Chunk> badText = inserted(chunks, "IDAT", {"tEXt", "Comment\0before"});
  badText[1].badChecksum = true;
  QTest::newRow("an ancillary chunk with a wrong checksum") << pngOf(badText) << false;
  QList<Chunk> badData = chunks;
  for (Chunk& c : badData)
    if (c.type == "IDAT") c.badChecksum = true;
  QTest::newRow("IDAT with a wrong checksum") << pngOf(badData) << false;
  QTest::newRow("a wrong adler32") << pngOf(withData(chunks, changed(stream, stream.size() - 1, char(stream.back() ^ 1))))
                                   << false;
  for (const int extra : {1, 3, 5, 8, 13})  // wherever the inflater's read-ahead stops
    QTest::newRow(qPrintable(QStringLiteral("%1 bytes left in the last IDAT after the stream").arg(extra)))
        << pngOf(withData(chunks, stream + QByteArray(extra, 'x'))) << false;
  QTest::newRow("the rows of one more row") << pngOf(withData(chunks, deflated(rows + rows.right(rowBytes), 6))) << false;
  QTest::newRow("a row's data missing") << pngOf(withData(chunks, deflated(rows.chopped(rowBytes), 6))) << false;
  QTest::newRow("an empty IDAT between two")
      << pngOf(inserted(withData(chunks, stream, stream.size() / 2 + 1), "IEND", {"IDAT", ""})) << false;
  QList<Chunk> split = withData(chunks, stream, stream.size() / 2 + 1);
  split.insert(split.size() - 2, {"IDAT", ""});
  QTest::newRow("an empty IDAT inside the data") << pngOf(split) << false;
  QTest::newRow("IDAT after a chunk that followed the data")
      << pngOf(inserted(inserted(chunks, "IEND", {"tEXt", "a\0b"}), "IEND", {"IDAT", deflated("", 6)})) << false;
  QTest::newRow("an unknown critical chunk after the data") << pngOf(inserted(chunks, "IEND", {"QUUX", "??"})) << false;
  QList<Chunk> endWithData = chunks;
  endWithData.last().data = "x";
  QTest::newRow("an end chunk with data") << pngOf(endWithData) << false;
  QTest::newRow("the end chunk's checksum missing") << made.chopped(4) << false;
  QTest::newRow("a filter type of 5") << pngOf(withData(chunks, deflated(changed(rows, 5 * rowBytes, 5), 6))) << false;
  QTest::newRow("a zlib header with a 64 KiB window")
      << pngOf(withData(chunks, changed(changed(stream, 0, char(0x88)), 1, char(0x1c)))) << false;
  QTest::newRow("a zlib header asking for a preset dictionary")
      << pngOf(withData(chunks, changed(changed(stream, 0, char(0x78)), 1, char(0xbb)))) << false;
}

// The converter's own PNG reader takes what it reads exactly as libpng, and
// leaves the rest to libpng: either way the stream's pixels and verdict are
// the loader's.
void TestStream::ownPngReader() {
  QFETCH(QByteArray, file);
  QFETCH(bool, own);
  const bool loaderTakesIt = !decode::LoadPicture(file, decode::kWorkspaceColour).image.isNull();
  decode::OpenedStream opened = decode::OpenPictureStream(file);
  QVERIFY(opened.stream);
  const QSize size = opened.stream->Size();
  const std::vector<int32_t> rows = everyOther(size.height(), 1), columns = everyOther(size.width(), 1);
  if (loaderTakesIt) {
    decode::StreamDecoder decoder{};
    QCOMPARE(compare(file, rows, columns, &decoder), QString());
    QCOMPARE(decoder == decode::StreamDecoder::PngReader, own);
    // A few rows, most of the others left filtered.
    QCOMPARE(compare(file, everyOther(size.height(), 5, 2), everyOther(size.width(), 4, 1), &decoder), QString());
  } else {
    sampling::SampledPicture sampled;
    QCOMPARE(opened.stream->Read(rows, columns, decode::kWorkspaceColour, &sampled), decode::LoadError::Damaged);
    QCOMPARE(opened.stream->DecodedBy(), decode::StreamDecoder::Libpng);
    QVERIFY(!own);
  }
}

// Generated PNGs of every colour type and depth, with and without tRNS,
// every filter alone and filters mixed row by row, widths about the vector
// lanes, odd heights, the data in IDAT chunks of several sizes: the
// converter's own reader gives every stored row libpng gives (the rows asked
// for, whichever others were skipped), ends the file as sound, and the
// stream keeps the loader's pixels.
void TestStream::generatedPngsAgainstLibpng_data() {
  QTest::addColumn<uint32_t>("seed");
  for (int k = 0; k < kDrawnPngs; ++k) QTest::addRow("seed %u", kPngSeed + uint32_t(k)) << kPngSeed + uint32_t(k);
}

void TestStream::generatedPngsAgainstLibpng() {
  QFETCH(uint32_t, seed);
  const DrawnPng d = drawnPng(seed);
  const QByteArray stored = libpngRows(d.file);
  QVERIFY2(stored == d.rows, qPrintable(d.what + ": libpng reads other rows than were stored"));

  decode::png::Header header{uint32_t(d.width), uint32_t(d.height), d.depth, d.colourType};
  if (d.transparency && d.colourType != PNG_COLOR_TYPE_PALETTE) {
    const QList<Chunk> chunks = chunksOf(d.file);
    const auto trns = std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "tRNS"; });
    const auto at = [&](int k) { return uint16_t(uchar(trns->data[2 * k]) << 8 | uchar(trns->data[2 * k + 1])); };
    header.transparentColour = true;
    if (d.colourType == PNG_COLOR_TYPE_GRAY) header.grey = at(0);
    else header = {header.width, header.height, header.depth, header.colourType, true, 0, at(0), at(1), at(2)};
  }
  const size_t rowBytes = decode::png::RowBytes(header);
  std::mt19937 wanted(seed);
  for (const bool every : {true, false}) {
    PiecesOf source(d.file, seed);
    decode::png::RowReader reader(source, header);
    QVERIFY2(reader.Start(), qPrintable(d.what));
    for (int y = 0; y < d.height; ++y) {
      const bool want = every || y == d.height - 1 || wanted() % 3 == 0;
      const uint8_t* row = reader.NextRow(want);
      QVERIFY2(row, qPrintable(d.what + QStringLiteral(": gave up at row %1").arg(y)));
      if (!want) continue;
      const QByteArray libpng = stored.mid(qsizetype(y * (rowBytes + 1) + 1), qsizetype(rowBytes));
      QVERIFY2(QByteArray(reinterpret_cast<const char*>(row), qsizetype(rowBytes)) == libpng,
               qPrintable(d.what + QStringLiteral(": row %1%2").arg(y).arg(every ? "" : ", some rows above it skipped")));
    }
    QVERIFY2(reader.Finish(), qPrintable(d.what + ": not ended as sound"));
  }

  // The stream's pixels, every one and a few, against the loader's (Qt's
  // reader on libpng); 16-bit RGB with a transparent colour is loaded whole.
  if (d.colourType == PNG_COLOR_TYPE_RGB && d.depth == 16 && d.transparency) {
    QVERIFY(decode::OpenPictureStream(d.file).wholePicture);
    return;
  }
  decode::StreamDecoder decoder{};
  const QString all = compare(d.file, everyOther(d.height, 1), everyOther(d.width, 1), &decoder);
  QVERIFY2(all.isEmpty(), qPrintable(d.what + ": " + all));
  QCOMPARE(decoder, decode::StreamDecoder::PngReader);
  const QString some = compare(d.file, everyOther(d.height, 3, 1), everyOther(d.width, 2, 1));
  QVERIFY2(some.isEmpty(), qPrintable(d.what + ": " + some));
}

// A PNG looked at as its bytes arrive (standard input), a piece of a drawn
// size at a time: a chunk's type is four ASCII letters (each byte on each
// side of the letters' ranges, at each place of the type), its length at most
// 2^31 - 1, the first chunk IHDR of 13 bytes; the picture ends with its IEND
// chunk, whatever follows; anything else is damaged at once.
void TestStream::pngChunksAsTheyArrive_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<qsizetype>("end");  // where reading ends; -1: damaged
  const QList<Chunk> chunks = chunksOf(made::MakePng({9, 7, PNG_COLOR_TYPE_RGB, 8}));
  const QByteArray sound = pngOf(chunks);
  QTest::newRow("sound, bytes after its end") << sound + "more" << sound.size();
  for (int at = 0; at < 4; ++at)
    for (const int byte : std::initializer_list<int>{0x00, '0', '9', '@', 'A', 'Z', '[', '`', 'a', 'z', '{', 0x7F, 0x80, 0xC1, 0xE1, 0xFF}) {
      QByteArray type = "quUx";
      type[at] = char(byte);
      const bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
      const QByteArray file = pngOf(inserted(chunks, "IDAT", {type, "data"}));
      QTest::addRow("a chunk type of 0x%02X at its place %d", byte, at) << file + "more" << (letter ? file.size() : -1);
    }
  // The largest length is only more to come; one more is no PNG's.
  for (const quint32 length : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    QByteArray file = pngOf(inserted(chunks, "IDAT", {"quUx", ""}));
    const qsizetype at = file.indexOf("quUx") - 4;
    qToBigEndian(length, file.data() + at);
    QTest::addRow("a chunk of length 0x%08X", length) << file.left(at + 8 + 100) << qsizetype(length > 0x7FFFFFFFu ? -1 : -2);
  }
  for (const int length : {12, 13, 14}) {
    QList<Chunk> c = chunks;
    c[0].data = c[0].data.leftJustified(length, '\0', true);
    QTest::addRow("IHDR of %d bytes", length) << pngOf(c) << (length == 13 ? pngOf(c).size() : -1);
  }
  QList<Chunk> first = chunks;
  first.insert(0, {"tEXt", "a\0b"});
  QTest::newRow("a chunk before IHDR") << pngOf(first) << qsizetype(-1);
}

void TestStream::pngChunksAsTheyArrive() {
  QFETCH(QByteArray, file);
  QFETCH(qsizetype, end);  // -2: still arriving at the last byte
  std::mt19937 draw(3203);
  decode::ArrivingPicture arriving;
  decode::ArrivingPicture::State state = decode::ArrivingPicture::State::Arriving;
  for (qsizetype size = 0; size < file.size() && state == decode::ArrivingPicture::State::Arriving;) {
    size = std::min<qsizetype>(file.size(), size + 1 + qsizetype(draw() % 40));
    state = arriving.Look(reinterpret_cast<const uchar*>(file.constData()), size);
  }
  using State = decode::ArrivingPicture::State;
  const State expected = end == -2 ? State::Arriving : end < 0 ? State::Damaged : State::Ended;
  const QString told = QStringLiteral("state %1, expected %2, at %3 (pieces drawn with seed 3203)")
                           .arg(int(state)).arg(int(expected)).arg(arriving.End());
  QVERIFY2(state == expected, qPrintable(told));
  if (expected == State::Ended) QVERIFY2(arriving.End() == end, qPrintable(told));
}

void TestStream::leftToTheLoader_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::newRow("arithmetic-coded JPEG") << made::MakeJpeg({61, 45, 3, 2, 2, 0, false, true});
  QTest::newRow("arithmetic-coded progressive JPEG") << made::MakeJpeg({61, 45, 3, 2, 1, 0, true, true});
  QTest::newRow("progressive JPEG sampled 4 across") << made::MakeJpeg({61, 45, 3, 4, 1, 0, true});
  QTest::newRow("JPEG sampled 4 across and 2 down") << made::MakeJpeg({61, 45, 3, 4, 2});
  QTest::newRow("interlaced PNG") << made::MakePng({53, 39, PNG_COLOR_TYPE_RGB, 8, true});
  QTest::newRow("PNG RGB 16 bits, transparent") << made::MakePng({53, 39, PNG_COLOR_TYPE_RGB, 16, false, true});
  QTest::newRow("BMP") << fileBytes(tree_paths::Path(KAMOJIRA_TEST_DATA "/picture-8x6.bmp"));
  QTest::newRow("GIF") << fileBytes(tree_paths::Path(KAMOJIRA_TEST_DATA "/red-blue-16x8.gif"));
  QTest::newRow("no picture") << QByteArray("just words\n");
}

void TestStream::leftToTheLoader() {
  QFETCH(QByteArray, file);
  const decode::OpenedStream opened = decode::OpenPictureStream(file);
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
    const decode::OpenedStream opened = decode::OpenPictureStream(png);
    QCOMPARE(opened.error, decode::LoadError::None);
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
  decode::OpenedStream opened = decode::OpenPictureStream(file);
  QVERIFY(!opened.wholePicture);
  QVERIFY(opened.stream);
  const QSize size = opened.stream->Size();
  sampling::SampledPicture sampled;
  QCOMPARE(opened.stream->Read(everyOther(size.height(), 10), everyOther(size.width(), 10), decode::kWorkspaceColour,
                               &sampled),
           decode::LoadError::Damaged);
  // Whichever rows are kept: here only the first two, above the damage.
  decode::OpenedStream again = decode::OpenPictureStream(file);
  QVERIFY(again.stream);
  QCOMPARE(again.stream->Read({0, 1}, {0, 1}, decode::kWorkspaceColour, &sampled), decode::LoadError::Damaged);
  // The loader refuses them as well.
  QCOMPARE(decode::LoadPicture(file, decode::kWorkspaceColour).error, decode::LoadError::Damaged);
}

// A picture of 2400 x 1800 read for a page of 100 columns holds a few blocks
// of rows, never the picture (17 MB decoded).
void TestStream::memoryStaysSmall() {
#ifdef KAMOJIRA_SANITIZED
  QSKIP("the sanitizers' own memory hides the figure");
#endif
  for (const QByteArray& file : {made::MakeJpeg({2400, 1800, 3, 2, 2}), made::MakePng({2400, 1800})}) {
    decode::OpenedStream opened = decode::OpenPictureStream(file);
    QVERIFY(opened.stream);
    const peak_memory::Step step;
    sampling::SampledPicture sampled;
    QCOMPARE(opened.stream->Read(everyOther(1800, 50), everyOther(2400, 24), decode::kWorkspaceColour, &sampled),
             decode::LoadError::None);
    const long added = step.GrownKiB();
    if (added < 0) QSKIP(peak_memory::kNotMeasured);
    QVERIFY2(added < 2 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(added)));
  }
}

// A progressive JPEG holds the coefficients of the whole picture while its
// rows are read, and says so beforehand, so that the budget can hold them
// (2400 x 1800, 4:2:0: 101,700 blocks, 13 MB): never less than it takes. A
// baseline one holds none.
void TestStream::progressiveHoldsItsCoefficients() {
  decode::OpenedStream baseline = decode::OpenPictureStream(made::MakeJpeg({2400, 1800, 3, 2, 2}));
  QVERIFY(baseline.stream);
  QCOMPARE(baseline.workingBytes, 0.0);
  decode::OpenedStream opened = decode::OpenPictureStream(made::MakeJpeg({2400, 1800, 3, 2, 2, 0, true}));
  QVERIFY(opened.stream);
  const double said = opened.workingBytes;
  QCOMPARE(said, (300.0 * 226 + 2 * 150 * 113) * 128);
#ifdef KAMOJIRA_SANITIZED
  QSKIP("the sanitizers' own memory hides the figure");
#endif
  const peak_memory::Step step;
  sampling::SampledPicture sampled;
  QCOMPARE(opened.stream->Read(everyOther(1800, 50), everyOther(2400, 24), decode::kWorkspaceColour, &sampled),
           decode::LoadError::None);
  const long grown = step.GrownKiB();
  if (grown < 0) QSKIP(peak_memory::kNotMeasured);
  const double added = double(grown) * 1024;
  QVERIFY2(added < said + 2 * 1024 * 1024, qPrintable(QStringLiteral("%1 bytes").arg(added)));
}

// What a progressive JPEG's stream says it holds beside its rows is libjpeg's
// own buffer of the coefficients: each component's blocks across and down,
// rounded up to whole MCUs (its sampling factors), 128 bytes a block, as
// libjpeg counts them for the file; for every sampling across and down, of
// grey, colour and CMYK, at sides about the blocks' and MCUs' multiples.
void TestStream::coefficientsAsLibjpegHoldsThem_data() {
  QTest::addColumn<QByteArray>("file");
  for (const int components : {1, 3, 4})
    for (const auto& [across, down] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 2}, std::pair{2, 2}})
      for (const auto& [width, height] : {std::pair{1, 1}, std::pair{8, 16}, std::pair{9, 17}, std::pair{15, 7},
                                          std::pair{33, 31}, std::pair{100, 61}}) {
        if (components == 1 && (across != 1 || down != 1)) continue;
        QTest::addRow("%d components, %d x %d, %d x %d", components, across, down, width, height)
            << made::MakeJpeg({width, height, components, across, down, 0, true});
      }
}

void TestStream::coefficientsAsLibjpegHoldsThem() {
  QFETCH(QByteArray, file);
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.constData()), static_cast<unsigned long>(file.size()));
  QCOMPARE(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
  double held = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    const auto roundUp = [](double v, int m) { return std::ceil(v / m) * m; };
    held += roundUp(comp.width_in_blocks, comp.h_samp_factor) * roundUp(comp.height_in_blocks, comp.v_samp_factor) *
            double(sizeof(JBLOCK));
  }
  jpeg_destroy_decompress(&info);
  const decode::OpenedStream opened = decode::OpenPictureStream(file);
  QVERIFY(opened.stream);
  QCOMPARE(opened.workingBytes, held);
}

// A JPEG's segments before its first scan may come in any order (tables
// before or after the frame, comments and application data between them):
// generated orders of each made JPEG's segments, with a comment and an
// APP15 segment put among them, are the same picture to the loader and to
// the stream as the file in libjpeg's own order.
void TestStream::jpegSegmentsInAnyOrder_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QByteArray>("original");
  const QByteArray jpegs[] = {made::MakeJpeg({61, 45, 3, 2, 2}), made::MakeJpeg({40, 33, 3, 2, 1, 4}),
                              made::MakeJpeg({37, 29, 3, 1, 2, 0, true}), made::MakeJpeg({30, 20, 1, 1, 1}),
                              made::MakeJpeg({33, 17, 4, 1, 1})};
  std::mt19937 draw(3206);
  int n = 0;
  for (const QByteArray& jpeg : jpegs) {
    // The segments between the start of the picture and its first scan.
    QList<QByteArray> segments;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) != 0xDA) {
      const qsizetype length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
      segments << jpeg.mid(at, 2 + length);
      at += 2 + length;
    }
    segments << QByteArray("\xFF\xFE\x00\x07" "a\xFF" "b<>", 9) << QByteArray("\xFF\xEF\x00\x04" "zz", 6);
    for (int k = 0; k < 8; ++k, ++n) {
      std::shuffle(segments.begin(), segments.end(), draw);
      QTest::addRow("seed 3206, order %d", n) << jpeg.left(2) + segments.join() + jpeg.mid(at) << jpeg;
    }
  }
}

void TestStream::jpegSegmentsInAnyOrder() {
  QFETCH(QByteArray, file);
  QFETCH(QByteArray, original);
  const decode::LoadedPicture loaded = decode::LoadPicture(file, decode::kWorkspaceColour);
  QCOMPARE(loaded.error, decode::LoadError::None);
  QCOMPARE(loaded.image, decode::LoadPicture(original, decode::kWorkspaceColour).image);
  const QSize size = loaded.image.size();
  QCOMPARE(compare(file, everyOther(size.height(), 1), everyOther(size.width(), 1)), QString());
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
      const sampling::PageJob whole =
          convert::JobOf(*grid, selection, page::CharMode::Color, QString(), decode::PixelsOf(picture));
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

void TestStream::loaderJpegIsQtsReaders_data() {
  QTest::addColumn<QByteArray>("file");
  const auto jpeg = [](made::Jpeg r) { return made::MakeJpeg(r); };
  QTest::newRow("4:2:0") << jpeg({61, 45, 3, 2, 2});
  QTest::newRow("4:4:4") << jpeg({61, 45, 3, 1, 1});
  QTest::newRow("sampled 4 across and 2 down") << jpeg({61, 45, 3, 4, 2});
  QTest::newRow("sampled 1 across and 3 down") << jpeg({61, 45, 3, 1, 3});
  QTest::newRow("grey") << jpeg({61, 45, 1, 1, 1});
  QTest::newRow("CMYK") << jpeg({61, 45, 4, 1, 1});
  QTest::newRow("progressive") << jpeg({61, 45, 3, 2, 2, 0, true});
  QTest::newRow("progressive grey") << jpeg({61, 45, 1, 1, 1, 0, true});
  QTest::newRow("arithmetic") << jpeg({61, 45, 3, 2, 2, 0, false, true});
  QTest::newRow("progressive and arithmetic") << jpeg({61, 45, 3, 2, 2, 0, true, true});
  QTest::newRow("restart markers") << jpeg({61, 45, 3, 2, 2, 1});
  for (int o = 1; o <= 8; ++o)
    QTest::newRow(qPrintable(QStringLiteral("progressive, EXIF orientation %1").arg(o))) << jpeg({61, 45, 3, 2, 2, 0, true, false, o});
  // Every orientation (and two that are none) in either byte order, at each
  // place the EXIF data may hold it, where Qt's reader finds it or does not.
  for (int o = 0; o <= 9; ++o)
    for (const bool big : {false, true})
      for (int place = 0; place <= 4; ++place)
        QTest::addRow("EXIF orientation %d, %s, place %d", o, big ? "big-endian (MM)" : "little-endian (II)", place)
            << jpeg({37, 23, 3, 2, 2, 0, o % 2 == 1, false, o, big, place});
  const QDir corpus(tree_paths::Path(KAMOJIRA_FUZZ_CORPUS));
  for (const QString& name : corpus.entryList({"*.jpg"}, QDir::Files, QDir::Name))
    if (!name.startsWith(QLatin1String("bad-"))) QTest::newRow(qPrintable(name)) << fileBytes(corpus.filePath(name));
}

// The loader decodes a JPEG itself, for one verdict in both programs: its
// pixels are exactly those of Qt's reader fed as the loader feeds libjpeg,
// upright, on the back colour.
void TestStream::loaderJpegIsQtsReaders() {
  QFETCH(QByteArray, file);
  small_reads::SmallReads device(file);
  QImageReader reader(&device, "jpeg");
  reader.setAutoTransform(true);
  const QImage qt = reader.read();
  QVERIFY2(!qt.isNull(), qPrintable(reader.errorString()));
  const decode::LoadedPicture loaded = decode::LoadPicture(file, decode::kWorkspaceColour);
  QCOMPARE(loaded.error, decode::LoadError::None);
  QCOMPARE(loaded.image, decode::OnBackColour(qt, decode::kWorkspaceColour));
}

void TestStream::oneVerdictForAJpeg_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<decode::LoadError>("error");
  const auto data = [](const char* name) { return fileBytes(tree_paths::Path(KAMOJIRA_TEST_DATA "/") + QLatin1String(name)); };
  QTest::newRow("noise: a bad Huffman code") << data("bad/noise-bad-huffman.jpg") << decode::LoadError::Damaged;
  QTest::newRow("cut to a quarter, end marker appended") << data("bad/jpeg-cut-quarter-plus-eoi.jpg") << decode::LoadError::Damaged;
  QTest::newRow("junk, then cut") << data("bad/jpeg-junk-then-premature-end.jpg") << decode::LoadError::Damaged;
  QTest::newRow("colour cut after its luma scan") << data("bad/jpeg-baseline-only-luma-scan.jpg") << decode::LoadError::Damaged;
  QTest::newRow("sound") << data("cut/jpeg-baseline.jpg") << decode::LoadError::None;
  QTest::newRow("sound, progressive") << data("cut/jpeg-progressive.jpg") << decode::LoadError::None;
  // Noise written over the middle of made pictures' coded data: whatever
  // the decoder makes of it, every way of reading says the same.
  for (const bool progressive : {false, true}) {
    for (int seed = 1; seed <= 6; ++seed) {
      QByteArray jpeg = made::MakeJpeg({203, 157, 3, 2, 2, 0, progressive});
      const qsizetype start = jpeg.lastIndexOf("\xFF\xDA") + 20;
      uint32_t state = uint32_t(seed) * 2654435761u;
      for (qsizetype i = start; i < jpeg.size() - 40; i += 1 + (state >> 28)) {
        state = state * 1664525u + 1013904223u;
        if ((state >> 24) < 24 && jpeg[i] != char(0xFF) && jpeg[i - 1] != char(0xFF)) jpeg[i] = char((state >> 8) & 0x7F);
      }
      QTest::addRow("%s with noise %d", progressive ? "progressive" : "baseline", seed) << jpeg << decode::LoadError(-1);
    }
  }
}

// The verdict on a JPEG does not depend on who reads it or how its bytes
// arrive: the loader from a file or from memory (the window, standard
// input), the stream of rows from either.
void TestStream::oneVerdictForAJpeg() {
  QFETCH(QByteArray, file);
  QFETCH(decode::LoadError, error);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("p.jpg"));
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
  f.close();
  const auto streamed = [](decode::OpenedStream opened) -> QString {
    if (opened.wholePicture) return QStringLiteral("loaded whole");
    if (opened.error != decode::LoadError::None) return QLatin1String(decode::ErrorText(opened.error));
    sampling::SampledPicture sampled;
    const QSize size = opened.stream->Size();
    return QLatin1String(decode::ErrorText(
        opened.stream->Read(everyOther(size.height(), 9), everyOther(size.width(), 9), decode::kWorkspaceColour, &sampled)));
  };
  const QString fromFile = QLatin1String(decode::ErrorText(decode::LoadPicture(path, decode::kWorkspaceColour).error));
  const QString fromMemory = QLatin1String(decode::ErrorText(decode::LoadPicture(file, decode::kWorkspaceColour).error));
  QCOMPARE(fromMemory, fromFile);
  const QString streamFromFile = streamed(decode::OpenPictureStream(path));
  if (streamFromFile != QLatin1String("loaded whole")) QCOMPARE(streamFromFile, fromFile);
  QCOMPARE(streamed(decode::OpenPictureStream(file)), streamFromFile);
  if (int(error) >= 0) QCOMPARE(fromFile, QLatin1String(decode::ErrorText(error)));
}

// From a file, whose bytes arrive through reads of their own: the header read
// by libpng, then the file from its start again for the own reader, whatever
// was read ahead the first time.
void TestStream::ownPngReaderFromAFile_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::newRow("within one read") << made::MakePng({});
  QTest::newRow("many reads") << made::MakePng({1500, 1100, PNG_COLOR_TYPE_RGB_ALPHA, 16});
}

void TestStream::ownPngReaderFromAFile() {
  QFETCH(QByteArray, file);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("p.png"));
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
  f.close();
  const decode::OpenedStream opened = decode::OpenPictureStream(path);
  QVERIFY(opened.stream);
  const QSize size = opened.stream->Size();
  decode::StreamDecoder decoder{};
  QCOMPARE(compare(file, everyOther(size.height(), 7, 3), everyOther(size.width(), 5, 2), &decoder, path), QString());
  QCOMPARE(decoder, decode::StreamDecoder::PngReader);
}

void TestStream::filtersUndoneSideBySide_data() {
  QTest::addColumn<int>("bpp");
  QTest::addColumn<std::vector<int>>("filters");  // empty: each row's filter drawn at random
  for (const int bpp : {1, 2, 3, 4, 6, 8}) {
    for (const auto& p : kFilterPatterns)
      QTest::addRow("%d bytes a pixel, %s", bpp, p.name) << bpp << p.filters;
    QTest::addRow("%d bytes a pixel, at random", bpp) << bpp << std::vector<int>();
  }
}

// Any number of rows undone together, against the format's definition a
// byte at a time: the same samples, and not a byte written outside the rows'
// samples (the row above, the filter bytes, the spare bytes after them).
void TestStream::filtersUndoneSideBySide() {
  QFETCH(int, bpp);
  QFETCH(std::vector<int>, filters);
  std::mt19937 random(uint32_t(bpp * 1000 + int(filters.size())));
  std::vector<int> widths;
  for (int w = 1; w <= 17; ++w) widths.push_back(w);
  widths.push_back(301);
  for (const int width : widths) {
    for (size_t count = 1; count <= 9; ++count) {
      const size_t rowBytes = size_t(width) * size_t(bpp), stride = rowBytes + 1;
      std::vector<uint8_t> buffer((count + 1) * stride + decode::png::kFilterReach);
      for (uint8_t& b : buffer) b = uint8_t(random());
      for (size_t j = 0; j < count; ++j)
        buffer[(j + 1) * stride] = uint8_t(filters.empty() ? random() % 5 : filters[j % filters.size()]);
      std::vector<uint8_t> expected = buffer;
      for (size_t j = 1; j <= count; ++j) {
        uint8_t* const row = expected.data() + j * stride + 1;
        const uint8_t* const above = row - stride;
        for (size_t i = 0; i < rowBytes; ++i) {
          const bool left = i >= size_t(bpp);
          row[i] = uint8_t(row[i] + predictor(row[-1], left ? row[i - size_t(bpp)] : 0, above[i],
                                              left ? above[i - size_t(bpp)] : 0));
        }
      }
      decode::png::UndoRowsFor(bpp)(buffer.data() + stride + 1, stride, rowBytes, count);
      if (buffer != expected) {
        size_t at = 0;
        while (buffer[at] == expected[at]) ++at;
        QFAIL(qPrintable(QStringLiteral("%1 pixels, %2 rows: row %3, byte %4 differs")
                             .arg(width)
                             .arg(count)
                             .arg(int(at / stride) - 1)
                             .arg(int(at % stride) - 1)));
      }
    }
  }
}

void TestStream::ownPngReaderEveryFilter_data() {
  QTest::addColumn<int>("colourType");
  QTest::addColumn<int>("depth");
  QTest::addColumn<int>("bpp");
  QTest::addColumn<std::vector<int>>("filters");
  for (const PixelLayout& l : kPixelLayouts)
    for (const auto& p : kFilterPatterns)
      QTest::addRow("colour type %d, %d bits, %s", l.colourType, l.depth, p.name)
          << l.colourType << l.depth << l.bpp << p.filters;
}

// Through the stream against libpng: pictures 1 to 17 pixels wide and a wide
// one, heights that leave 0 to 3 rows after the last four, every row kept
// (rows undone ahead, side by side), one in three, and the last row alone.
void TestStream::ownPngReaderEveryFilter() {
  QFETCH(int, colourType);
  QFETCH(int, depth);
  QFETCH(int, bpp);
  QFETCH(std::vector<int>, filters);
  for (int width = 1; width <= 18; ++width) {
    const int w = width <= 17 ? width : 1111, h = width <= 17 ? 9 + width % 4 : 23;
    const QByteArray file = madeWithFilters({w, h, colourType, depth}, bpp, filters);
    const std::vector<int32_t> columns = everyOther(w, 1);
    for (const std::vector<int32_t>& rows : {everyOther(h, 1), everyOther(h, 3, 1), std::vector<int32_t>{h - 1}}) {
      decode::StreamDecoder decoder{};
      const QString difference = compare(file, rows, columns, &decoder);
      QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1 x %2, %3 rows kept: %4")
                                                    .arg(w)
                                                    .arg(h)
                                                    .arg(rows.size())
                                                    .arg(difference)));
      QCOMPARE(decoder, decode::StreamDecoder::PngReader);
    }
  }
}

void TestStream::ownPngReaderRowsDeepInThePicture_data() {
  QTest::addColumn<std::vector<int>>("filters");
  for (const auto& p : kFilterPatterns) QTest::newRow(p.name) << p.filters;
}

// Rows kept only far down a picture of several batches of inflated rows:
// each undone from the rows above it, across the batches.
void TestStream::ownPngReaderRowsDeepInThePicture() {
  QFETCH(std::vector<int>, filters);
  const int w = 2000, h = 150;  // 6001 bytes a row: the rows come in several batches
  const QByteArray file = madeWithFilters({w, h, PNG_COLOR_TYPE_RGB, 8}, 3, filters);
  for (const std::vector<int32_t>& rows :
       {std::vector<int32_t>{h - 1}, std::vector<int32_t>{h - 3, h - 1}, std::vector<int32_t>{h / 2 + 7, h - 2}}) {
    decode::StreamDecoder decoder{};
    QCOMPARE(compare(file, rows, everyOther(w, 13, 5), &decoder), QString());
    QCOMPARE(decoder, decode::StreamDecoder::PngReader);
  }
}

void TestStream::indicesBeyondThePalette_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QList<QRgb>>("row");  // the first row of the picture
  const auto legal = [](const char* name) { return fileBytes(tree_paths::Path(KAMOJIRA_TEST_DATA "/legal/") + QLatin1String(name)); };
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), black = qRgb(0, 0, 0);
  // 4 x 2, a global table of red and green, pixels 0, 1, 2, 3.
  const QByteArray gif = legal("gif-index-beyond-palette.gif");
  QTest::newRow("GIF, global table") << gif << QList<QRgb>{red, green, black, black};
  // The same with the table local to the frame, and with no table at all.
  QByteArray local = gif;
  local[10] = 0;
  const QByteArray table = local.mid(13, 6);
  local.remove(13, 6);
  local[13 + 9] = char(0x80);
  local.insert(13 + 10, table);
  QTest::newRow("GIF, local table") << local << QList<QRgb>{red, green, black, black};
  QByteArray none = gif;
  none[10] = 0;
  none.remove(13, 6);
  QTest::newRow("GIF, no table") << none << QList<QRgb>{black, black, black, black};
  // A palette of red and green, pixels 1, 1, 2, 3 (Qt's reader: entry 0).
  QTest::newRow("PNG, 8 bits") << legal("png-index-beyond-palette.png") << QList<QRgb>{green, green, black, black};
  // 1 bit, a palette of red alone (Qt's reader: white for index 1).
  QTest::newRow("PNG, 1 bit, one entry") << legal("png-1bit-palette-one-entry.png") << QList<QRgb>{red, black, red, black};
  // 8 bits, a table of red and green, indices 2, 200 and 255 (the loader's own padding).
  const QByteArray bmp = bmpFile(4, 2, 8, 0, {red, green}, QByteArray::fromHex("00c8ff01" "00010002"));
  QTest::newRow("BMP, 8 bits") << bmp << QList<QRgb>{red, green, red, black};
}

// A pixel whose palette index lies beyond the palette is opaque black, in
// every format the loader reads and in the stream of rows alike.
void TestStream::indicesBeyondThePalette() {
  QFETCH(QByteArray, file);
  QFETCH(QList<QRgb>, row);
  const decode::LoadedPicture loaded = decode::LoadPicture(file, decode::kWorkspaceColour);
  QCOMPARE(loaded.error, decode::LoadError::None);
  QList<QRgb> first;
  for (int x = 0; x < loaded.image.width(); ++x) first << loaded.image.pixel(x, 0);
  QCOMPARE(first, row);
  if (file.startsWith("\x89PNG")) {
    const QSize size = loaded.image.size();
    QCOMPARE(compare(file, everyOther(size.height(), 1), everyOther(size.width(), 1)), QString());
  }
}

void TestStream::rowsOnTheBackColourAsQtConverts_data() {
  QTest::addColumn<base::PixelFormat>("format");
  QTest::addColumn<QImage::Format>("qtFormat");  // of the same bytes
  QTest::addColumn<QByteArray>("row");
  QTest::addColumn<QList<QRgb>>("table");
  // Each of 65536 pixels gets a value of every channel once: channel c of
  // pixel i is the i-th value of the c-th shuffle of all of them.
  std::vector<std::vector<uint16_t>> shuffled(4, std::vector<uint16_t>(65536));
  for (size_t c = 0; c < shuffled.size(); ++c) {
    std::iota(shuffled[c].begin(), shuffled[c].end(), uint16_t(0));
    if (c) std::shuffle(shuffled[c].begin(), shuffled[c].end(), std::mt19937(uint32_t(c)));
  }
  const auto samples = [&](int channels, bool opaque) {
    QByteArray row(65536 * 2 * channels, Qt::Uninitialized);
    auto* out = reinterpret_cast<uint16_t*>(row.data());
    for (size_t i = 0; i < 65536; ++i)
      for (int c = 0; c < channels; ++c) *out++ = c == 3 && opaque ? 65535 : shuffled[size_t(c)][i];
    return row;
  };
  const auto words = [&](bool opaque) {
    QByteArray row(65536 * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<uint32_t*>(row.data());
    for (size_t i = 0; i < 65536; ++i)
      out[i] = (opaque ? 0xFFu : uint32_t(i & 0xFF)) << 24 | uint32_t(shuffled[1][i] & 0xFF) << 16 | shuffled[2][i];
    return row;
  };
  QByteArray bytes(256, Qt::Uninitialized);
  std::iota(bytes.begin(), bytes.end(), char(0));
  // Fewer entries than indices, some of them transparent or see-through.
  QList<QRgb> table;
  for (int i = 0; i < 150; ++i) table << qRgba(i, 255 - i, i * 7, i % 3 ? 255 : i);
  using F = base::PixelFormat;
  QTest::newRow("Mono") << F::Mono << QImage::Format_Indexed8 << QByteArray::fromHex("00010100")
                        << QList<QRgb>{qRgba(255, 255, 255, 0), qRgb(0, 0, 0)};
  QTest::newRow("Indexed8") << F::Indexed8 << QImage::Format_Indexed8 << bytes << table;
  QTest::newRow("Grayscale8") << F::Grayscale8 << QImage::Format_Grayscale8 << bytes << QList<QRgb>();
  QTest::newRow("Grayscale16") << F::Grayscale16 << QImage::Format_Grayscale16 << samples(1, false) << QList<QRgb>();
  QTest::newRow("RGB32") << F::RGB32 << QImage::Format_RGB32 << words(true) << QList<QRgb>();
  QTest::newRow("ARGB32") << F::ARGB32 << QImage::Format_ARGB32 << words(false) << QList<QRgb>();
  QTest::newRow("RGBX64") << F::RGBX64 << QImage::Format_RGBX64 << samples(4, true) << QList<QRgb>();
  QTest::newRow("RGBA64") << F::RGBA64 << QImage::Format_RGBA64 << samples(4, false) << QList<QRgb>();
}

// The stream lays each row's pixels on the back colour with its own
// arithmetic, Qt Gui aside: for every value of every channel, in every format
// the decoders give, it comes to what the loader's conversion of a Qt picture
// of the same bytes gives.
void TestStream::rowsOnTheBackColourAsQtConverts() {
  QFETCH(base::PixelFormat, format);
  QFETCH(QImage::Format, qtFormat);
  QFETCH(QByteArray, row);
  QFETCH(QList<QRgb>, table);
  const int bits = format == base::PixelFormat::Mono ? 8 : base::BitsPerPixel(format);
  const int count = int(row.size() * 8 / bits);
  QImage qt(reinterpret_cast<const uchar*>(row.constData()), count, 1, row.size(), qtFormat);
  qt = qt.copy();
  if (!table.isEmpty()) qt.setColorTable(table);
  for (const QRgb back : {QRgb(decode::kWorkspaceColour), qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(18, 52, 86)}) {
    decode::GatheredRow gathered;
    QVERIFY(gathered.Prepare(format, table, size_t(count), back));
    std::memcpy(gathered.bits(), row.constData(), size_t(row.size()));
    std::vector<base::Rgb32> mine(static_cast<size_t>(count));
    gathered.OnBack(mine.data());
    const QImage theirs = decode::OnBackColour(qt, back);
    QCOMPARE(theirs.format(), QImage::Format_RGB32);
    for (int x = 0; x < count; ++x)
      if (mine[size_t(x)] != theirs.pixel(x, 0))
        QFAIL(qPrintable(QStringLiteral("pixel %1 on %2: %3, Qt's %4")
                             .arg(x)
                             .arg(back, 8, 16, QLatin1Char('0'))
                             .arg(mine[size_t(x)], 8, 16, QLatin1Char('0'))
                             .arg(theirs.pixel(x, 0), 8, 16, QLatin1Char('0'))));
  }
}

// What the converter tells of a picture without Qt's readers, for a batch's
// progress and for standard input, is what they tell: the size the stream
// reads from a JPEG's or PNG's header is the size Qt's readers give, and the
// first bytes of a JPEG or PNG are a picture's to them.
void TestStream::headersAsQtsReaders() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QStringList paths;
  for (const QString& root : {tree_paths::Path(KAMOJIRA_FUZZ_CORPUS), tree_paths::Path(KAMOJIRA_TEST_DATA)}) {
    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) paths << files.next();
  }
  const QList<std::pair<const char*, QByteArray>> made = {
      {"arithmetic.jpg", made::MakeJpeg({61, 45, 3, 2, 2, 0, false, true})},
      {"sampled-4x2.jpg", made::MakeJpeg({61, 45, 3, 4, 2})},
      {"interlaced.png", made::MakePng({53, 39, PNG_COLOR_TYPE_RGB, 8, true})},
      {"rgb16-trns.png", made::MakePng({53, 39, PNG_COLOR_TYPE_RGB, 16, false, true})},
      {"start-of-a-jpeg.jpg", QByteArray("\xFF\xD8", 2)},
      {"start-of-a-png.png", QByteArray("\x89PNG\r\n\x1A\n", 8)},
      {"jpeg-then-junk.jpg", QByteArray("\xFF\xD8junk", 6)},
  };
  for (const auto& [name, bytes] : made) {
    QFile f(dir.filePath(QLatin1String(name)));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    paths << f.fileName();
  }
  int told = 0;
  QStringList tellers;
  for (const QString& path : paths) {
    const QByteArray start = fileBytes(path).left(64 * 1024);
    if (decode::StartsAsJpegOrPng(start)) QVERIFY2(decode::MayBeAPicture(start), qPrintable(path));
    const std::optional<QSize> sized = decode::StreamSize(path);
    if (!sized) continue;
    QVERIFY2(decode::StartsAsJpegOrPng(start), qPrintable(path));
    const std::optional<QSize> qts = decode::PictureSize(path);
    QVERIFY2(qts == sized, qPrintable(QStringLiteral("%1: %2 x %3, Qt's readers %4 x %5")
                                          .arg(path)
                                          .arg(sized->width())
                                          .arg(sized->height())
                                          .arg(qts ? qts->width() : -1)
                                          .arg(qts ? qts->height() : -1)));
    ++told;
    tellers << QFileInfo(path).fileName();
  }
  // The stream tells the kinds it reads, and the JPEGs it would leave to the
  // loader as long as libjpeg reads their header; not what it never reads.
  QVERIFY2(told >= 60, qPrintable(QString::number(told)));
  for (const char* name : {"jpeg-exif-orientation-6-16x12.jpg", "png-palette-trns-16x12.png", "arithmetic.jpg",
                           "sampled-4x2.jpg"})
    QVERIFY2(tellers.contains(QLatin1String(name)), name);
  for (const char* name : {"interlaced.png", "rgb16-trns.png", "start-of-a-jpeg.jpg", "bmp-24bit-16x12.bmp"})
    QVERIFY2(!tellers.contains(QLatin1String(name)), name);
}

QTEST_GUILESS_MAIN(TestStream)
#include "test_stream.moc"
