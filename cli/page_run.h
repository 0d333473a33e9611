#pragma once
// One picture to one page, the way the window's Load and Convert make it:
// the same loader, the same size arithmetic, the same writer and the same
// safe page file. No widgets.
#include "convert/sampling.h"
#include "source/picture.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>
#include <vector>

namespace cli {

// What a run is asked for; the texts are the size fields' texts.
struct PageRequest {
  std::optional<QString> width;   // -w; validated as the width field would
  std::optional<QString> height;  // -H; validated as the height field would
  page::CharMode mode = page::CharMode::ColorAnyChar;
  QString customText = QStringLiteral("@");
  std::optional<sampling::Selection> region;  // in picture pixels, before it is fitted
};

struct PageResult {
  bool written = false;
  QString cause;  // why not, in plain words
  qint64 cells = 0;
};

// Converts one picture. picture is a path, or empty for standard input's
// bytes in `input`; output is the page's path, or "-" for standard output.
// protect lists the files no page of this run may replace. cells counts
// the cells written as the run goes.
PageResult ConvertPicture(const QString& picture, const QByteArray& input, const QString& output,
                          const PageRequest& request, const std::vector<source::FileIdentity>& protect,
                          std::atomic<qint64>* cells);

// The same for a JPEG or PNG read as a stream of rows, of which only the
// rows and columns the grid samples are kept: nothing when the picture is
// not one the stream reads exactly as the loader does (ConvertPicture then
// loads it whole). ConvertPicture tries this first.
std::optional<PageResult> ConvertAsStream(const QString& picture, const QByteArray& input, const QString& output,
                                          const PageRequest& request,
                                          const std::vector<source::FileIdentity>& protect,
                                          std::atomic<qint64>* cells);

// The texts the size fields take for the options given: false with a cause
// when the option's text is one the field would refuse.
bool IsWidthText(const QString& text);
bool IsHeightText(const QString& text);

}  // namespace cli
