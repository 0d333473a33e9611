#pragma once
// One picture to one output of any format, the way the window's Load and
// Convert make the page: the same loader, the same size arithmetic, the same
// writers and the same safe output file. No widgets.
#include "core/formats/format.h"
#include "core/cells/job.h"
#include "core/cells/sampling.h"
#include "core/base/memory.h"
#include "core/decode/picture.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>
#include <vector>

namespace cli {

// How each picture of a run is converted; the texts are the size fields' texts.
struct Request {
  std::optional<QString> width;   // -w; validated as the width field would
  std::optional<QString> height;  // -H; validated as the height field would
  page::CharMode mode = page::CharMode::ColorAnyChar;
  QString customText = QStringLiteral("@");
  std::optional<sampling::Selection> region;  // in picture pixels, before it is fitted
  formats::Kind format = formats::Kind::Page;  // -f
  formats::Colors colors = formats::Colors::Full;  // --colors, for ansi
  art::Choices choices;  // the art choices; neutral: the page's own cells
};

// What a request comes to for a picture of a size: the selection, and the
// grid that the size texts give under the aspect lock; a cause instead when
// there is nothing to convert.
struct Plan {
  sampling::Selection selection;
  QString widthText, heightText;
  std::optional<convert::Grid> grid;
  QString cause;  // set when grid is empty
};
Plan PlanFor(const Request& request, float pictureWidth, float pictureHeight);

// What came of one picture.
struct Result {
  bool written = false;
  bool readerGone = false;  // standard output was closed by its reader
  QString cause;            // why not, in plain words
  qint64 cells = 0;
  double bytes = 0;         // the output's size
};

// What a format writes for the cells' job of the picture (a path, or empty
// for standard input): the custom text as the page shows it, the picture's name.
formats::Job FormatJob(const Request& request, const sampling::PageJob& cells, const QString& picture);

// Converts one picture. picture is a path, or empty for standard input's
// bytes in `input`; output is the output's path, or "-" for standard output.
// protect lists the files no output of this run may replace. cells counts
// the cells written as the run goes. The picture is decoded only when the
// memory it takes, with the format's writer, fits in the budget.
Result ConvertPicture(const QString& picture, const QByteArray& input, const QString& output,
                      const Request& request, const std::vector<base::FileIdentity>& protect,
                      std::atomic<qint64>* cells, base::MemoryBudget& budget);

// The same for a JPEG or PNG read as a stream of rows, of which only the
// rows and columns the grid samples are kept (with art choices that read the
// cells' areas, every row of the selection handed to the art layer as it is
// decoded, and the cells held until the picture is read through): nothing
// when the picture is not one the stream reads exactly as the loader does
// (ConvertPicture then loads it whole). ConvertPicture tries this first.
std::optional<Result> ConvertAsStream(const QString& picture, const QByteArray& input, const QString& output,
                                      const Request& request, const std::vector<base::FileIdentity>& protect,
                                      std::atomic<qint64>* cells, base::MemoryBudget& budget);

// The same, the picture loaded whole as the window loads it, whatever its
// format.
Result ConvertWhole(const QString& picture, const QByteArray& input, const QString& output,
                    const Request& request, const std::vector<base::FileIdentity>& protect,
                    std::atomic<qint64>* cells, base::MemoryBudget& budget);

// The texts the size fields take for the options given: positive whole
// numbers, a height at most the largest side (base::kLargestSide).
bool IsWidthText(const QString& text);
bool IsHeightText(const QString& text);

}  // namespace cli
