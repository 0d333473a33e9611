// The art choices through both programs: each choice's cells, read back from
// every format that can carry it, are the art layer's; a neutral value is no
// choice, to the byte; the converter streams a picture's rows to the same
// cells as the whole picture gives; the preview's save is the converter's.
#include "tests/made_pictures.h"
#include "tests/read_cells.h"
#include "tests/tree_paths.h"
#include "tests/watchdog.h"
#include "core/art/parts.h"
#include "core/cells/job.h"
#include "core/decode/picture.h"
#include "core/formats/art_choices.h"
#include "core/formats/format.h"
#include "core/formats/painter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>
#include <cstring>
#include <functional>

using formats::Colors;
using formats::Kind;
using page::CharMode;
using namespace read_cells;

namespace {

// Gradients across and down, a bright square and a dark bar: flat ground,
// edges and every tone.
QImage picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      QRgb c = qRgb((x * 255) / width, (y * 255) / height, ((x + y) * 7) & 0xFF);
      if (x > width / 2 && x < width * 3 / 4 && y > height / 4 && y < height / 2) c = qRgb(250, 240, 30);
      if (y > height * 3 / 4 && x < width / 3) c = qRgb(10, 10, 40);
      image.setPixel(x, y, c);
    }
  return image;
}

struct Choice {
  const char* name;
  CharMode mode;
  const char* text;
  std::function<void(art::Choices&)> set;
};
const Choice kChoices[] = {
    {"the cells' means", CharMode::Color, "@", [](art::Choices& c) { c.sample = art::Sample::Average; }},
    {"ascii", CharMode::Color, "@", [](art::Choices& c) { c.symbols = art::Symbols::Ascii; }},
    {"ascii on a background", CharMode::Color, "@",
     [](art::Choices& c) {
       c.symbols = art::Symbols::Ascii;
       c.fill = true;
     }},
    {"blocks", CharMode::Color, "@", [](art::Choices& c) { c.symbols = art::Symbols::Blocks; }},
    {"half", CharMode::Color, "@", [](art::Choices& c) { c.symbols = art::Symbols::Half; }},
    {"braille", CharMode::Color, "@", [](art::Choices& c) { c.symbols = art::Symbols::Braille; }},
    {"one ink's ascii, levels", CharMode::Monochrome, "@",
     [](art::Choices& c) {
       c.symbols = art::Symbols::Ascii;
       c.levelsAuto = true;
     }},
    {"one ink's blocks on light", CharMode::Monochrome, "@",
     [](art::Choices& c) {
       c.symbols = art::Symbols::Blocks;
       c.background = art::Background::Light;
     }},
    {"the coverage ramp", CharMode::Monochrome, "@", [](art::Choices& c) { c.ramp = art::Ramp::Coverage; }},
    {"an own ramp of metacharacters", CharMode::Color, "@",
     [](art::Choices& c) {
       c.ramp = art::Ramp::Own;
       c.ownRamp = U" -<&>\"#";
     }},
    {"the tone's steps", CharMode::Color, "@",
     [](art::Choices& c) {
       c.brightness = 20;
       c.contrast = -30;
       c.gamma = 1.8;
       c.invert = true;
     }},
    {"the custom text on a background", CharMode::ColorAnyChar, "@",
     [](art::Choices& c) {
       c.fill = true;
       c.sample = art::Sample::Average;
     }},
    {"a flowing text", CharMode::ColorAnyChar, "かも<じ", [](art::Choices& c) { c.textFlow = true; }},
    // Characters at the edges of UTF-8's lengths: the last of two bytes and
    // the first of three, the last of the plane and the first beyond it.
    {"a flowing text at UTF-8's lengths' edges", CharMode::ColorAnyChar, "\u00A0\u07FF\u0800\uFFFD\U00010000\U0010FFFD",
     [](art::Choices& c) { c.textFlow = true; }},
    {"an own ramp at UTF-8's lengths' edges", CharMode::Color, "@",
     [](art::Choices& c) {
       c.ramp = art::Ramp::Own;
       c.ownRamp = U"\u00A0\u07FF\u0800\uFFFD\U00010000\U0010FFFD";
     }},
    {"ascii on light", CharMode::Color, "@",
     [](art::Choices& c) {
       c.symbols = art::Symbols::Ascii;
       c.background = art::Background::Light;
     }},
    {"the ramp on a light background", CharMode::Color, "@",
     [](art::Choices& c) {
       c.fill = true;
       c.background = art::Background::Light;
     }},
    {"several characters on light", CharMode::ColorAnyChar, "ab",
     [](art::Choices& c) {
       c.fill = true;
       c.background = art::Background::Light;
     }},
};

