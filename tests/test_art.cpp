// The art layer (core/art/): the cells' exact means, the page's point with no
// choice, each symbol set on cells made for it, the tone, levels auto and a
// flowing text.
#include "core/cells/sampling.h"
#include "core/art/art.h"
#include "core/art/parts.h"
#include "core/art/summed.h"

#include "tests/tree_paths.h"
#include "tests/wide_ranges.h"

#include <QtTest>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// A picture of 0xffRRGGBB words made by a function of the pixel.
struct Made {
  std::vector<uint32_t> words;
  int width = 0, height = 0;
  art::Picture Picture() const {
    return {reinterpret_cast<const uint8_t*>(words.data()), width, height, size_t(width) * 4};
  }
};
template <class Colour>
Made made(int width, int height, Colour colour) {
  Made m;
  m.width = width;
  m.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) m.words.push_back(colour(x, y));
  return m;
}
// Every pixel a colour of its own.
uint32_t noisy(int x, int y) {
  const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(x * y) * 97u;
  return 0xFF000000u | (h & 0xFFFFFFu);
}

art::Job jobOf(const Made& picture, int columns, int rows, art::Selection selection, art::Choices choices,
               art::Mode mode = art::Mode::Color) {
  art::Job job;
  job.mode = mode;
  job.choices = choices;
  job.grid = art::Grid::OfCounts(columns, rows);
  job.selection = selection;
  job.pictureWidth = picture.width;
  job.pictureHeight = picture.height;
  return job;
}

art::Choices averaged() {
  art::Choices c;
  c.sample = art::Sample::Average;
  return c;
}

// Every choice drawn at random; an own ramp, when drawn, is `ownRamp`.
art::Choices drawnChoices(std::mt19937& random, const std::u32string& ownRamp) {
  auto whole = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
  art::Choices c;
  c.sample = art::Sample(whole(0, 2));
  c.symbols = art::Symbols(whole(0, 4));
  c.fill = whole(0, 1);
  c.ramp = art::Ramp(whole(0, 2));
  if (c.ramp == art::Ramp::Own) c.ownRamp = ownRamp;
  c.levelsAuto = whole(0, 1);
  c.brightness = whole(-100, 100) * whole(0, 1);
  c.contrast = whole(-100, 100) * whole(0, 1);
  c.gamma = whole(0, 1) ? std::uniform_real_distribution<double>(0.1, 10)(random) : 1;
  c.invert = whole(0, 1);
  c.background = art::Background(whole(0, 1));
  c.textFlow = whole(0, 1);
  return c;
}

std::vector<art::RowStats> statsOf(const art::Job& job, const Made& picture) {
  std::vector<art::RowStats> rows;
  art::EachRowStats(job, picture.Picture(), [&](int, const art::RowStats& s) { rows.push_back(s); });
  return rows;
}


// The face's shapes as its generator measures them now from the font files,
// by section (ascii, blocks, braille dots): each shape's code and its 128
// parts. Empty when the generator cannot run here (what it said in *why).
struct Measured {
  char32_t code;
  std::vector<int16_t> ink;
};
std::vector<std::vector<Measured>> measuredFace(QString* why) {
  const QByteArray script = QFile::encodeName(tree_paths::Path(KAMOJIRA_SOURCE_TREE "/core/art/make_face.py"));
  const QByteArray command = "/usr/bin/python3 '" + script + "' 2>&1";
  FILE* pipe = ::popen(command.constData(), "r");
  if (!pipe) return {};
  QByteArray out;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, qsizetype(n));
  if (::pclose(pipe) != 0) {
    *why = QString::fromUtf8(out.right(300));
    return {};
  }
  std::vector<std::vector<Measured>> sections;
  static const QRegularExpression shape(QStringLiteral("^\\s*\\{0x([0-9A-F]+), \\{([^}]*)\\}\\},$"));
  for (const QByteArray& line : out.split('\n')) {
    if (line.contains("[] = {")) sections.emplace_back();
    const QRegularExpressionMatch m = shape.match(QString::fromLatin1(line));
    if (!m.hasMatch() || sections.empty()) continue;
    Measured s{char32_t(m.captured(1).toUInt(nullptr, 16)), {}};
    for (const QString& v : m.captured(2).split(u','))
      s.ink.push_back(int16_t(v.trimmed().toInt(nullptr, 16)));
    sections.back().push_back(s);
  }
  return sections;
}

}  // namespace

Q_DECLARE_METATYPE(art::Selection)

class TestArt : public QObject {
  Q_OBJECT

