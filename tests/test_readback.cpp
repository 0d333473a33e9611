// Every format read back whole and held against a model of what it must
// hold, written here from the cells alone: the header with every attribute,
// each row's runs and their colours, the SVG's positions, the footer. The
// pictures are generated with a printed seed to vary in one channel at a
// time (red, green or blue alone), in long runs of one colour, in runs broken
// by a single pixel one step away, in runs longer than the formats' longest;
// the custom texts and the pictures' names hold wide and combining characters
// and HTML and XML metacharacters.
#include "tests/watchdog.h"
#include "tests/xterm_palette.h"
#include "core/cells/job.h"
#include "core/decode/picture.h"
#include "core/formats/format.h"
#include "core/formats/painter.h"

#include <QImage>
#include <QXmlStreamReader>
#include <QtTest>
#include <array>
#include <cmath>
#include <random>

using formats::Kind;
using page::CharMode;

namespace {

constexpr uint32_t kSeed = 3201;  // the pictures' and the cases' draws

// ---- The pictures ------------------------------------------------------------

enum class Pattern { LongRuns, BrokenRuns, Uniform, EveryPixel };
const char* const kPatternNames[] = {"long runs", "runs broken by one pixel", "one colour", "every pixel its own"};
const char* const kChannelNames[] = {"red", "green", "blue"};

// A picture whose pixels differ in one channel alone (0 red, 1 green, 2
// blue), the other two the same everywhere.
QImage oneChannel(int channel, Pattern pattern, int width, int height, std::mt19937& draw) {
  const int rest = int(draw() % 256);
  QImage image(width, height, QImage::Format_RGB32);
  const auto put = [&](int x, int y, int v) {
    int c[3] = {rest, rest, rest};
    c[channel] = std::clamp(v, 0, 255);
    image.setPixel(x, y, qRgb(c[0], c[1], c[2]));
  };
  const int uniform = int(draw() % 256);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width;) {
      const int run = pattern == Pattern::EveryPixel ? 1 : pattern == Pattern::Uniform ? width : 8 + int(draw() % 33);
      const int v = pattern == Pattern::Uniform ? uniform : int(draw() % 256);
      const int end = std::min(width, x + run);
      for (int k = x; k < end; ++k) put(k, y, v);
      // The smallest step that breaks a run: one pixel one level away.
      if (pattern == Pattern::BrokenRuns && end - x >= 3) put(x + (end - x) / 2, y, v < 255 ? v + 1 : v - 1);
      x = end;
    }
  }
  return image;
}

// ---- The model ----------------------------------------------------------------

struct Cell {
  int r, g, b;
  char glyph;
  bool operator==(const Cell& o) const { return r == o.r && g == o.g && b == o.b; }
};
using Cells = std::vector<std::vector<Cell>>;

// The cells of a grid as large as the picture: cell (i, j) samples the pixel
// at floor(j / (W - 1) * (W - 1)) (the first one when there is one column),
// its glyph the ramp's entry at the sum of its channels over 86.
Cells cellsOf(const QImage& image) {
  const auto sampled = [](int k, int n) {
    return n == 1 ? 0 : int(std::floor(double(k) / double(n - 1) * double(float(n - 1))));
  };
  Cells cells;
  for (int i = 0; i < image.height(); ++i) {
    std::vector<Cell> row;
    for (int j = 0; j < image.width(); ++j) {
      const QRgb p = image.pixel(sampled(j, image.width()), sampled(i, image.height()));
      const int sum = qRed(p) + qGreen(p) + qBlue(p);
      row.push_back({qRed(p), qGreen(p), qBlue(p), " .:|/0$#@"[sum / 86]});
    }
    cells.push_back(row);
  }
  return cells;
}