struct Variant {
  const char* name;
  Kind kind;
  Colors colours;
};
const Variant kVariants[] = {
    {"page", Kind::Page, Colors::Full},         {"web", Kind::Web, Colors::Full},
    {"text", Kind::Text, Colors::Full},         {"ansi full", Kind::Ansi, Colors::Full},
    {"ansi 256", Kind::Ansi, Colors::Palette256}, {"ansi 16", Kind::Ansi, Colors::Basic16},
    {"ansi none", Kind::Ansi, Colors::None},    {"svg", Kind::Svg, Colors::Full},
    {"png", Kind::Png, Colors::Full},
};

art::Choices choicesOf(const Choice& c) {
  art::Choices choices;
  c.set(choices);
  return choices;
}

formats::Job jobFor(const Choice& c, const Variant& v, const QImage& image) {
  const auto grid = convert::GridOf(QStringLiteral("23"), QStringLiteral("9"));
  formats::Job job;
  job.kind = v.kind;
  job.colors = v.colours;
  const QString text = QString::fromUtf8(c.text);
  // A selection partly outside the picture: some cells read as outside it.
  job.cells = convert::JobOf(*grid, {-3.5f, 1.25f, float(image.width()) + 2, float(image.height()) - 2}, c.mode, text,
                             decode::PixelsOf(image));
  if (c.mode == CharMode::ColorAnyChar) job.cellText = page::ShownText(text);
  job.title = QStringLiteral("a <picture>.png");
  job.choices = choicesOf(c);
  return job;
}

qint64 rgbOf(art::Rgb c) { return qint64(c.red) << 16 | c.green << 8 | c.blue; }

// What a format shows of the art layer's cells: the glyphs (the custom text
// whole, nothing for a second column), the colours it can say (the one ink
// in monochrome, a palette's index) and the backgrounds it can say (ANSI's
// light ground painted under every cell).
Cells shownOf(const std::vector<art::Cell>& cells, const formats::Job& job) {
  const size_t columns = size_t(sampling::ColumnCount(job.cells.columnBound));
  const bool mono = job.cells.mode == CharMode::Monochrome, light = job.choices.background == art::Background::Light;
  const art::Rgb pen = formats::PenOf(job), paper = formats::PaperOf(job);
  const bool glyphsAlone = job.kind == Kind::Text || (job.kind == Kind::Ansi && job.colors == Colors::None);
  const auto code = [&](art::Rgb c) -> qint64 {
    if (job.kind == Kind::Ansi && job.colors == Colors::Palette256) return formats::Nearest256(c.red, c.green, c.blue);
    if (job.kind == Kind::Ansi && job.colors == Colors::Basic16) return formats::Nearest16(c.red, c.green, c.blue);
    return rgbOf(c);
  };
  Cells shown;
  for (size_t k = 0; k < cells.size(); ++k) {
    if (k % columns == 0) shown.push_back({});
    const art::Cell& cell = cells[k];
    if (cell.glyph == art::Cell::kCovered) continue;
    ReadCell r;
    r.text = cell.glyph == art::Cell::kWholeText ? job.cellText : QString::fromUcs4(&cell.glyph, 1);
    const bool block = cell.glyph >= 0x2580 && cell.glyph <= 0x259F;
    const bool drawn = block && (job.kind == Kind::Web || job.kind == Kind::Svg);
    if (!glyphsAlone) {
      if (drawn) {
        // A block's shapes: its ink over its ground (a shade's mixed with it).
        const std::vector<art::BlockRect> rects = art::BlockRects(cell.glyph);
        const art::Rgb ground = cell.hasBackground ? cell.background : paper;
        if (!rects.empty()) r.colour = rgbOf(formats::Mixed(mono ? pen : cell.ink, ground, rects.back().ink));
        if (rects.empty()) r.text = QStringLiteral("?");
        // A shade is drawn as the full block of its mixed colour.
        if (cell.glyph >= 0x2591 && cell.glyph <= 0x2593) r.text = QString::fromUcs4(U"\u2588", 1);
      } else if (!mono || (job.kind == Kind::Ansi && light)) {
        r.colour = code(mono ? pen : cell.ink);
      }
      if (cell.hasBackground) r.background = code(cell.background);
      else if (job.kind == Kind::Ansi && light) r.background = code(paper);
    }
    shown.back().push_back(r);
  }
  return shown;
}