 private slots:
  // --sample average: each cell's colour is the rounded mean of the pixels
  // whose centres lie in its rectangle, summed exactly; a cell holding no
  // pixel centre takes the page's point.
  void averageIsTheExactMean_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<art::Selection>("selection");
    QTest::newRow("odd sizes") << 101 << 37 << 7 << 5 << art::Selection{0, 0, 101, 37};
    QTest::newRow("a part of it, half pixels") << 64 << 48 << 9 << 4 << art::Selection{3.5f, 2.5f, 51, 41};
    QTest::newRow("cells as wide as a pixel") << 13 << 11 << 13 << 11 << art::Selection{0, 0, 13, 11};
    QTest::newRow("more cells than pixels") << 5 << 3 << 12 << 7 << art::Selection{0, 0, 5, 3};
    QTest::newRow("one cell") << 17 << 9 << 1 << 1 << art::Selection{0, 0, 17, 9};
  }
  void averageIsTheExactMean() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(art::Selection, selection);
    const Made picture = made(width, height, noisy);
    const art::Job job = jobOf(picture, columns, rows, selection, averaged());
    const std::vector<art::RowStats> stats = statsOf(job, picture);
    QCOMPARE(int(stats.size()), rows);
    int empty = 0;
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        // In halves of a pixel: centre 2x + 1 lies in [2 left + 2 j w / n, ...).
        uint64_t sum[3] = {0, 0, 0}, n = 0;
        for (int y = 0; y < height; ++y) {
          const double cy = (2.0 * y + 1 - 2.0 * selection.top) * rows;
          if (cy < 2.0 * i * selection.height || cy >= 2.0 * (i + 1) * selection.height) continue;
          for (int x = 0; x < width; ++x) {
            const double cx = (2.0 * x + 1 - 2.0 * selection.left) * columns;
            if (cx < 2.0 * j * selection.width || cx >= 2.0 * (j + 1) * selection.width) continue;
            const art::Rgb c = art::RgbOf(picture.words[size_t(y * width + x)]);
            sum[0] += c.red, sum[1] += c.green, sum[2] += c.blue, ++n;
          }
        }
        art::Rgb expected;
        if (n) {
          expected = {uint8_t((sum[0] + n / 2) / n), uint8_t((sum[1] + n / 2) / n), uint8_t((sum[2] + n / 2) / n)};
        } else {
          ++empty;
          const int px = art::PagePoint(selection.left, selection.width, j, columns - 1, width);
          const int py = art::PagePoint(selection.top, selection.height, i, rows - 1, height);
          expected = art::RgbOf(picture.words[size_t(py * width + px)]);
        }
        const art::Rgb got = stats[size_t(i)].colour[size_t(j)];
        QVERIFY2(got == expected, qPrintable(QStringLiteral("cell %1,%2").arg(j).arg(i)));
      }
    }
    if (QByteArray(QTest::currentDataTag()) == "more cells than pixels") QVERIFY(empty > 0);
  }

  // With no choice the cells are the page's: the pixel the page samples, its
  // ramp glyph and colour, "0" in white outside the picture.
  void noChoiceIsThePage_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("columnBound");
    QTest::addColumn<int>("rowBound");
    QTest::addColumn<art::Selection>("selection");
    QTest::newRow("whole picture") << 120 << 90 << 49.0 << 18 << art::Selection{0, 0, 120, 90};
    QTest::newRow("a fraction of a column") << 37 << 23 << 6.5 << 4 << art::Selection{0, 0, 37, 23};
    QTest::newRow("a region") << 200 << 150 << 11.0 << 7 << art::Selection{17.25f, 9.5f, 80.5f, 61};
    QTest::newRow("more cells than pixels") << 4 << 3 << 9.0 << 6 << art::Selection{0, 0, 4, 3};
    QTest::newRow("one cell") << 9 << 9 << 0.0 << 0 << art::Selection{0, 0, 9, 9};
    QTest::newRow("past the picture's edge") << 20 << 20 << 5.0 << 5 << art::Selection{10, 10, 30, 30};
  }
  void noChoiceIsThePage() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, columnBound);
    QFETCH(int, rowBound);
    QFETCH(art::Selection, selection);
    const Made picture = made(width, height, noisy);
    for (const art::Mode mode : {art::Mode::Mono, art::Mode::Color, art::Mode::Text}) {
      sampling::PageJob page;
      page.picture = {reinterpret_cast<const uchar*>(picture.words.data()), width, height, qsizetype(width) * 4};
      page.selection = {selection.left, selection.top, selection.width, selection.height};
      page.columnBound = columnBound;
      page.rowBound = int16_t(rowBound);
      page.mode = mode == art::Mode::Mono ? page::CharMode::Monochrome : page::CharMode::Color;
      std::vector<page::CellWriter::Look> looks;
      sampling::CellRows(page).Each([&](const page::CellWriter::Look* cells, size_t count) {
        looks.insert(looks.end(), cells, cells + count);
        return false;
      });
      art::Job job = jobOf(picture, 1, 1, selection, art::Choices{}, mode);
      job.grid = {columnBound, rowBound};
      const std::vector<art::Cell> cells = art::CellsOf(job, picture.Picture());
      QCOMPARE(cells.size(), looks.size());
      for (size_t k = 0; k < cells.size(); ++k) {
        const page::CellWriter::Look& look = looks[k];
        const art::Cell& cell = cells[k];
        QCOMPARE(cell.glyph, mode == art::Mode::Text ? art::Cell::kWholeText : char32_t(look.glyph));
        if (mode != art::Mode::Mono) QVERIFY(cell.ink == (art::Rgb{uint8_t(look.red), uint8_t(look.green), uint8_t(look.blue)}));
        QVERIFY(!cell.hasBackground);
      }
    }
  }

  void neutralChoices_data() {
    QTest::addColumn<bool>("neutral");
    QTest::addColumn<int>("which");
    const char* names[] = {"none",      "--sample point", "own ramp the page's", "--gamma 1",  "--sample average",
                           "--symbols", "--fill",         "--ramp coverage",     "--levels",   "--brightness",
                           "--contrast", "--gamma 2",     "--invert",            "--background light", "--text-flow"};
    for (int k = 0; k < 15; ++k) QTest::newRow(names[k]) << (k < 4) << k;
  }
  void neutralChoices() {
    QFETCH(bool, neutral);
    QFETCH(int, which);
    art::Choices c;
    switch (which) {
      case 1: c.sample = art::Sample::Point; break;
      case 2: c.ramp = art::Ramp::Own, c.ownRamp = art::kPageRamp; break;
      case 3: c.gamma = 1.0; break;
      case 4: c.sample = art::Sample::Average; break;
      case 5: c.symbols = art::Symbols::Ascii; break;
      case 6: c.fill = true; break;
      case 7: c.ramp = art::Ramp::Coverage; break;
      case 8: c.levelsAuto = true; break;
      case 9: c.brightness = 10; break;
      case 10: c.contrast = -10; break;
      case 11: c.gamma = 2; break;
      case 12: c.invert = true; break;
      case 13: c.background = art::Background::Light; break;
      case 14: c.textFlow = true; break;
      default: break;
    }
    QCOMPARE(c.Neutral(), neutral);
  }

  // Cells made for each symbol set: the glyph it must choose and, where it
  // takes two colours, both exact.
  void symbols() {
    const uint32_t A = 0xFFE0400Au, B = 0xFF102030u;  // a light and a dark colour
    const art::Rgb a = art::RgbOf(A), b = art::RgbOf(B);
    auto one = [](const Made& picture, art::Symbols symbols, art::Mode mode = art::Mode::Color) {
      art::Choices c;
      c.symbols = symbols;
      const art::Job job = jobOf(picture, 1, 1, {0, 0, float(picture.width), float(picture.height)}, c, mode);
      return art::CellsOf(job, picture.Picture()).at(0);
    };
    // Half: the top half's mean on the bottom half's.
    art::Cell cell = one(made(16, 32, [&](int, int y) { return y < 16 ? A : B; }), art::Symbols::Half);
    QCOMPARE(cell.glyph, U'\u2580');
    QVERIFY(cell.ink == a && cell.hasBackground && cell.background == b);
    // Blocks: the split of the quadrants, the lighter side as the ink.
    cell = one(made(16, 32, [&](int x, int y) { return x < 8 && y < 16 ? A : B; }), art::Symbols::Blocks);
    QCOMPARE(cell.glyph, U'\u2598');  // upper left
    QVERIFY(cell.ink == a && cell.background == b);
    cell = one(made(16, 32, [&](int x, int) { return x < 8 ? B : A; }), art::Symbols::Blocks);
    QCOMPARE(cell.glyph, U'\u2590');  // right half
    QVERIFY(cell.ink == a && cell.background == b);
    cell = one(made(16, 32, [&](int, int) { return A; }), art::Symbols::Blocks);
    QVERIFY(cell.glyph == U' ' || cell.glyph == U'\u2588');
    QVERIFY(cell.glyph == U' ' ? cell.background == a : cell.ink == a);
    // Braille: a dot on each light part of the 2 x 4.
    cell = one(made(8, 16, [&](int x, int y) { return (x < 4) == (y < 8) ? A : B; }), art::Symbols::Braille);
    QCOMPARE(cell.glyph, char32_t(0x2800 + (1 | 2 | 32 | 128)));  // dots 1, 2 (left, upper) and 6, 8 (right, lower)
    // Ascii by shape, one ink: a bright bottom row is an underscore, an
    // empty cell a space.
    cell = one(made(8, 16, [&](int, int y) { return y >= 14 ? 0xFFFFFFFFu : 0xFF000000u; }), art::Symbols::Ascii,
               art::Mode::Mono);
    QCOMPARE(cell.glyph, U'_');
    cell = one(made(8, 16, [&](int, int) { return 0xFF000000u; }), art::Symbols::Ascii, art::Mode::Mono);
    QCOMPARE(cell.glyph, U' ');
  }

  // --sample point with a symbol set read in parts: each part its own pixel
  // (the one at its centre), the cell's colour its page point.
  void pointInParts() {
    const Made picture = made(10, 20, noisy);
    art::Choices c;
    c.sample = art::Sample::Point;
    c.symbols = art::Symbols::Half;
    const art::Job job = jobOf(picture, 1, 1, {0, 0, 10, 20}, c);
    const std::vector<art::RowStats> stats = statsOf(job, picture);
    QVERIFY(stats.at(0).inside.at(0));
    QVERIFY(stats[0].colour[0] == art::RgbOf(picture.words[0]));  // the page's point of one cell: the first pixel
    const art::Cell cell = art::CellsOf(job, picture.Picture()).at(0);
    QVERIFY(cell.ink == art::RgbOf(picture.words[5 * 10 + 5]));         // the top half's centre, (5, 5)
    QVERIFY(cell.background == art::RgbOf(picture.words[15 * 10 + 5]));  // the bottom half's, (5, 15)
  }

  // Every printable glyph drawn from its own shape is chosen back (or one of
  // the same shape on the parts), in one ink and in two colours, whose
  // colours come back too.
  // On either ground: in one ink the glyph is drawn dark on white on a
  // light one, and in colour without a background its ink over the
  // ground's white or black.
  void asciiFindsEachGlyph_data() {
    QTest::addColumn<bool>("fill");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("light");
    QTest::newRow("one ink") << false << int(art::Mode::Mono) << false;
    QTest::newRow("one ink, light ground") << false << int(art::Mode::Mono) << true;
    QTest::newRow("colour") << false << int(art::Mode::Color) << false;
    QTest::newRow("colour, light ground") << false << int(art::Mode::Color) << true;
    QTest::newRow("two colours") << true << int(art::Mode::Color) << false;
    QTest::newRow("two colours, light ground") << true << int(art::Mode::Color) << true;
  }
  void asciiFindsEachGlyph() {
    QFETCH(bool, fill);
    QFETCH(int, mode);
    QFETCH(bool, light);
    const bool mono = art::Mode(mode) == art::Mode::Mono;
    const int paper = light ? 255 : 0;
    const art::Rgb ink = fill ? art::Rgb{230, 200, 40} : mono ? art::Rgb{uint8_t(255 - paper), uint8_t(255 - paper), uint8_t(255 - paper)}
                                                             : light ? art::Rgb{40, 30, 90} : art::Rgb{230, 200, 40};
    const art::Rgb back = fill ? art::Rgb{20, 40, 120} : art::Rgb{uint8_t(paper), uint8_t(paper), uint8_t(paper)};
    {
      art::Choices c;
      c.symbols = art::Symbols::Ascii;
      c.fill = fill;
      c.background = light ? art::Background::Light : art::Background::Dark;
      const art::PartGrid parts = art::PartsFor(c);
      const std::vector<art::Shape> shapes = art::AsciiShapes(parts);
      const std::vector<art::Shape> fine = art::AsciiShapes({8, 16});
      for (size_t g = 0; g < shapes.size(); ++g) {
        const art::Shape& shape = fine[g];
        const Made picture = made(8, 16, [&](int x, int y) {
          const double a = shape.ink[size_t(y * 8 + x)] / 255.0;
          auto mix = [&](int f, int b) { return uint32_t(std::lround(f * a + b * (1 - a))); };
          return 0xFF000000u | mix(ink.red, back.red) << 16 | mix(ink.green, back.green) << 8 | mix(ink.blue, back.blue);
        });
        const art::Job job = jobOf(picture, 1, 1, {0, 0, 8, 16}, c, art::Mode(mode));
        const art::Cell cell = art::CellsOf(job, picture.Picture()).at(0);
        QVERIFY(cell.glyph >= 0x20 && cell.glyph <= 0x7E);
        const QString which = QStringLiteral("'%1' as '%2'").arg(QChar(char16_t(shape.code))).arg(QChar(char16_t(cell.glyph)));
        QVERIFY2(shapes[cell.glyph - 0x20].ink == shapes[g].ink, qPrintable(which));
        if (fill && shape.total >= 40) {  // a glyph of little ink tells its colour from few parts
          auto near = [](art::Rgb a, art::Rgb b) {
            return qAbs(a.red - b.red) <= 2 && qAbs(a.green - b.green) <= 2 && qAbs(a.blue - b.blue) <= 2;
          };
          QVERIFY2(near(cell.ink, ink) && near(cell.background, back), qPrintable(which));
        }
      }
    }
  }

  // In colour with any choice the glyph and its colour together show the
  // cell's light: ink x colour over the black background is the mean.
  void colourKeepsTheLight() {
    const Made grey = made(16, 32, [](int, int) { return 0xFF141414u; });  // 20, 20, 20
    art::Choices c;
    c.sample = art::Sample::Average;
    const art::Cell cell = art::CellsOf(jobOf(grey, 1, 1, {0, 0, 16, 32}, c), grey.Picture()).at(0);
    const int ink = art::InkOf(cell.glyph, 0);
    QVERIFY(ink > 0);
    QVERIFY(qAbs(ink * cell.ink.red / 255.0 - 20) <= 1);
  }

  void toneAtNeutralDoesNothing() {
    QVERIFY(art::Tone::Of(art::Choices{}).Identity());
    art::Choices c;
    c.gamma = 1.0;
    c.brightness = 0;
    c.contrast = 0;
    QVERIFY(art::Tone::Of(c, 0, 255).Identity());
    c.invert = true;
    const art::Tone inverted = art::Tone::Of(c);
    QCOMPARE(int(inverted.table[0]), 255);
    QCOMPARE(int(inverted.table[200]), 55);
    c.invert = false;
    c.gamma = 2;
    QCOMPARE(int(art::Tone::Of(c).table[64]), 128);  // 255 * (64 / 255) ^ (1 / 2)
  }

  void levelsAuto() {
    std::array<uint64_t, 256> histogram{};
    for (int v = 0; v < 100; ++v) histogram[size_t(v) + 50] = 1;  // lumas 50..149, one cell each
    const art::Levels levels = art::LevelsOf(histogram);
    QCOMPARE(levels.low, 50);
    QCOMPARE(levels.high, 148);
    // Histograms of few cells, their counts no multiple of a hundred: the
    // smallest luma at or below which at least 1 % (99 %) of the cells lie,
    // counted in whole cells.
    std::mt19937 random(32);
    for (int k = 0; k < 400; ++k) {
      std::array<uint64_t, 256> h{};
      const int values = std::uniform_int_distribution<int>(1, 6)(random);
      for (int v = 0; v < values; ++v)
        h[size_t(std::uniform_int_distribution<int>(0, 255)(random))] += std::uniform_int_distribution<uint64_t>(1, 150)(random);
      uint64_t total = 0;
      for (const uint64_t n : h) total += n;
      const auto smallest = [&](uint64_t share) {
        uint64_t seen = 0;
        for (int v = 0; v < 256; ++v)
          if ((seen += h[size_t(v)]) > 0 && seen * 100 >= total * share) return v;
        return 255;
      };
      const art::Levels got = art::LevelsOf(h);
      QVERIFY2(got.low == smallest(1) && got.high == smallest(99),
               qPrintable(QStringLiteral("seed 32, histogram %1 of %2 cells: %3..%4, not %5..%6")
                              .arg(k).arg(total).arg(got.low).arg(got.high).arg(smallest(1)).arg(smallest(99))));
    }
    const art::Tone tone = art::Tone::Of(art::Choices{}, levels.low, levels.high);
    QCOMPARE(int(tone.table[50]), 0);
    QCOMPARE(int(tone.table[148]), 255);
    // Through the stream: nothing goes out before the last row; the grid's
    // darkest and lightest cells are then stretched to black and white.
    const Made ramp = made(100, 10, [](int x, int) { return 0xFF000000u | uint32_t(60 + x) * 0x010101u; });
    art::Choices c;
    c.levelsAuto = true;
    c.symbols = art::Symbols::Half;
    art::Job job = jobOf(ramp, 100, 5, {0, 0, 100, 10}, c);
    std::vector<art::Cell> cells;
    art::CellStream stream(job, [&](int, const art::Cell* row, size_t count) {
      cells.insert(cells.end(), row, row + count);
      return false;
    });
    for (int y = 0; y < 10; ++y) stream.Add(y, ramp.words.data() + y * 100);
    QVERIFY(cells.empty());
    stream.Finish();
    QCOMPARE(cells.size(), size_t(500));
    QCOMPARE(int(cells[0].ink.red), 0);
    QCOMPARE(int(cells[99].ink.red), 255);
  }

  // A cell row goes out as soon as its pixel rows are in.
  void rowsGoOutAsTheyComplete() {
    const Made picture = made(30, 40, noisy);
    const art::Job job = jobOf(picture, 3, 4, {0, 0, 30, 40}, averaged());
    std::vector<int> out;
    art::CellStream stream(job, [&](int row, const art::Cell*, size_t) {
      out.push_back(row);
      return false;
    });
    for (int y = 0; y < 40; ++y) {
      stream.Add(y, picture.words.data() + y * 30);
      QCOMPARE(int(out.size()), (y + 1) / 10);
    }
    stream.Finish();
    QCOMPARE(out, (std::vector<int>{0, 1, 2, 3}));

    // A selection reaching above the picture: its first cell row reads no
    // pixel row and goes out before any row comes; the others as theirs complete.
    const art::Job above = jobOf(picture, 3, 3, {0, -20, 30, 60}, averaged());
    out.clear();
    art::CellStream early(above, [&](int row, const art::Cell*, size_t) {
      out.push_back(row);
      return false;
    });
    QCOMPARE(out, std::vector<int>{0});
    for (int y = 0; y < 40; ++y) early.Add(y, picture.words.data() + y * 30);
    early.Finish();
    QCOMPARE(out, (std::vector<int>{0, 1, 2}));
  }

  // The preview's summed-area table gives the stream's cells, every choice
  // that reads the cells' areas, the points where a cell holds no pixel centre.
  void tableGivesTheStreamsCells_data() {
    QTest::addColumn<int>("symbols");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<bool>("levels");
    QTest::addColumn<int>("columns");
    QTest::newRow("average") << int(art::Symbols::Ramp) << false << false << 23;
    QTest::newRow("ascii --fill") << int(art::Symbols::Ascii) << true << false << 23;
    QTest::newRow("ascii, levels auto") << int(art::Symbols::Ascii) << false << true << 23;
    QTest::newRow("blocks") << int(art::Symbols::Blocks) << false << false << 23;
    QTest::newRow("half, more cells than pixels") << int(art::Symbols::Half) << false << false << 150;
    QTest::newRow("braille") << int(art::Symbols::Braille) << false << false << 23;
  }
  void tableGivesTheStreamsCells() {
    QFETCH(int, symbols);
    QFETCH(bool, fill);
    QFETCH(bool, levels);
    QFETCH(int, columns);
    const Made picture = made(97, 61, noisy);
    art::Choices c = averaged();
    c.symbols = art::Symbols(symbols);
    c.fill = fill;
    c.levelsAuto = levels;
    const art::Job job = jobOf(picture, columns, 9, {4.5f, 3, 88, 55.5f}, c);
    art::SummedArea table;
    QVERIFY(table.Build(picture.Picture()));
    const std::vector<art::Cell> fromTable = art::CellsOf(job, table, picture.Picture());
    QCOMPARE(fromTable.size(), size_t(columns * 9));
    QVERIFY(fromTable == art::CellsOf(job, picture.Picture()));
    // In pieces of rows, the last ones first: the same cells.
    const auto backwards = [](int pieces, const std::function<void(int)>& each) {
      for (int k = pieces - 1; k >= 0; --k) each(k);
    };
    QVERIFY(fromTable == art::CellsOf(job, table, picture.Picture(), 4, backwards));
  }

  // A picture of greys gives grey cells, ink and background, whatever the
  // choices: every channel is worked out alike, so a constant or a step
  // wrong in one channel shows as a tint. Jobs drawn with a printed seed.
  void greysStayGrey() {
    const uint32_t seed = 3301;
    std::mt19937 random(seed);
    auto whole = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
    for (int k = 0; k < 300; ++k) {
      const int flat = whole(0, 255), spread = whole(0, 3);  // one grey, or greys of every level
      const Made picture = made(whole(1, 40), whole(1, 40), [&](int x, int y) {
        const uint32_t g = spread ? noisy(x, y) & 0xFF : uint32_t(flat);
        return 0xFF000000u | g << 16 | g << 8 | g;
      });
      const art::Choices c = drawnChoices(random, U" -+#");
      const art::Mode mode = art::Mode(whole(0, 2));
      art::Job job = jobOf(picture, whole(1, 30), whole(1, 20),
                           {float(whole(-3, picture.width)), float(whole(-3, picture.height)),
                            float(whole(1, 2 * picture.width)), float(whole(1, 2 * picture.height))},
                           c, mode);
      const std::vector<art::Cell> cells = art::CellsOf(job, picture.Picture());
      for (size_t i = 0; i < cells.size(); ++i) {
        const art::Cell& cell = cells[i];
        const auto grey = [](const art::Rgb& v) { return v.red == v.green && v.green == v.blue; };
        QVERIFY2(grey(cell.ink) && (!cell.hasBackground || grey(cell.background)),
                 qPrintable(QStringLiteral("seed %1, job %2 (mode %3, symbols %4, fill %5, background %6), cell %7: "
                                           "ink %8 %9 %10, background %11 %12 %13")
                                .arg(seed).arg(k).arg(int(mode)).arg(int(c.symbols)).arg(c.fill).arg(int(c.background)).arg(i)
                                .arg(cell.ink.red).arg(cell.ink.green).arg(cell.ink.blue)
                                .arg(cell.background.red).arg(cell.background.green).arg(cell.background.blue)));
      }
    }
  }

  // Jobs drawn at random (a fixed seed): selections partly outside the
  // picture or under a pixel, grids of fractional width, more cells than
  // pixels, every choice; each gives its grid's cells, the same from the
  // table as from the stream.
  void randomJobsAgree() {
    std::mt19937 random(30);
    auto whole = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
    auto real = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    for (int k = 0; k < 300; ++k) {
      const Made picture = made(whole(1, 40), whole(1, 40), noisy);
      const art::Choices c = drawnChoices(random, U"ab");
      const art::Selection selection{float(real(-4, picture.width)), float(real(-4, picture.height)),
                                     float(real(0, 2 * picture.width)), float(real(0, 2 * picture.height))};
      art::Job job = jobOf(picture, 1, 1, selection, c, art::Mode(whole(0, 2)));
      job.grid = {whole(0, 4) ? double(whole(0, 50)) : real(0, 50), whole(0, 40)};
      job.text = art::TextOf(whole(0, 1) ? U"a\u304B\u0301" : U"@");
      art::SummedArea table;
      QVERIFY(table.Build(picture.Picture()));
      const std::vector<art::Cell> cells = art::CellsOf(job, picture.Picture());
      QCOMPARE(cells.size(), size_t(job.grid.Columns()) * size_t(job.grid.Rows()));
      QVERIFY2(art::CellsOf(job, table, picture.Picture()) == cells, qPrintable(QString::number(k)));
      // In pieces, as the preview works them on two threads: each piece's
      // rows whatever order the pieces run in (here the last first).
      const int pieces = whole(2, 16);
      const auto backwards = [](int n, const std::function<void(int)>& each) {
        for (int piece = n - 1; piece >= 0; --piece) each(piece);
      };
      QVERIFY2(art::CellsOf(job, table, picture.Picture(), pieces, backwards) == cells,
               qPrintable(QStringLiteral("%1, in %2 pieces").arg(k).arg(pieces)));
    }
  }

  // A picture's stored rows in each of the eight EXIF turns (upside down,
  // across, mirrored), only the rows and columns of the stored span, give
  // the cells of the upright picture, for every choice.
  void turnedRowsAgree() {
    std::mt19937 random(31);
    auto whole = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
    for (int k = 0; k < 160; ++k) {
      const art::Turn turn{bool(k & 1), bool(k & 2), bool(k & 4)};
      const Made upright = made(whole(1, 37), whole(1, 29), noisy);
      const int w = upright.width, h = upright.height;
      // The stored picture: upright (x, y) at (x', y') of the turn.
      Made stored;
      stored.width = turn.swapped ? h : w;
      stored.height = turn.swapped ? w : h;
      stored.words.resize(upright.words.size());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int sx = turn.swapped ? (turn.reverseX ? h - 1 - y : y) : (turn.reverseX ? w - 1 - x : x);
          const int sy = turn.swapped ? (turn.reverseY ? w - 1 - x : x) : (turn.reverseY ? h - 1 - y : y);
          stored.words[size_t(sy) * size_t(stored.width) + size_t(sx)] = upright.words[size_t(y) * size_t(w) + size_t(x)];
        }
      art::Choices c;
      c.sample = art::Sample(whole(0, 2));
      c.symbols = art::Symbols(whole(0, 4));
      c.fill = whole(0, 1);
      c.levelsAuto = whole(0, 1);
      c.invert = whole(0, 1);
      const art::Selection selection{float(whole(-3, w)) / 2, float(whole(-3, h)) / 2, float(whole(1, 2 * w)),
                                     float(whole(1, 2 * h))};
      art::Job job = jobOf(upright, whole(1, 30), whole(1, 20), selection, c, art::Mode(whole(0, 1)));
      std::vector<art::Cell> cells;
      art::CellStream stream(job, [&](int, const art::Cell* row, size_t n) {
        cells.insert(cells.end(), row, row + n);
        return false;
      }, turn);
      const art::CellStream::Span span = stream.StoredSpan();
      std::vector<uint32_t> row(size_t(stored.width), 0);
      for (int y = std::max(0, span.firstRow); y <= std::min(stored.height - 1, span.lastRow); ++y) {
        // Only the span's columns are there; the rest of the row is left black.
        for (int x = std::max(0, span.firstColumn); x <= std::min(stored.width - 1, span.lastColumn); ++x)
          row[size_t(x)] = stored.words[size_t(y) * size_t(stored.width) + size_t(x)];
        stream.Add(y, row.data());
      }
      stream.Finish();
      QVERIFY2(cells == art::CellsOf(job, upright.Picture()), qPrintable(QStringLiteral("job %1").arg(k)));
    }
  }

  // The shapes the art layer chooses among are the face's glyphs as the
  // generator measures them from the font files today, every part of every
  // glyph: face data edited by hand, or left behind by a change to the way
  // they are measured, fails here.
  void shapesAreTheFacesMeasure() {
    QString why;
    const auto sections = measuredFace(&why);
    if (sections.empty()) QSKIP(qPrintable(QStringLiteral("the face's generator cannot run here: ") + why));
    QCOMPARE(sections.size(), size_t(3));
    const art::PartGrid full{8, 16};
    const std::vector<art::Shape> ascii = art::AsciiShapes(full), blocks = art::BlockShapes(full);
    std::vector<art::Shape> dots;
    for (int n = 0; n < 8; ++n) dots.push_back(art::BrailleShape(1 << n, full));
    const std::vector<art::Shape>* ours[] = {&ascii, &blocks, &dots};
    for (size_t k = 0; k < 3; ++k) {
      QCOMPARE(ours[k]->size(), sections[k].size());
      for (size_t g = 0; g < sections[k].size(); ++g) {
        const Measured& m = sections[k][g];
        const art::Shape& s = (*ours[k])[g];
        if (k < 2) QCOMPARE(uint32_t(s.code), uint32_t(m.code));
        for (size_t p = 0; p < m.ink.size(); ++p)
          QVERIFY2(s.ink[p] == m.ink[p], qPrintable(QStringLiteral("U+%1, part %2 (row %3, column %4): %5, measured %6")
                                                        .arg(uint32_t(m.code), 4, 16, QChar(u'0'))
                                                        .arg(p).arg(p / 8).arg(p % 8).arg(s.ink[p]).arg(m.ink[p])));
      }
    }
  }

  // The columns a custom text's character takes in the art: two at the first
  // and last code points of each wide range, one just outside them (none
  // for a combining mark), and none for the combining marks' ranges at
  // their edges, one just outside (two where a wide range begins).
  void columnsAtTheRangesEdges() {
    std::vector<wide_ranges::Edge> edges = wide_ranges::Edges();
    const struct {
      char32_t first, last;
      int before, after;
    } marks[] = {{0x0300, 0x036F, 1, 1}, {0x1AB0, 0x1AFF, 1, 1}, {0x1DC0, 0x1DFF, 1, 1}, {0x20D0, 0x20FF, 1, 1},
                 {0xFE20, 0xFE2F, 1, 2}, {0x200B, 0x200B, 1, 1}, {0x3099, 0x309A, 2, 2}};
    for (const auto& m : marks)
      for (const wide_ranges::Edge e : {wide_ranges::Edge{m.first - 1, m.before}, {m.first, 0}, {m.last, 0}, {m.last + 1, m.after}})
        edges.push_back(e);
    for (const wide_ranges::Edge& e : edges)
      QVERIFY2(art::ColumnsOf(e.code) == e.columns,
               qPrintable(QStringLiteral("U+%1: %2, expected %3").arg(uint(e.code), 4, 16, QChar(u'0')).arg(art::ColumnsOf(e.code)).arg(e.columns)));
  }

  // A table built again on a picture of no pixels holds nothing, and gives
  // no cells, whatever it held before.
  void tableOfNoPictureHoldsNothing() {
    const Made picture = made(20, 10, noisy);
    art::SummedArea table;
    QVERIFY(table.Build(picture.Picture()));
    QVERIFY(table.Built());
    const art::Job job = jobOf(picture, 4, 2, {0, 0, 20, 10}, averaged());
    QCOMPARE(art::CellsOf(job, table, picture.Picture()).size(), size_t(8));
    const Made none = made(0, 0, noisy);
    QVERIFY(!table.Build(none.Picture()));
    QVERIFY(!table.Built());
    QVERIFY(art::CellsOf(job, table, picture.Picture()).empty());
  }

  // A cell wholly outside the picture is white, as the page's point outside
  // is: drawn by shape with two colours, its colours are white exactly, in
  // every symbol set that reads parts.
  void cellsOutsideThePictureAreWhite() {
    const Made picture = made(20, 10, noisy);
    for (const art::Symbols symbols : {art::Symbols::Ascii, art::Symbols::Blocks, art::Symbols::Half, art::Symbols::Braille}) {
      art::Choices c;
      c.symbols = symbols;
      c.fill = true;
      // Four columns over twice the picture's width: the right two lie beyond it.
      const art::Job job = jobOf(picture, 4, 2, {0, 0, 40, 10}, c);
      const std::vector<art::Cell> cells = art::CellsOf(job, picture.Picture());
      QCOMPARE(cells.size(), size_t(8));
      for (const size_t k : {size_t(3), size_t(7)}) {
        const art::Cell& cell = cells[k];
        const art::Rgb white{255, 255, 255};
        QVERIFY2(cell.ink == white && (!cell.hasBackground || cell.background == white),
                 qPrintable(QStringLiteral("symbols %1, cell %2: ink %3 %4 %5").arg(int(symbols)).arg(k)
                                .arg(cell.ink.red).arg(cell.ink.green).arg(cell.ink.blue)));
      }
    }
  }

  // Every light a ramp is asked for: each sum of the channels, each grey,
  // colours whose luma lies on the half its rounding turns on and colours at
  // random, on either ground; the glyph each ramp gives in one ink (which
  // never takes a denser glyph to carry the light). The page's nine split
  // the sum of the channels (the darkness, 765 less it, on a light ground)
  // in steps of 86; an own ramp of n splits the luma (or 255 less it) in n
  // equal bands of 256.
  //
  // In colour with no background of its own the glyph must also carry the
  // cell's light: it is the ramp's glyph, or the first after it whose ink
  // reaches the cell's brightest channel (its darkest's darkness on a light
  // ground), or the densest; so the lights include each glyph's own ink
  // and the values either side of it.
  void rampsOverEveryLight_data() {
    QTest::addColumn<QString>("ramp");  // empty: the page's nine
    QTest::addColumn<bool>("light");
    QTest::addColumn<bool>("inColour");
    for (const bool colour : {false, true})
      for (const bool light : {false, true}) {
        const QString how = QString(colour ? QStringLiteral(", colour") : QStringLiteral(", one ink")) +
                            (light ? QStringLiteral(", light ground") : QString());
        QTest::newRow(qPrintable(QStringLiteral("the page's") + how)) << QString() << light << colour;
        for (const char* own : {"-#", ".o@", "0123456789", " .:-=+*#%@abcdef"})
          QTest::newRow(qPrintable(QStringLiteral("own of %1").arg(std::strlen(own)) + how))
              << QString::fromLatin1(own) << light << colour;
      }
  }
  void rampsOverEveryLight() {
    QFETCH(QString, ramp);
    QFETCH(bool, light);
    QFETCH(bool, inColour);
    const std::u32string glyphs = ramp.isEmpty() ? std::u32string(art::kPageRamp) : ramp.toStdU32String();
    std::vector<art::Rgb> colours;
    for (const char32_t g : glyphs)
      for (const int v : {art::InkOf(g, 64) - 1, art::InkOf(g, 64), art::InkOf(g, 64) + 1}) {
        const uint8_t b = uint8_t(std::clamp(v, 0, 255)), d = uint8_t(255 - b);
        for (const art::Rgb c : {art::Rgb{b, 0, 0}, art::Rgb{0, b, 0}, art::Rgb{b, b, b}, art::Rgb{d, 255, 255},
                                 art::Rgb{255, 255, d}, art::Rgb{b, uint8_t(b / 2), 0}})
          colours.push_back(c);
      }
    for (int sum = 0; sum <= 765; ++sum)
      colours.push_back({uint8_t(std::min(sum, 255)), uint8_t(std::clamp(sum - 255, 0, 255)), uint8_t(std::max(0, sum - 510))});
    for (int v = 0; v < 256; ++v) colours.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
    std::mt19937 random(33);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int halves = 0; halves < 300;) {
      const art::Rgb c{uint8_t(byte(random)), uint8_t(byte(random)), uint8_t(byte(random))};
      if ((299 * c.red + 587 * c.green + 114 * c.blue) % 1000 == 500) colours.push_back(c), ++halves;
      else if (colours.size() < 3000) colours.push_back(c);
    }
    const Made picture = made(int(colours.size()), 1, [&](int x, int) { return art::WordOf(colours[size_t(x)]); });
    art::Choices c;
    c.sample = art::Sample::Average;  // a cell a pixel: its colour exactly
    c.background = light ? art::Background::Light : art::Background::Dark;
    if (!ramp.isEmpty()) c.ramp = art::Ramp::Own, c.ownRamp = ramp.toStdU32String();
    const art::Job job = jobOf(picture, picture.width, 1, {0, 0, float(picture.width), 1}, c,
                               inColour ? art::Mode::Color : art::Mode::Mono);
    const std::vector<art::Cell> cells = art::CellsOf(job, picture.Picture());
    QCOMPARE(cells.size(), colours.size());
    for (size_t k = 0; k < colours.size(); ++k) {
      const art::Rgb colour = colours[k];
      size_t chosen;
      if (ramp.isEmpty()) {
        const int sum = colour.red + colour.green + colour.blue;
        chosen = size_t(std::floor((light ? 765 - sum : sum) / 86.0));
      } else {
        const int luma = int(std::floor((299 * colour.red + 587 * colour.green + 114 * colour.blue) / 1000.0 + 0.5));
        const int n = int(ramp.size());
        chosen = size_t(std::min(n - 1, int(std::floor((light ? 255 - luma : luma) * n / 256.0))));
      }
      if (inColour) {
        const int most = light ? 255 - std::min({colour.red, colour.green, colour.blue})
                               : std::max({colour.red, colour.green, colour.blue});
        size_t densest = chosen, k = chosen;
        while (k < glyphs.size() && art::InkOf(glyphs[k], 64) < most) {
          if (art::InkOf(glyphs[k], 64) > art::InkOf(glyphs[densest], 64)) densest = k;
          ++k;
        }
        chosen = k < glyphs.size() ? k : densest;
      }
      const char32_t expected = glyphs[chosen];
      QVERIFY2(cells[k].glyph == expected,
               qPrintable(QStringLiteral("seed 33, colour %1 %2 %3: '%4', not '%5'")
                              .arg(colour.red).arg(colour.green).arg(colour.blue)
                              .arg(QChar(char16_t(cells[k].glyph))).arg(QChar(char16_t(expected)))));
    }
  }

  // --sample point read in parts, each part's pixel the one its centre lies
  // on (the nearest inside at the picture's edge), on selections and grids
  // drawn at random whose parts' centres fall anywhere within a pixel.
  void pointPartsAnywhereInAPixel() {
    std::mt19937 random(34);
    auto whole = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
    auto real = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    for (int k = 0; k < 200; ++k) {
      const Made picture = made(whole(1, 30), whole(1, 30), noisy);
      art::Choices c;
      c.sample = art::Sample::Point;
      c.symbols = art::Symbols(whole(1, 4));
      c.fill = whole(0, 1);
      const art::Selection sel{float(real(-2, picture.width)), float(real(-2, picture.height)),
                               float(real(0.5, 1.5 * picture.width)), float(real(0.5, 1.5 * picture.height))};
      const int columns = whole(1, 9), rows = whole(1, 9);
      const art::Job job = jobOf(picture, columns, rows, sel, c);
      const art::PartGrid parts = art::PartsFor(c);
      const std::vector<art::RowStats> stats = statsOf(job, picture);
      QCOMPARE(int(stats.size()), rows);
      const auto pixel = [](double start, double size, int q, int count, int pixels) {
        return std::clamp(int(std::floor(start + (q + 0.5) * size / count)), 0, pixels - 1);
      };
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
          for (int t = 0; t < parts.down; ++t)
            for (int s = 0; s < parts.across; ++s) {
              const int x = pixel(sel.left, sel.width, j * parts.across + s, columns * parts.across, picture.width);
              const int y = pixel(sel.top, sel.height, i * parts.down + t, rows * parts.down, picture.height);
              const art::Rgb got = stats[size_t(i)].part[size_t(j * parts.Count() + t * parts.across + s)];
              QVERIFY2(got == art::RgbOf(picture.words[size_t(y * picture.width + x)]),
                       qPrintable(QStringLiteral("seed 34, job %1: cell %2,%3 part %4,%5 is not pixel %6,%7")
                                      .arg(k).arg(j).arg(i).arg(s).arg(t).arg(x).arg(y)));
            }
    }
  }

  // A flowing text: one character a cell, on from row to row; a wide
  // character takes two cells, and one that would cross the row's end starts
  // the next row, its last cell blank.
  void textFlow() {
    const Made picture = made(50, 20, noisy);
    art::Choices c;
    c.textFlow = true;
    art::Job job = jobOf(picture, 5, 2, {0, 0, 50, 20}, c, art::Mode::Text);
    job.text = art::TextOf(U"a\u304B");
    const std::vector<art::Cell> cells = art::CellsOf(job, picture.Picture());
    const char32_t covered = art::Cell::kCovered, ka = U'\u304B';
    const std::vector<char32_t> expected = {U'a', ka, covered, U'a', U' ', ka, covered, U'a', ka, covered};
    QCOMPARE(cells.size(), expected.size());
    for (size_t k = 0; k < cells.size(); ++k) QCOMPARE(cells[k].glyph, expected[k]);
    QVERIFY(cells[1].ink == cells[2].ink);  // the wide character's colour is its first cell's
  }
};

QTEST_APPLESS_MAIN(TestArt)
#include "test_art.moc"
