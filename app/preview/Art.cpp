/*
 * Holds what the preview shows and derives cells, page bytes and plain text from it. Untuned art
 * is worked out from its sampling job by the formats' writer, in memory. Tuned art needs artCells,
 * which Of leaves unset; until they are filled in, its bytes and text come out empty.
 */
#include "app/preview/Art.h"

#include "core/formats/format.h"

#include <new>

namespace preview {

Art Art::Of(const convert::Grid& grid, const sampling::PageJob& job, const QImage& picture, const QString& cellText) {
  Art art;
  art.grid = grid;
  art.job = job;
  art.picture = picture;
  art.cellText = cellText;
  art.columns = sampling::ColumnCount(job.columnBound);
  art.rows = sampling::RowCount(job.rowBound);
  return art;
}

Art Art::Without(const QString& reason) {
  Art art;
  art.reason = reason;
  return art;
}

// Sampled from the job alone: artCells and the art choices play no part here.
Cell CellAt(const Art& art, int row, double column) {
  const page::CellWriter cells(art.job.mode, art.job.customBytes);
  const page::CellWriter::Look look =
      sampling::CellLook(cells, sampling::SampledLine(art.job, row), sampling::PixelColumn(art.job, column));
  Cell cell;
  cell.text = art.job.mode == page::CharMode::ColorAnyChar ? art.cellText : QString(QLatin1Char(look.glyph));
  cell.colour = art.job.mode == page::CharMode::Monochrome ? 0xFFFFFFFFu : qRgb(look.red, look.green, look.blue);
  return cell;
}

namespace {

// What a format writes for the art, made in memory; empty when its memory
// cannot be had.
QByteArray written(const Art& art, formats::Kind kind, double expectedBytes) {
  formats::Job job;
  job.kind = kind;
  job.cells = art.job;
  job.cellText = art.cellText;
  job.choices = art.choices;
  // Borrowed: art's shared pointer keeps the cells alive during the write.
  job.artCells = art.artCells.get();
  QByteArray bytes;
  try {
    // Only an estimate; the array still grows past it, and a failure in either place ends in the
    // catch below.
    bytes.reserve(static_cast<qsizetype>(expectedBytes));
    formats::Write(
        job,
        [&bytes](const char* data, size_t size) {
          bytes.append(data, static_cast<qsizetype>(size));
          // False tells the writer that the write did not fail.
          return false;
        },
        [](size_t) {});
  } catch (const std::bad_alloc&) {
    return {};
  }
  return bytes;
}

}  // namespace

QByteArray PageBytes(const Art& art) {
  if (!art.HasCells() || !convert::WriterFits(art.grid, art.job)) return {};
  if (art.Tuned()) return art.artCells ? written(art, formats::Kind::Web, CopiedBytes(art)) : QByteArray();
  return written(art, formats::Kind::Page, sampling::PageBytes(art.job));
}

QString PlainText(const Art& art) {
  if (!art.HasCells()) return {};
  if (!art.Tuned()) return QString::fromUtf8(written(art, formats::Kind::Text, 0));
  // The characters shown, whatever their colours say.
  QString text;
  if (!art.artCells) return text;
  const size_t columns = size_t(art.columns);
  for (size_t k = 0; k < art.artCells->size(); ++k) {
    const char32_t glyph = (*art.artCells)[k].glyph;
    if (glyph == art::Cell::kWholeText) text += art.cellText;
    else if (glyph != art::Cell::kCovered) text += QString::fromUcs4(&glyph, 1);
    // With 3 columns, k = 2 and k = 5 end the first two rows; covered cells add no text but still
    // count.
    if ((k + 1) % columns == 0) text += u'\n';
  }
  return text;
}

// For tuned art this is a size to reserve, not an exact count: 100 by 50 cells with a one-byte
// text give 5000 * 261 = 1,305,000. An empty text counts as one byte.
double CopiedBytes(const Art& art) {
  if (!art.Tuned()) return sampling::PageBytes(art.job);
  // A run's tags, a background and a block's shapes for every cell, and its text.
  return art.columns * art.rows * (256 + 5.0 * std::max<qsizetype>(1, art.cellText.toUtf8().size()));
}

}  // namespace preview