// The PNG's pixel in the middle of a quarter of a cell.
QRgb quarter(const QImage& png, const drawing::ArtPainter& painter, size_t row, size_t column, int q) {
  const double x = (column + 0.25 + 0.5 * (q % 2)) * painter.CellWidth();
  const double y = painter.RowTop(double(row)) + (0.25 + 0.5 * (q / 2)) * painter.CellHeight();
  return png.pixel(int(x), int(y)) & 0xFFFFFF;
}

}  // namespace

class TestChoices : public QObject {
  Q_OBJECT

 private slots:
  void init() { watchdog = std::make_unique<Watchdog>(QTest::currentTestFunction(), 20); }
  void cleanup() { watchdog.reset(); }

  void cellsReadBack_data();
  void cellsReadBack();
  void glyphsAndBackgroundsInTheirRows_data();
  void glyphsAndBackgroundsInTheirRows();
  void noRoomForShapesAlone_data();
  void noRoomForShapesAlone();
  void neutralValuesAreNoChoice_data();
  void neutralValuesAreNoChoice();
  void streamedAsWhole_data();
  void streamedAsWhole();

 private:
  std::unique_ptr<Watchdog> watchdog;
};

// Every format that can carry a choice: its bytes read back are the art
// layer's cells as the format shows them; the PNG is the painter's picture
// of them, each block element's quarters in its two colours.
void TestChoices::cellsReadBack_data() {
  QTest::addColumn<int>("choice");
  QTest::addColumn<int>("variant");
  for (size_t c = 0; c < std::size(kChoices); ++c)
    for (size_t v = 0; v < std::size(kVariants); ++v)
      if (!formats::RefusalOf(choicesOf(kChoices[c]), kChoices[c].mode, kVariants[v].kind, kVariants[v].colours))
        QTest::addRow("%s, %s", kChoices[c].name, kVariants[v].name) << int(c) << int(v);
}

