#include "cli/page_run.h"

#include "app/numbers.h"
#include "convert/job.h"
#include "convert/page_file.h"
#include "settings/aspect.h"
#include "view/fit.h"

#include <unistd.h>

namespace cli {

bool IsWidthText(const QString& text) { return settings::IsWholeNumberText(text); }

bool IsHeightText(const QString& text) {
  return settings::IsWholeNumberText(text) && numbers::TextToInteger(text).has_value();
}

namespace {

PageResult failed(const QString& cause) {
  PageResult r;
  r.cause = cause;
  return r;
}

void add(std::atomic<qint64>* counter, qint64 v) {
  if (counter) counter->fetch_add(v, std::memory_order_relaxed);
}

}  // namespace

PageResult ConvertPicture(const QString& picture, const QByteArray& input, const QString& output,
                          const PageRequest& request, const std::vector<source::FileIdentity>& protect,
                          std::atomic<qint64>* cells) {
  const source::LoadedPicture loaded = picture.isEmpty() ? source::LoadPicture(input, source::kWorkspaceColour)
                                                         : source::LoadPicture(picture, source::kWorkspaceColour);
  if (loaded.image.isNull()) return failed(QString::fromLatin1(source::ErrorText(loaded.error)));
  const float pw = float(loaded.image.width()), ph = float(loaded.image.height());

  // The selection: the whole picture, or the region fitted as a dragged rectangle is.
  sampling::Selection selection{0, 0, pw, ph};
  if (request.region) {
    selection = view::FitIntoPicture(*request.region, pw, ph);
    if (!(selection.width > 0 && selection.height > 0)) return failed(QStringLiteral("the region lies outside the picture"));
  }

  // The size texts, derived under the aspect lock as the size fields derive them.
  QString widthText, heightText;
  if (request.width && request.height) {
    widthText = *request.width;
    heightText = *request.height;
  } else if (request.height) {
    heightText = *request.height;
    const auto rows = numbers::TextToInteger(heightText);
    widthText = numbers::FloatText(float(settings::WidthForHeight(selection.width, selection.height, rows.value_or(0))));
    if (!IsWidthText(widthText)) return failed(QStringLiteral("the width for %1 rows, %2, is too large").arg(heightText, widthText));
  } else {
    widthText = request.width.value_or(QStringLiteral("50"));
    heightText = numbers::DoubleText(settings::HeightForWidth(selection.width, selection.height, numbers::Value(widthText)));
    if (!IsHeightText(heightText)) return failed(QStringLiteral("the height for %1 columns, %2, is above 32767").arg(widthText, heightText));
  }
  const auto grid = convert::GridOf(widthText, heightText);
  if (!grid) return failed(QStringLiteral("nothing to convert at %1 x %2 characters").arg(widthText, heightText));

  const sampling::PageJob job = convert::JobOf(*grid, selection, request.mode, request.customText, loaded.image);

  std::optional<sampling::PageWriter> writer = convert::NewWriter(*grid, job);
  if (!writer) return failed(QStringLiteral("the page is too large to make"));

  pagefile::PageFile file;
  std::vector<source::FileIdentity> keep = protect;
  keep.push_back(loaded.file);
  const pagefile::Error opened = output == QLatin1String("-") ? file.OpenDescriptor(STDOUT_FILENO)
                                                               : file.Open(output, sampling::PageBytes(job), keep);
  if (opened == pagefile::Error::TooLarge) return failed(QStringLiteral("the page would not fit on the disk"));
  if (opened != pagefile::Error::None) return failed(QStringLiteral("cannot create the page %1").arg(output));

  PageResult result;
  bool writeFailed = false;
  writer->Write(
      [&](const char* data, size_t size) {
        writeFailed = file.Append(data, size) != pagefile::Error::None;
        return writeFailed;
      },
      [&](size_t n) {
        result.cells += qint64(n);
        add(cells, qint64(n));
      });
  add(cells, -result.cells);
  if (writeFailed || file.Commit() != pagefile::Error::None) {
    file.Discard();
    return failed(QStringLiteral("cannot write the page %1").arg(output));
  }
  result.written = true;
  return result;
}

}  // namespace cli