std::string escaped(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

std::string hex(const Cell& c, bool upper) {
  char text[8];
  std::snprintf(text, sizeof text, upper ? "%02X%02X%02X" : "%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// The palette's nearest colour among [first, last]; -1 when two are as near
// (the pictures avoid such colours).
int nearest(const Cell& c, int first, int last) { return xterm::NearestOf(c.r, c.g, c.b, first, last).index; }

struct Variant {
  const char* name;
  Kind kind;
  formats::Colors colors;
};
const Variant kVariants[] = {
    {"page", Kind::Page, formats::Colors::Full},
    {"web", Kind::Web, formats::Colors::Full},
    {"ansi full", Kind::Ansi, formats::Colors::Full},
    {"ansi 256", Kind::Ansi, formats::Colors::Palette256},
    {"ansi 16", Kind::Ansi, formats::Colors::Basic16},
    {"ansi none", Kind::Ansi, formats::Colors::None},
    {"text", Kind::Text, formats::Colors::Full},
    {"svg", Kind::Svg, formats::Colors::Full},
    {"png", Kind::Png, formats::Colors::Full},
};

// Custom texts, with the columns a fixed-width face gives each.
struct Text {
  const char* utf8;
  int columns;
};
const Text kTexts[] = {{"@", 1},         {"<&>\"'", 5}, {"漢", 2}, {"e\u0301", 1},
                       {"か<も&", 6}, {"ab", 2}};
const char* const kTitles[] = {"a <b> & \"c\".png", "漢字e\u0301 'x'.png", "plain.png", "&amp;.png"};

struct Drawn {
  QImage picture;
  CharMode mode;
  Text text;
  QString title;
  QString what;  // how to draw it again
};

// Case k of the table: its picture, mode, text and name, from the seed.
Drawn drawn(int k) {
  std::mt19937 draw(kSeed + uint32_t(k));
  const int channel = k % 3;
  const Pattern pattern = Pattern(k / 3 % 4);
  const CharMode mode = CharMode(k / 12 % 3);
  // Widths past the formats' longest run (8) and a row's few vector lanes, heights odd and even.
  const int width = pattern == Pattern::Uniform ? 17 + int(draw() % 30) : 1 + int(draw() % 60);
  const int height = 1 + int(draw() % 5);
  Drawn d;
  d.picture = oneChannel(channel, pattern, width, height, draw);
  // No colour as near to two of the palette's: the model names the nearest.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int step = 0; step < 256; ++step) {
        const QRgb p = d.picture.pixel(x, y);
        const Cell c{qRed(p), qGreen(p), qBlue(p), 0};
        if (nearest(c, 16, 255) >= 0 && nearest(c, 0, 15) >= 0) break;
        int v[3] = {c.r, c.g, c.b};
        v[channel] = (v[channel] + 1) % 256;
        d.picture.setPixel(x, y, qRgb(v[0], v[1], v[2]));
      }
  d.mode = mode;
  d.text = kTexts[draw() % std::size(kTexts)];
  d.title = QString::fromUtf8(kTitles[draw() % std::size(kTitles)]);
  d.what = QStringLiteral("seed %1 + %2: %3, %4, %5 x %6, %7, text \"%8\"")
               .arg(kSeed)
               .arg(k)
               .arg(QLatin1String(kChannelNames[channel]), QLatin1String(kPatternNames[int(pattern)]))
               .arg(width)
               .arg(height)
               .arg(mode == CharMode::Monochrome ? "mono" : mode == CharMode::Color ? "colour" : "custom text")
               .arg(QString::fromUtf8(d.text.utf8));
  return d;
}
constexpr int kDrawn = 36;  // every channel, pattern and mode

// What each format must hold for the cells.
std::string expectedPage(const Cells& cells, CharMode mode, const std::string& text) {
  std::string out = "<HTML>\n<BODY BGCOLOR=black TEXT=white>\n<FONT SIZE=1><PRE>";
  for (const auto& row : cells) {
    for (const Cell& c : row) {
      if (mode == CharMode::Monochrome) out += c.glyph;
      else out += "<FONT COLOR=\"#" + hex(c, true) + "\">" + (mode == CharMode::Color ? std::string(1, c.glyph) : text) + "</FONT>";
    }
    out += '\n';
  }
  return out + "</PRE></FONT>\n</BODY>\n</HTML>\n";
}

const char kFamilies[] = "Noto Sans Mono CJK JP\",\"Noto Sans Mono CJK SC\",\"Source Han Mono\",\"Sarasa Mono J\",\"MS Gothic\",\"Osaka-Mono";

std::string expectedWeb(const Cells& cells, CharMode mode, const std::string& text, int columns, const std::string& title) {
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + escaped(title) +
                    "</title>\n<style>\nbody{margin:0;background:#000;color:#fff}\n"
                    "div{display:inline-block;white-space:pre;margin:0;padding:8px;font-family:\"" +
                    kFamilies + "\",monospace;font-size:12px;line-height:" + std::to_string(2 * columns) +
                    "ch;font-kerning:none;font-variant-ligatures:none}\n</style>\n</head>\n<body><div>";
  for (const auto& row : cells) {
    for (size_t j = 0; j < row.size();) {
      if (mode == CharMode::Monochrome) {
        out += escaped(std::string(1, row[j++].glyph));
        continue;
      }
      out += "<span style=\"color:#" + hex(row[j], false) + "\">";
      const Cell first = row[j];
      for (; j < row.size() && row[j] == first; ++j)
        out += escaped(mode == CharMode::Color ? std::string(1, row[j].glyph) : text);
      out += "</span>";
    }
    out += '\n';
  }
  return out + "</div>\n</body>\n</html>\n";
}

std::string expectedAnsi(const Cells& cells, CharMode mode, const std::string& text, formats::Colors colors) {
  std::string out;
  if (mode == CharMode::Monochrome) colors = formats::Colors::None;
  for (const auto& row : cells) {
    std::string previous;
    for (const Cell& c : row) {
      std::string escape;
      if (colors == formats::Colors::Full)
        escape = "\x1b[38;2;" + std::to_string(c.r) + ';' + std::to_string(c.g) + ';' + std::to_string(c.b) + 'm';
      else if (colors == formats::Colors::Palette256)
        escape = "\x1b[38;5;" + std::to_string(nearest(c, 16, 255)) + 'm';
      else if (colors == formats::Colors::Basic16) {
        const int n = nearest(c, 0, 15);
        escape = "\x1b[" + std::to_string(n < 8 ? 30 + n : 90 + n - 8) + 'm';
      }
      if (escape != previous) out += escape;
      previous = escape;
      out += mode == CharMode::ColorAnyChar ? text : std::string(1, c.glyph);
    }
    if (colors != formats::Colors::None) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

std::string expectedText(const Cells& cells, CharMode mode, const std::string& text) {
  std::string out;
  for (const auto& row : cells) {
    for (const Cell& c : row) out += mode == CharMode::ColorAnyChar ? text : std::string(1, c.glyph);
    out += '\n';
  }
  return out;
}

// The SVG's geometry for a cell of `columns` columns at 12 pixels: a column
// 6 wide, a row twice as tall as its cell is wide; the face's ascent and
// descent (1.16 and 0.288 em: 14 and 3 whole pixels) centred in the row give
// the baseline, and the room above the first row and below the last is what
// they reach beyond the rows, in whole pixels.
struct SvgGeometry {
  double cellWidth, rowHeight, baseline, above, below;
};
SvgGeometry svgGeometry(int columns) {
  const double cellWidth = 6.0 * columns, rowHeight = 2 * cellWidth, baseline = (rowHeight - 17) / 2 + 14;
  return {cellWidth, rowHeight, baseline, std::max(0.0, std::ceil(13.92 - baseline)),
          std::max(0.0, std::ceil(baseline + 3.456 - rowHeight))};
}

std::string number(double v) {
  QString s = QString::number(v, 'f', 3);
  while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.'))) s.chop(1);
  return s.toStdString();
}

// A tspan of the SVG as the model has it: where it starts, its fill (none in
// monochrome), its text.
struct Span {
  double x;
  QString fill, text;
  bool operator==(const Span& o) const { return std::abs(x - o.x) < 1e-9 && fill == o.fill && text == o.text; }
};
struct SvgRow {
  double y;
  std::vector<Span> spans;
  bool operator==(const SvgRow& o) const { return std::abs(y - o.y) < 1e-9 && spans == o.spans; }
};

// Runs of one colour (in monochrome, of any), of at most 8 cells; of one
// cell each for a custom text that is not all ASCII, which may take a face
// of other widths.
std::vector<SvgRow> svgRows(const Cells& cells, CharMode mode, const std::string& text, int columns) {
  const SvgGeometry g = svgGeometry(columns);
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; });
  const size_t longest = mode == CharMode::ColorAnyChar && !ascii ? 1 : 8;
  std::vector<SvgRow> rows;
  for (size_t i = 0; i < cells.size(); ++i) {
    SvgRow row{g.above + double(i) * g.rowHeight + g.baseline, {}};
    const auto& r = cells[i];
    for (size_t j = 0; j < r.size();) {
      Span span{double(j) * g.cellWidth, mode == CharMode::Monochrome ? QString() : "#" + QString::fromStdString(hex(r[j], false)), {}};
      const size_t start = j;
      for (; j < r.size() && j - start < longest && (mode == CharMode::Monochrome || r[j] == r[start]); ++j)
        span.text += mode == CharMode::ColorAnyChar ? QString::fromStdString(text) : QString(QChar(r[j].glyph));
      row.spans.push_back(span);
    }
    rows.push_back(row);
  }
  return rows;
}

std::string expectedSvg(const Cells& cells, CharMode mode, const std::string& text, int columns, const std::string& title) {
  const SvgGeometry g = svgGeometry(columns);
  const std::string w = number(g.cellWidth * double(cells.front().size())),
                    h = number(g.above + g.rowHeight * double(cells.size()) + g.below);
  std::string families = std::string("'") + kFamilies + "',monospace";
  for (char& c : families)
    if (c == '"') c = '\'';
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
                    "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n<title>" + escaped(title) +
                    "</title>\n<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#000\"/>\n<g font-family=\"" +
                    families + "\" font-size=\"12\" fill=\"#fff\" xml:space=\"preserve\" style=\"white-space:pre\">\n";
  for (const SvgRow& row : svgRows(cells, mode, text, columns)) {
    out += "<text y=\"" + number(row.y) + "\">";
    for (const Span& s : row.spans) {
      out += "<tspan x=\"" + number(s.x) + "\"";
      if (!s.fill.isEmpty()) out += " fill=\"" + s.fill.toStdString() + "\"";
      out += ">" + escaped(s.text.toStdString()) + "</tspan>";
    }
    out += "</text>\n";
  }
  return out + "</g>\n</svg>\n";
}

// The SVG as an XML reader finds it: its size and view box, and each row's
// y with each tspan's x, fill and text.
struct ParsedSvg {
  QString width, height, viewBox, error;
  std::vector<SvgRow> rows;
};
ParsedSvg parsedSvg(const QByteArray& bytes) {
  ParsedSvg svg;
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const QXmlStreamAttributes a = xml.attributes();
    if (xml.name() == u"svg") {
      svg.width = a.value(QLatin1String("width")).toString();
      svg.height = a.value(QLatin1String("height")).toString();
      svg.viewBox = a.value(QLatin1String("viewBox")).toString();
    } else if (xml.name() == u"text") {
      svg.rows.push_back({a.value(QLatin1String("y")).toDouble(), {}});
    } else if (xml.name() == u"tspan" && !svg.rows.empty()) {
      const double x = a.value(QLatin1String("x")).toDouble();
      const QString fill = a.value(QLatin1String("fill")).toString();
      svg.rows.back().spans.push_back({x, fill, xml.readElementText()});
    }
  }
  if (xml.hasError()) svg.error = xml.errorString();
  return svg;
}

// The bytes a job writes, with the largest piece handed over at once and
// the cells counted.
struct Written {
  QByteArray bytes;
  size_t largestAppend = 0;
  size_t cells = 0;
};
Written written(const formats::Job& job) {
  Written w;
  const bool failed = formats::Write(
      job,
      [&](const char* data, size_t size) {
        w.bytes.append(data, qsizetype(size));
        w.largestAppend = std::max(w.largestAppend, size);
        return false;
      },
      [&](size_t n) { w.cells += n; });
  if (failed) w.bytes = "<failed>";
  return w;
}

// Where two texts first differ, with a little of each around it.
QString firstDifference(const QByteArray& got, const QByteArray& expected) {
  qsizetype at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  const auto around = [&](const QByteArray& b) { return QString::fromUtf8(b.mid(std::max<qsizetype>(0, at - 40), 100).toPercentEncoding(" <>/=\"#:;.,")); };
  return QStringLiteral("at byte %1 of %2 (expected %3):\n  got      %4\n  expected %5")
      .arg(at).arg(got.size()).arg(expected.size()).arg(around(got), around(expected));
}

}  // namespace