void TestChoices::cellsReadBack() {
  QFETCH(int, choice);
  QFETCH(int, variant);
  const Choice& c = kChoices[choice];
  const Variant& v = kVariants[variant];
  const QImage image = picture(40, 30);
  const formats::Job job = jobFor(c, v, image);
  QVERIFY(formats::Tuned(job));
  const std::vector<art::Cell> cells = art::CellsOf(formats::ArtJobOf(job), formats::ArtPictureOf(job.cells.picture));
  QCOMPARE(cells.size(), size_t(sampling::ColumnCount(job.cells.columnBound) * sampling::RowCount(job.cells.rowBound)));
  const QByteArray bytes = written(job);

  if (v.kind == Kind::Png) {
    const QImage png = QImage::fromData(bytes, "png");
    QVERIFY(!png.isNull());
    drawing::ArtPainter painter(drawing::Face::True());
    const drawing::Tuning tuning = drawing::TuningOf(job.choices, job.cells.mode, job.cellText);
    QCOMPARE(tuning.light, job.choices.background == art::Background::Light);
    QCOMPARE(tuning.oneColumn, job.choices.textFlow);
    painter.SetArtCells(cells.data(), job.cells.mode, job.cellText, sampling::ColumnCount(job.cells.columnBound),
                        sampling::RowCount(job.cells.rowBound), tuning);
    QCOMPARE(png.convertToFormat(QImage::Format_RGB32), painter.Picture().convertToFormat(QImage::Format_RGB32));
    const size_t columns = size_t(painter.Columns());
    for (size_t k = 0; k < cells.size(); ++k) {
      const art::Cell& cell = cells[k];
      uint8_t ink[art::kInkMapWidth * art::kInkMapHeight];
      if (cell.glyph < 0x2580 || cell.glyph > 0x259F || !art::InkMap(cell.glyph, ink)) continue;
      for (int q = 0; q < 4; ++q) {
        const int at = ink[(q / 2 * 8 + 4) * art::kInkMapWidth + (q % 2) * 4 + 2];
        if (at != 0 && at != 255) continue;
        const art::Rgb expected = at ? (job.cells.mode == CharMode::Monochrome ? formats::PenOf(job) : cell.ink)
                                     : (cell.hasBackground ? cell.background : formats::PaperOf(job));
        QCOMPARE(qint64(quarter(png, painter, k / columns, k % columns, q)), rgbOf(expected));
      }
    }
    return;
  }

  const Cells expected = shownOf(cells, job);
  const bool whole = job.cells.mode == CharMode::ColorAnyChar && !job.choices.textFlow;
  const QString unit = whole ? job.cellText : QString();
  Cells read;
  switch (v.kind) {
    case Kind::Page: read = readPage(bytes, unit); break;
    case Kind::Web: read = readWeb(bytes, unit, rgbOf(formats::PaperOf(job))); break;
    case Kind::Ansi:
    case Kind::Text: read = readAnsi(bytes, unit); break;
    case Kind::Svg: {
      bool backgrounds = false;
      for (const art::Cell& cell : cells) backgrounds = backgrounds || cell.hasBackground;
      read = readSvg(bytes, unit, formats::kTruePixelSize / 2.0 * formats::CellColumns(job), backgrounds);
      break;
    }
    case Kind::Png: break;
  }
  QVERIFY2(read == expected, qPrintable(QStringLiteral("read:\n%1\nexpected:\n%2").arg(describe(read), describe(expected))));
  if (v.kind == Kind::Text || (v.kind == Kind::Ansi && v.colours == Colors::None)) QVERIFY(!bytes.contains('\x1b'));
  if (v.kind == Kind::Web || v.kind == Kind::Svg) {
    QVERIFY(!bytes.contains("<&>"));
    QVERIFY(bytes.contains(job.choices.background == art::Background::Light ? "#fff" : "#000"));
  }
}

// A value equal to the neutral one is no choice: the converter writes the
// same bytes as without it, in every format, through its options.
// The art layer's cells drawn as without choices: each glyph whole in its
// row, reaching over the rows beside it and into the art's room above and
// below (measured for every glyph the choices may draw), and each
// background filling its cell's rows exactly; the rows in turn, a later
// row's background over what an earlier one's glyph reaches into it.
void TestChoices::glyphsAndBackgroundsInTheirRows_data() {
  QTest::addColumn<QString>("glyph");
  QTest::addColumn<int>("rows");
  QTest::addColumn<bool>("trueProportions");  // the formats' face, or the page's (the preview's)
  for (const bool trueProportions : {true, false})
    for (const char* glyph : {"g", "|", "\u00C5", "\u1EA4"})
      for (const int rows : {1, 3})
        QTest::addRow("%s, %s, %d row%s", trueProportions ? "true proportions" : "the page's face", glyph, rows,
                      rows > 1 ? "s" : "")
            << QString::fromUtf8(glyph) << rows << trueProportions;
}

