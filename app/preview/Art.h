#pragma once
// What the preview shows at one moment: the page that Convert would write
// now, or the art that the art choices make of the same picture, or the
// reason why there is none; and what is taken out of it: a cell as the page
// has it, the page's bytes, the cells' characters, each made by the cells'
// and the formats' own code.
#include "core/art/art.h"
#include "core/cells/job.h"
#include "core/cells/sampling.h"

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <QString>
#include <memory>
#include <vector>

namespace preview {

struct Art {
  QString reason;  // empty when there are cells
  convert::Grid grid;
  sampling::PageJob job;
  QImage picture;     // keeps alive the pixels that job.picture points into
  QString cellText;   // ColorAnyChar: the custom text as the page's bytes give it back
  double columns = 0;
  double rows = 0;
  // With art choices (not neutral): the art layer's cells, every one, row by row.
  art::Choices choices;
  std::shared_ptr<const std::vector<art::Cell>> artCells;

  bool HasCells() const { return reason.isEmpty(); }
  bool Tuned() const { return !choices.Neutral(); }
  // The art for the job of a grid over a picture; cellText is the custom
  // text as shown (page::ShownText), used in ColorAnyChar only.
  static Art Of(const convert::Grid& grid, const sampling::PageJob& job, const QImage& picture,
                const QString& cellText);
  static Art Without(const QString& reason);
};

// One cell as the page has it: its text and the colour a browser draws it in
// (white in monochrome, the colour code otherwise).
struct Cell {
  QString text;
  QRgb colour = 0;
  bool operator==(const Cell& other) const { return text == other.text && colour == other.colour; }
};
Cell CellAt(const Art& art, int row, double column);

// The page's bytes, exactly those Convert writes (empty without cells, or
// when Convert's writer would be refused); of tuned art, the web page's.
QByteArray PageBytes(const Art& art);
// The cells' characters, one line per row, each ended by a line feed: the
// text format's (of tuned art, the characters shown).
QString PlainText(const Art& art);
// What the clipboard would take of it, about.
double CopiedBytes(const Art& art);

}  // namespace preview