class TestReadback : public QObject {
  Q_OBJECT

 private slots:
  void init() { watchdog = std::make_unique<Watchdog>(QTest::currentTestFunction(), 20); }
  void cleanup() { watchdog.reset(); }
  void formatsHoldTheirModel_data();
  void formatsHoldTheirModel();

 private:
  std::unique_ptr<Watchdog> watchdog;
};

void TestReadback::formatsHoldTheirModel_data() {
  QTest::addColumn<int>("variant");
  QTest::addColumn<int>("which");
  for (size_t v = 0; v < std::size(kVariants); ++v)
    for (int k = 0; k < kDrawn; ++k) QTest::addRow("%s, case %d", kVariants[v].name, k) << int(v) << k;
}

void TestReadback::formatsHoldTheirModel() {
  QFETCH(int, variant);
  QFETCH(int, which);
  const Variant& v = kVariants[variant];
  Drawn d = drawn(which);
  if (v.kind == Kind::Png && d.mode == CharMode::ColorAnyChar) d.text = {"█", 1};  // a cell all its colour
  const QString text = QString::fromUtf8(d.text.utf8);
  const int w = d.picture.width(), h = d.picture.height();
  const auto grid = convert::GridOf(QString::number(w), QString::number(h));
  QVERIFY(grid);
  formats::Job job;
  job.kind = v.kind;
  job.colors = v.colors;
  job.cells = convert::JobOf(*grid, {0, 0, float(w), float(h)}, d.mode, text, decode::PixelsOf(d.picture));
  if (d.mode == CharMode::ColorAnyChar) job.cellText = text;
  job.title = d.title;
  const Written out = written(job);
  const QByteArray& bytes = out.bytes;
  // Every cell counted once; the page's size known beforehand exactly, the
  // others' not; no piece larger than the writer says it holds.
  QCOMPARE(out.cells, size_t(w) * size_t(h));
  QCOMPARE(formats::ExactBytes(job), v.kind == Kind::Page ? double(bytes.size()) : -1.0);
  QVERIFY2(double(out.largestAppend) <= formats::HeldBytes(job),
           qPrintable(QStringLiteral("%1 bytes at once, %2 held").arg(out.largestAppend).arg(formats::HeldBytes(job))));

  const Cells cells = cellsOf(d.picture);
  const std::string utf8 = d.text.utf8, title = d.title.toStdString();
  const int columns = d.mode == CharMode::ColorAnyChar ? d.text.columns : 1;
  std::string expected;
  switch (v.kind) {
    case Kind::Page: expected = expectedPage(cells, d.mode, utf8); break;
    case Kind::Web: expected = expectedWeb(cells, d.mode, utf8, columns, title); break;
    case Kind::Ansi: expected = expectedAnsi(cells, d.mode, utf8, v.colors); break;
    case Kind::Text: expected = expectedText(cells, d.mode, utf8); break;
    case Kind::Svg: {
      expected = expectedSvg(cells, d.mode, utf8, columns, title);
      // Read as XML: the picture's size, every row's baseline, every run's place, fill and text.
      const ParsedSvg svg = parsedSvg(bytes);
      QVERIFY2(svg.error.isEmpty(), qPrintable(d.what + ": " + svg.error));
      const SvgGeometry g = svgGeometry(columns);
      QCOMPARE(svg.width.toDouble(), g.cellWidth * w);
      QCOMPARE(svg.height.toDouble(), g.above + g.rowHeight * h + g.below);
      QCOMPARE(svg.viewBox, QStringLiteral("0 0 %1 %2").arg(svg.width, svg.height));
      const std::vector<SvgRow> model = svgRows(cells, d.mode, utf8, columns);
      QCOMPARE(svg.rows.size(), model.size());
      for (size_t i = 0; i < model.size(); ++i) {
        QVERIFY2(std::abs(svg.rows[i].y - model[i].y) < 1e-9, qPrintable(d.what + QStringLiteral(": row %1's y").arg(i)));
        QCOMPARE(svg.rows[i].spans.size(), model[i].spans.size());
        for (size_t s = 0; s < model[i].spans.size(); ++s)
          QVERIFY2(svg.rows[i].spans[s] == model[i].spans[s],
                   qPrintable(d.what + QStringLiteral(": row %1, run %2 at %3 %4 \"%5\", expected at %6 %7 \"%8\"")
                                           .arg(i).arg(s)
                                           .arg(svg.rows[i].spans[s].x).arg(svg.rows[i].spans[s].fill, svg.rows[i].spans[s].text)
                                           .arg(model[i].spans[s].x).arg(model[i].spans[s].fill, model[i].spans[s].text)));
      }
      break;
    }
    case Kind::Png: {
      // Its size: the cells' advance across; rows twice as tall as a cell is
      // wide, with room above and below for the glyphs' reach, less than a row.
      const QImage png = QImage::fromData(bytes, "png");
      QVERIFY2(!png.isNull(), qPrintable(d.what));
      QCOMPARE(formats::PictureSizeOf(job).width, double(png.width()));  // as told before it is made
      QCOMPARE(formats::PictureSizeOf(job).height, double(png.height()));
      const drawing::Face face = drawing::Face::True();
      const double advance = face.Advance(d.mode == CharMode::ColorAnyChar ? text : QStringLiteral("0"));
      const double rowHeight = 2 * face.Advance(QStringLiteral("0")) * columns;
      QVERIFY2(std::abs(png.width() - w * advance) <= 1, qPrintable(d.what + QStringLiteral(": %1 wide").arg(png.width())));
      QVERIFY2(png.height() >= h * rowHeight - 1 && png.height() <= (h + 2) * rowHeight + 1,
               qPrintable(d.what + QStringLiteral(": %1 tall").arg(png.height())));
      if (d.mode == CharMode::Monochrome) {
        QVERIFY(png.isGrayscale());
        QCOMPARE(png.format(), QImage::Format_Grayscale8);
      } else {
        QCOMPARE(png.format(), QImage::Format_RGB32);
      }
      if (d.mode != CharMode::ColorAnyChar) return;
      // Full blocks: every cell's middle is its colour; the rows' tops as the painter lays them out.
      drawing::ArtPainter painter(face);
      painter.SetJob(job.cells, job.cellText);
      QCOMPARE(qint64(png.height()), painter.Height(1.0));
      for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
          const QPoint middle(int((j + 0.5) * advance), int(painter.RowTop(i) + rowHeight / 2));
          const QRgb p = png.pixel(middle);
          const Cell& c = cells[size_t(i)][size_t(j)];
          QVERIFY2(qRed(p) == c.r && qGreen(p) == c.g && qBlue(p) == c.b,
                   qPrintable(d.what + QStringLiteral(": cell %1, %2 is %3, expected %4")
                                           .arg(i).arg(j).arg(p & 0xFFFFFF, 6, 16, QChar(u'0'))
                                           .arg(QString::fromStdString(hex(c, false)))));
        }
      return;
    }
  }
  const QByteArray model = QByteArray::fromStdString(expected);
  QVERIFY2(bytes == model, qPrintable(d.what + ": " + firstDifference(bytes, model)));
}

QTEST_MAIN(TestReadback)
#include "test_readback.moc"
