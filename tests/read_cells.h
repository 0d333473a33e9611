#pragma once
// The cells read back from a format's bytes: each cell's text, its colour
// and its background, as the page's tags, the web page's runs and block
// boxes, ANSI's SGR codes and the SVG's text and rectangles say them. The
// formats' tests hold what they read against the cells that were written.
#include "core/art/parts.h"
#include "core/formats/format.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>

namespace read_cells {

// A cell read back: its text, its colour (0xRRGGBB, or a palette index) and
// its background (the same), -1 for none.
struct ReadCell {
  QString text;
  qint64 colour = -1;
  qint64 background = -1;
  bool operator==(const ReadCell& o) const {
    return text == o.text && colour == o.colour && background == o.background;
  }
};
using Cells = QList<QList<ReadCell>>;

// What a job writes, or "<failed>".
inline QByteArray written(const formats::Job& job) {
  QByteArray bytes;
  const bool failed = formats::Write(
      job,
      [&](const char* data, size_t size) {
        bytes.append(data, qsizetype(size));
        return false;
      },
      [](size_t) {});
  return failed ? QByteArray("<failed>") : bytes;
}

inline QString describe(const Cells& cells) {
  QStringList rows;
  for (const auto& row : cells) {
    QStringList texts;
    for (const ReadCell& c : row) {
      QString text = QStringLiteral("%1/%2").arg(c.text).arg(c.colour, 0, 16);
      if (c.background >= 0) text += QStringLiteral("/%1").arg(c.background, 0, 16);
      texts << text;
    }
    rows << texts.join(u' ');
  }
  return rows.join(u'\n');
}

inline QString unescaped(QString s) {
  return s.replace(QLatin1String("&lt;"), QLatin1String("<"))
      .replace(QLatin1String("&gt;"), QLatin1String(">"))
      .replace(QLatin1String("&quot;"), QLatin1String("\""))
      .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// A run of cells' text as its cells: each the custom text, or one character.
inline void addRun(QList<ReadCell>& row, const QString& run, const QString& unit, qint64 colour, qint64 background = -1) {
  if (!unit.isEmpty()) {
    for (qsizetype i = 0; i < run.size(); i += unit.size()) row.push_back({run.mid(i, unit.size()), colour, background});
    return;
  }
  for (const char32_t u : run.toUcs4()) row.push_back({QString::fromUcs4(&u, 1), colour, background});
}

inline QStringList lines(const QString& body) {
  QStringList rows = body.split(u'\n');
  if (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
  return rows;
}

inline qint64 hexOf(const QString& digits) { return digits.toLongLong(nullptr, 16); }

// The block element whose shapes (in eighths of a cell) these are, or 0.
inline char32_t blockOf(const QList<art::BlockRect>& rects) {
  for (char32_t code = 0x2580; code <= 0x259F; ++code) {
    const std::vector<art::BlockRect> shape = art::BlockRects(code);
    if (int(shape.size()) != rects.size()) continue;
    bool same = true;
    for (size_t k = 0; k < shape.size(); ++k) {
      const art::BlockRect& a = shape[k];
      const art::BlockRect& b = rects[int(k)];
      same = same && a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    if (same) return code;
  }
  return 0;
}

inline Cells readPage(const QByteArray& bytes, const QString& unit) {
  const QByteArray head = "<HTML>\n<BODY BGCOLOR=black TEXT=white>\n<FONT SIZE=1><PRE>";
  const QByteArray foot = "</PRE></FONT>\n</BODY>\n</HTML>\n";
  Cells cells;
  if (!bytes.startsWith(head) || !bytes.endsWith(foot)) return cells;
  static const QRegularExpression tagged(QStringLiteral("<FONT COLOR=\"#([0-9A-F]{6})\">(.*?)</FONT>"));
  for (const QString& line : lines(QString::fromUtf8(bytes.mid(head.size(), bytes.size() - head.size() - foot.size())))) {
    QList<ReadCell> row;
    if (!line.startsWith(QLatin1String("<FONT"))) addRun(row, unit.isEmpty() ? unescaped(line) : line, unit, -1);
    for (auto m = tagged.globalMatch(line); m.hasNext();) {
      const auto cell = m.next();
      row.push_back({unit.isEmpty() ? unescaped(cell.captured(2)) : cell.captured(2), hexOf(cell.captured(1))});
    }
    cells.push_back(row);
  }
  return cells;
}

// The web page's runs (a colour and maybe a background), its text outside
// runs (monochrome), and its block boxes (a block element's shapes as
// backgrounds, in eighths of a "ch", over the cell's background). `ground`
// is the page's background, which a block box without one of its own shows.
inline Cells readWeb(const QByteArray& bytes, const QString& unit, qint64 ground = 0) {
  const QString text = QString::fromUtf8(bytes);
  Cells cells;
  // The art's block right after <body>, with nothing before its first line.
  const qsizetype begin = text.indexOf(QLatin1String("<body><div>")), end = text.indexOf(QLatin1String("</div>\n</body>"));
  if (!text.startsWith(QLatin1String("<!DOCTYPE html>\n")) || !text.contains(QLatin1String("<meta charset=\"utf-8\">")) ||
      begin < 0 || end < begin)
    return cells;
  static const QRegularExpression piece(QStringLiteral(
      "<span style=\"color:#([0-9a-f]{6})(?:;background:#([0-9a-f]{6}))?\">(.*?)</span>|<b style=\"background:(.*?)\"></b>|"
      "([^<]+)"));
  static const QRegularExpression layer(
      QStringLiteral("linear-gradient\\(#([0-9a-f]{6}),#\\1\\) ([0-9.]+)ch ([0-9.]+)ch/([0-9.]+)ch ([0-9.]+)ch no-repeat,"));
  static const QRegularExpression last(QStringLiteral("#([0-9a-f]{6})$"));
  for (const QString& line : lines(text.mid(begin + 11, end - begin - 11))) {
    QList<ReadCell> row;
    for (auto m = piece.globalMatch(line); m.hasNext();) {
      const auto r = m.next();
      if (r.capturedLength(5)) {
        addRun(row, unescaped(r.captured(5)), unit, -1);
      } else if (r.capturedLength(4)) {
        const QString style = r.captured(4);
        QList<art::BlockRect> rects;
        qint64 ink = -1;
        for (auto l = layer.globalMatch(style); l.hasNext();) {
          const auto g = l.next();
          auto eighths = [&](int k) { return int(std::lround(g.captured(k).toDouble() * 8)); };
          rects.push_back({eighths(2), eighths(3), eighths(2) + eighths(4), eighths(3) + eighths(5), 255});
          ink = hexOf(g.captured(1));
        }
        const qint64 background = hexOf(last.match(style).captured(1));
        const char32_t code = blockOf(rects);
        row.push_back({code ? QString::fromUcs4(&code, 1) : QStringLiteral("?"), ink,
                       background == ground ? -1 : background});
      } else {
        addRun(row, unescaped(r.captured(3)), unit, hexOf(r.captured(1)),
               r.capturedLength(2) ? hexOf(r.captured(2)) : -1);
      }
    }
    cells.push_back(row);
  }
  return cells;
}

// ANSI's SGR codes: 38 and 48 with 2 (a colour) or 5 (an index), 30-37 and
// 90-97 (an index 0-15), 40-47 and 100-107, 49 (no background), 0 (reset).
inline Cells readAnsi(const QByteArray& bytes, const QString& unit) {
  Cells cells;
  static const QRegularExpression sgr(QStringLiteral("\x1b\\[([0-9;]*)m([^\x1b]*)"));
  for (const QString& line : lines(QString::fromUtf8(bytes))) {
    QList<ReadCell> row;
    if (!line.contains(u'\x1b')) addRun(row, line, unit, -1);
    else if (!line.endsWith(QLatin1String("\x1b[0m"))) return {};  // every line with colours ends with a reset
    qint64 colour = -1, background = -1;
    for (auto m = sgr.globalMatch(line); m.hasNext();) {
      const auto r = m.next();
      const QStringList p = r.captured(1).split(u';');
      for (qsizetype k = 0; k < p.size(); ++k) {
        const int code = p[k].toInt();
        qint64* target = code == 38 || (code >= 30 && code <= 37) || (code >= 90 && code <= 97) ? &colour : &background;
        if ((code == 38 || code == 48) && k + 4 < p.size() && p[k + 1] == "2") {
          *target = p[k + 2].toInt() << 16 | p[k + 3].toInt() << 8 | p[k + 4].toInt();
          k += 4;
        } else if ((code == 38 || code == 48) && k + 2 < p.size() && p[k + 1] == "5") {
          *target = p[k + 2].toInt();
          k += 2;
        } else if ((code >= 30 && code <= 37) || (code >= 40 && code <= 47)) {
          *target = code % 10;
        } else if ((code >= 90 && code <= 97) || (code >= 100 && code <= 107)) {
          *target = code % 10 + 8;
        } else if (code == 49) {
          background = -1;
        } else if (code == 0) {
          colour = background = -1;
        } else {
          return {};
        }
      }
      addRun(row, r.captured(2), unit, colour, background);
    }
    cells.push_back(row);
  }
  return cells;
}

// Each text run starts at its cell's place: x is the cells before it times
// the cell's width. A row's rectangles come first: with `backgrounds`, the
// cells' own backgrounds (whole cells of the row's height, left to right),
// then the block elements' shapes in their cells, from the left again; a
// cell with shapes and no text is that block element.
// Where the SVG's first row starts (below the room it may have above it for
// the glyphs that reach beyond their rows): its first line's baseline less
// where a line's baseline lies in its row, the formats' face's ascent and
// descent centred in the row as a browser centres a line.
inline double svgRowsTop(const QString& svg, double rowHeight) {
  const QRegularExpressionMatch first = QRegularExpression(QStringLiteral("<text y=\"([0-9.]+)\">")).match(svg);
  const double ascent = formats::kTrueAscent * formats::kTruePixelSize, descent = formats::kTrueDescent * formats::kTruePixelSize;
  const double baseline = (rowHeight - (std::round(ascent) + std::round(descent))) / 2 + std::round(ascent);
  return first.hasMatch() ? first.captured(1).toDouble() - baseline : 0;
}

inline Cells readSvg(const QByteArray& bytes, const QString& unit, double cellWidth, bool backgrounds = false) {
  Cells cells;
  const QString text = QString::fromUtf8(bytes);
  if (!text.startsWith(QLatin1String("<?xml")) || !text.endsWith(QLatin1String("</svg>\n"))) return cells;
  static const QRegularExpression rectsOrRow(
      QStringLiteral("<g shape-rendering=\"crispEdges\">(.*)</g>\n|<text y=\"[0-9.]+\">(.*)</text>"));
  static const QRegularExpression rect(QStringLiteral(
      "<rect x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"([0-9.]+)\" height=\"([0-9.]+)\" fill=\"#([0-9a-f]{6})\"/>"));
  static const QRegularExpression span(QStringLiteral("<tspan x=\"([0-9.]+)\"(?: fill=\"#([0-9a-f]{6})\")?>(.*?)</tspan>"));
  const double rowHeight = 2 * cellWidth;
  const double top = svgRowsTop(text, rowHeight);
  std::map<int, qint64> background, ink;        // by column, for the row
  std::map<int, QList<art::BlockRect>> shapes;  // by column
  for (auto m = rectsOrRow.globalMatch(text); m.hasNext();) {
    const auto part = m.next();
    if (part.capturedLength(1)) {
      bool shapesNow = !backgrounds;
      double reached = -1;
      for (auto r = rect.globalMatch(part.captured(1)); r.hasNext();) {
        const auto g = r.next();
        const double x = g.captured(1).toDouble(), w = g.captured(3).toDouble(), h = g.captured(4).toDouble();
        const double y = g.captured(2).toDouble() - top - cells.size() * rowHeight;
        const qint64 fill = hexOf(g.captured(5));
        const int first = int(std::floor(x / cellWidth + 1e-6));
        const bool whole = std::abs(h - rowHeight) < 1e-3 && std::abs(y) < 1e-3 &&
                           std::abs(w / cellWidth - std::round(w / cellWidth)) < 1e-3;
        shapesNow = shapesNow || !whole || x < reached - 1e-3;
        reached = x + w;
        if (!shapesNow) {
          for (int j = first; j < first + int(std::lround(w / cellWidth)); ++j) background[j] = fill;
          continue;
        }
        auto eighths = [&](double v, double size) { return int(std::lround(v / size * 8)); };
        shapes[first].push_back({eighths(x - first * cellWidth, cellWidth), eighths(y, rowHeight / 2),
                                 eighths(x - first * cellWidth + w, cellWidth), eighths(y + h, rowHeight / 2), 255});
        ink[first] = fill;
      }
      continue;
    }
    QList<ReadCell> row;
    const QString line = part.captured(2);
    auto blocksBefore = [&](int limit) {
      for (auto s = shapes.begin(); s != shapes.end() && s->first < limit;) {
        const char32_t code = blockOf(s->second);
        row.push_back({code ? QString::fromUcs4(&code, 1) : QStringLiteral("?"), ink[s->first],
                       background.count(s->first) ? background[s->first] : -1});
        s = shapes.erase(s);
      }
    };
    for (auto s = span.globalMatch(line); s.hasNext();) {
      const auto r = s.next();
      const int at = int(std::lround(r.captured(1).toDouble() / cellWidth));
      if (std::abs(r.captured(1).toDouble() - at * cellWidth) > 1e-3) return {};
      blocksBefore(at);
      const qint64 colour = r.captured(2).isEmpty() ? -1 : hexOf(r.captured(2));
      QList<ReadCell> run;
      addRun(run, unescaped(r.captured(3)), unit, colour);
      for (qsizetype k = 0; k < run.size(); ++k) {
        const int j = at + int(k);
        run[k].background = background.count(j) ? background[j] : -1;
        row.push_back(run[k]);
      }
    }
    blocksBefore(1 << 30);
    background.clear();
    ink.clear();
    cells.push_back(row);
  }
  return cells;
}

}  // namespace read_cells