void TestChoices::glyphsAndBackgroundsInTheirRows() {
  QFETCH(QString, glyph);
  QFETCH(int, rows);
  QFETCH(bool, trueProportions);
  // ASCII by shape, or a ramp of its own for a letter beyond ASCII.
  art::Choices choices;
  if (glyph.at(0).unicode() < 0x80) {
    choices.symbols = art::Symbols::Ascii;
  } else {
    choices.ramp = art::Ramp::Own;
    choices.ownRamp = U" " + glyph.toStdU32String();
  }
  // A glyph alone, a background alone, and the glyph on a background.
  constexpr int kColumns = 3;
  const art::Rgb white{255, 255, 255}, red{255, 0, 0}, blue{0, 0, 255};
  std::vector<art::Cell> cells;
  for (int i = 0; i < rows; ++i) {
    art::Cell alone, ground, both;
    alone.glyph = both.glyph = glyph.toUcs4().front();
    alone.ink = both.ink = ground.ink = white;
    ground.glyph = U' ';
    ground.hasBackground = both.hasBackground = true;
    ground.background = red;
    both.background = blue;
    cells.insert(cells.end(), {alone, ground, both});
  }
  drawing::ArtPainter painter(trueProportions ? drawing::Face::True() : drawing::Face::System());
  painter.SetArtCells(cells.data(), CharMode::Color, QString(), kColumns, rows,
                      drawing::TuningOf(choices, CharMode::Color, QString()));
  const QImage art = painter.Picture().convertToFormat(QImage::Format_RGB32);
  QVERIFY(!art.isNull());
  QCOMPARE(art.height(), int(painter.Height(1.0)));

  // The glyph drawn alone in the face, far from any edge, its baseline as
  // far into its pixel as in the art: its ink's first and last pixel rows
  // from the baseline.
  QImage alone(64, 200, QImage::Format_ARGB32_Premultiplied);
  alone.fill(Qt::transparent);
  {
    QPainter p(&alone);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    p.setFont(painter.face().font);
    p.drawText(QPointF(0, 100 + painter.Baseline()), glyph);
  }
  int reachUp = INT_MAX, reachDown = INT_MIN;
  for (int y = 0; y < alone.height(); ++y)
    for (int x = 0; x < alone.width(); ++x)
      if (qAlpha(alone.pixel(x, y))) {
        reachUp = std::min(reachUp, y - 100);
        reachDown = std::max(reachDown, y - 100);
      }
  QVERIFY(reachUp <= reachDown);
  const auto column = [&](int j) { return std::pair{int(std::floor(j * painter.CellWidth() + 0.5)),
                                                    int(std::floor((j + 1) * painter.CellWidth() + 0.5))}; };
  const auto inkedRows = [&](int j, QRgb ground) {
    QList<int> inked;
    const auto [begin, end] = column(j);
    for (int y = 0; y < art.height(); ++y)
      for (int x = begin; x < end; ++x)
        if (art.pixel(x, y) != ground && art.pixel(x, y) != qRgb(0, 0, 0)) {
          inked << y;
          break;
        }
    return inked;
  };
  // The glyph alone: whole, from the room above to the room below.
  const QList<int> inked = inkedRows(0, qRgb(0, 0, 0));
  QVERIFY(!inked.isEmpty());
  QCOMPARE(inked.first(), int(painter.RowTop(0)) + reachUp);
  QCOMPARE(inked.last(), int(painter.RowTop(rows - 1)) + reachDown);
  // The background: its cell's rows and nothing else.
  const qint64 first = painter.RowTop(0), last = painter.RowTop(rows);
  const auto [begin, end] = column(1);
  for (int y = 0; y < art.height(); ++y)
    for (int x = begin; x < end; ++x)
      QVERIFY2(art.pixel(x, y) == (y >= first && y < last ? qRgb(255, 0, 0) : qRgb(0, 0, 0)),
               qPrintable(QStringLiteral("(%1, %2) of rows %3 to %4").arg(x).arg(y).arg(first).arg(last)));
  // The glyph on its background: what reaches beyond the art's rows is
  // drawn in the room, and inside them each row shows its own background.
  const QList<int> both = inkedRows(2, qRgb(0, 0, 255));
  QVERIFY(!both.isEmpty());
  QCOMPARE(both.first() < first, inked.first() < first);
  QCOMPARE(both.last() >= last, inked.last() >= last);
  const auto [from, to] = column(2);
  for (int i = 0; i < rows; ++i) {
    int grounds = 0;
    for (qint64 y = painter.RowTop(i); y < painter.RowTop(i + 1); ++y)
      for (int x = from; x < to; ++x) grounds += art.pixel(x, int(y)) == qRgb(0, 0, 255);
    QVERIFY2(grounds > 0, qPrintable(QStringLiteral("row %1").arg(i)));
  }
}

