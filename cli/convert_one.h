#pragma once
// One picture to one output of any format, the way the window's Load and
// Convert make the page: the same loader, the same size arithmetic, the same
// writers and the same safe output file. No widgets.
#include "core/formats/format.h"
#include "core/cells/job.h"
#include "core/cells/sampling.h"
#include "core/base/memory.h"
#include "core/decode/picture_file.h"
#include "core/output/output_file.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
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

// The pictures of a run, which no output of it may replace: each one's file
// and its name as given.
struct RunPictures {
  std::vector<base::FileIdentity> files;
  QStringList names;
};

// What came of one picture.
struct Result {
  bool written = false;
  bool readerGone = false;  // standard output was closed by its reader
  bool noMemory = false;    // refused for memory before a byte of its output was written
  double neededBytes = 0;   // then what it needed, when that is known
  QString cause;            // why not, in plain words
  qint64 cells = 0;
  double bytes = 0;         // the output's size
};

// What a format writes for the cells' job of the picture (a path, or empty
// for standard input): the custom text as the page shows it, the picture's name.
formats::Job FormatJob(const Request& request, const sampling::PageJob& cells, const QString& picture);

// Converts one picture. picture is a path, or empty for standard input's
// bytes in `input`; output is the output's path, or "-" for standard output,
// named by the user (-o: it may lead through a symbolic link) or by the
// converter (never through one). protect lists the pictures no output of
// this run may replace. cells counts the cells written as the run goes. The
// picture is decoded only when the memory it takes, with the format's
// writer, fits in the budget.
Result ConvertPicture(const QString& picture, const QByteArray& input, const QString& output,
                      const Request& request, const RunPictures& protect, std::atomic<qint64>* cells,
                      base::MemoryBudget& budget, output::Named named = output::Named::ByTheUser);

// The same for a JPEG or PNG read as a stream of rows, of which only the
// rows and columns the grid samples are kept (with art choices that read the
// cells' areas, every row of the selection handed to the art layer as it is
// decoded, and the cells held until the picture is read through): nothing
// when the picture is not one the stream reads exactly as the loader does
// (ConvertPicture then loads it whole). ConvertPicture tries this first.
std::optional<Result> ConvertAsStream(const QString& picture, const QByteArray& input, const QString& output,
                                      const Request& request, const RunPictures& protect, std::atomic<qint64>* cells,
                                      base::MemoryBudget& budget, output::Named named = output::Named::ByTheUser);

// The same, the picture loaded whole as the window loads it, whatever its
// format.
Result ConvertWhole(const QString& picture, const QByteArray& input, const QString& output,
                    const Request& request, const RunPictures& protect, std::atomic<qint64>* cells,
                    base::MemoryBudget& budget, output::Named named = output::Named::ByTheUser);

// The size a picture's header gives, upright, without decoding it: from the
// stream's header for a JPEG or PNG it reads, else from Qt's readers (the
// module, opened for it); nothing when it is no regular file or no picture.
std::optional<QSize> PictureSize(const QString& path);

// Whether the first bytes of a file (a few KiB) may begin a picture that some
// reader decodes; false means that no more of it needs to be read. True,
// rather than a guess, when only the module could tell and it cannot be
// opened: the picture then fails with that.
bool MayBeAPicture(const QByteArray& start);

// The size of the picture a file beginning with `start` holds, where that
// size bounds the whole file's data (decode::SizeBoundingTheFile): nothing for
// a JPEG or PNG, whose ends are known as they arrive, without the module;
// nothing either when only the module could tell and it cannot be opened.
std::optional<QSize> SizeBoundingTheFile(const QByteArray& start);

// The texts the size fields take for the options given: positive whole
// numbers, a height at most the largest side (base::kLargestSide).
bool IsWidthText(const QString& text);
bool IsHeightText(const QString& text);

}  // namespace cli