// Art that the PNG draws as shapes alone (block elements, braille), or the
// SVG as rectangles alone (block elements), has no glyph that could reach
// beyond its row: the picture is its rows, with no room above or below.
void TestChoices::noRoomForShapesAlone_data() {
  QTest::addColumn<int>("choice");
  QTest::addColumn<int>("variant");
  for (const char* choice : {"blocks", "half", "braille", "one ink's blocks on light"})
    for (const char* variant : {"png", "svg"}) {
      if (QLatin1String(choice) == QLatin1String("braille") && QLatin1String(variant) == QLatin1String("svg"))
        continue;  // the SVG's braille is text
      const auto c = std::find_if(std::begin(kChoices), std::end(kChoices), [&](const Choice& k) { return !std::strcmp(k.name, choice); });
      const auto v = std::find_if(std::begin(kVariants), std::end(kVariants), [&](const Variant& k) { return !std::strcmp(k.name, variant); });
      QTest::addRow("%s, %s", choice, variant) << int(c - std::begin(kChoices)) << int(v - std::begin(kVariants));
    }
}

void TestChoices::noRoomForShapesAlone() {
  QFETCH(int, choice);
  QFETCH(int, variant);
  const QImage image = picture(40, 30);  // the job reads its pixels, so it lives as long
  const formats::Job job = jobFor(kChoices[choice], kVariants[variant], image);
  const QByteArray bytes = written(job);
  const double rows = sampling::RowCount(job.cells.rowBound);
  if (job.kind == Kind::Png) {
    drawing::ArtPainter painter(drawing::Face::True());
    painter.SetCells(job.cells.mode, job.cellText, sampling::ColumnCount(job.cells.columnBound), rows,
                     drawing::TuningOf(job.choices, job.cells.mode, job.cellText));
    QCOMPARE(painter.Above() + painter.Below(), 0);
    QCOMPARE(QImage::fromData(bytes, "png").height(), int(std::lround(rows * painter.CellHeight())));
  } else {
    const QRegularExpressionMatch box = QRegularExpression(QStringLiteral("viewBox=\"0 0 [0-9.]+ ([0-9.]+)\"")).match(QString::fromUtf8(bytes));
    QVERIFY(box.hasMatch());
    QCOMPARE(box.captured(1).toDouble(), rows * 2 * formats::kTruePixelSize / 2);
  }
}

void TestChoices::neutralValuesAreNoChoice_data() {
  QTest::addColumn<QString>("format");
  QTest::addColumn<QString>("mode");
  for (const char* format : {"page", "web", "text", "ansi", "svg", "png"})
    for (const char* mode : {"mono", "color", "text"}) QTest::addRow("%s, %s", format, mode) << format << mode;
}

void TestChoices::neutralValuesAreNoChoice() {
  QFETCH(QString, format);
  QFETCH(QString, mode);
  QTemporaryDir scratch;
  const QString pictureFile = scratch.filePath(QStringLiteral("p.png"));
  QVERIFY(picture(37, 21).save(pictureFile));
  const auto run = [&](const QStringList& choices) {
    QProcess p;
    p.start(tree_paths::Path(KAMOJIRA_CONVERT),
            QStringList{"-q", "-f", format, "-m", mode, "--colors", "full", "-w", "17", "-o", "-"} +
                (mode == QLatin1String("text") ? QStringList{"-t", "か@"} : QStringList()) + choices +
                QStringList{pictureFile});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return QByteArray("<failed>");
    return p.readAllStandardOutput();
  };
  const QByteArray none = run({});
  QVERIFY2(none.size() > 50, none.constData());
  QCOMPARE(run({"--sample", "point", "--symbols", "ramp", "--levels", "none", "--brightness", "0", "--contrast", "0",
                "--gamma", "1", "--background", "dark", "--ramp", " .:|/0$#@"}),
           none);
  QCOMPARE(run({"--gamma", "1.0", "--ramp", "= .:|/0$#@"}), none);
}

// A JPEG and a PNG read as a stream of rows (every row of the selection for
// the cells' areas, the points' rows and columns else) give the converter
// the cells the whole picture gives: the same bytes as from a BMP of the
// same pixels, which is read whole.
void TestChoices::streamedAsWhole_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("exif");  // a JPEG's EXIF orientation, 0 for none
  for (const char* type : {"png", "jpg"}) {
    const auto row = [&](const char* name, const QStringList& arguments) {
      QTest::addRow("%s, %s", type, name) << QString::fromLatin1(type) << arguments << 0;
    };
    row("half", {"-m", "color", "--symbols", "half"});
    row("ascii on a background, a region", {"-m", "color", "--symbols", "ascii", "--fill", "--region", "3.5,2,50,31"});
    row("one ink's ascii, levels", {"-m", "mono", "--symbols", "ascii", "--levels", "auto"});
    row("points in parts", {"-m", "color", "--symbols", "blocks", "--sample", "point", "--region", "-4,-3,70,40"});
    row("the custom text's points, inverted", {"-m", "text", "-t", "@", "--fill", "--invert"});
    row("a region under a pixel", {"-m", "color", "--sample", "average", "--region", "10.2,7.7,0.4,0.3"});
  }
  // Every EXIF orientation: the stored rows, turned or flipped, go to the
  // cells' areas as they come.
  for (int exif = 1; exif <= 8; ++exif) {
    QTest::addRow("jpg turned by EXIF %d, ascii on a background, a region", exif)
        << "jpg" << QStringList{"-m", "color", "--symbols", "ascii", "--fill", "--region", "3.5,2,40,31"} << exif;
    QTest::addRow("jpg turned by EXIF %d, blocks, levels", exif)
        << "jpg" << QStringList{"-m", "color", "--symbols", "blocks", "--levels", "auto"} << exif;
  }
}

void TestChoices::streamedAsWhole() {
  QFETCH(QString, type);
  QFETCH(QStringList, arguments);
  QFETCH(int, exif);
  QTemporaryDir scratch;
  const QString streamed = scratch.filePath(QStringLiteral("p.") + type);
  if (exif) {
    made::Jpeg jpeg;
    jpeg.width = 64;
    jpeg.height = 45;
    jpeg.exif = exif;
    QFile file(streamed);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(made::MakeJpeg(jpeg)) > 0);
  } else {
    QVERIFY(picture(64, 45).save(streamed, nullptr, 100));
  }
  // The stream's picture as the loader decodes it, saved where it is read whole.
  const decode::LoadedPicture loaded = decode::LoadPicture(streamed, decode::kWorkspaceColour);
  QVERIFY(!loaded.image.isNull());
  const QString whole = scratch.filePath(QStringLiteral("p.bmp"));
  QVERIFY(loaded.image.save(whole));
  const auto run = [&](const QString& file) {
    QProcess p;
    p.start(tree_paths::Path(KAMOJIRA_CONVERT),
            QStringList{"-q", "-f", "ansi", "--colors", "full", "-w", "19", "-o", "-"} + arguments + QStringList{file});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return QByteArray("<failed>") + p.readAllStandardError();
    return p.readAllStandardOutput();
  };
  const QByteArray fromWhole = run(whole);
  QVERIFY2(fromWhole.size() > 50 && !fromWhole.startsWith("<failed>"), fromWhole.constData());
  QCOMPARE(run(streamed), fromWhole);
}

QTEST_MAIN(TestChoices)
#include "test_choices.moc"
