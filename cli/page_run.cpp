#include "cli/page_run.h"

#include "app/numbers.h"
#include "convert/job.h"
#include "convert/page_file.h"
#include "settings/aspect.h"
#include "source/picture_stream.h"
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

// What both ways to a page share once the picture's size is known: the
// selection, the size texts and the grid, as the window derives them.
struct Plan {
  convert::Grid grid;
  sampling::PageJob job;
};

std::optional<Plan> planFor(const PageRequest& request, float pw, float ph, PageResult* failure) {
  // The selection: the whole picture, or the region fitted as a dragged rectangle is.
  sampling::Selection selection{0, 0, pw, ph};
  if (request.region) {
    selection = view::FitIntoPicture(*request.region, pw, ph);
    if (!(selection.width > 0 && selection.height > 0)) {
      *failure = failed(QStringLiteral("the region lies outside the picture"));
      return std::nullopt;
    }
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
    if (!IsWidthText(widthText)) {
      *failure = failed(QStringLiteral("the width for %1 rows, %2, is too large").arg(heightText, widthText));
      return std::nullopt;
    }
  } else {
    widthText = request.width.value_or(QStringLiteral("50"));
    heightText = numbers::DoubleText(settings::HeightForWidth(selection.width, selection.height, numbers::Value(widthText)));
    if (!IsHeightText(heightText)) {
      *failure = failed(QStringLiteral("the height for %1 columns, %2, is above 32767").arg(widthText, heightText));
      return std::nullopt;
    }
  }
  const auto grid = convert::GridOf(widthText, heightText);
  if (!grid) {
    *failure = failed(QStringLiteral("nothing to convert at %1 x %2 characters").arg(widthText, heightText));
    return std::nullopt;
  }
  Plan plan{*grid, convert::JobOf(*grid, selection, request.mode, request.customText, QImage())};
  plan.job.picture.width = int(pw);
  plan.job.picture.height = int(ph);
  return plan;
}

const QString kTooLargeToMake = QStringLiteral("the page is too large to make");

// Writes the page of a job whose pixels are at hand.
PageResult writePage(const Plan& plan, const QString& output, const std::vector<source::FileIdentity>& keep,
                     std::atomic<qint64>* cells) {
  std::optional<sampling::PageWriter> writer = convert::NewWriter(plan.grid, plan.job);
  if (!writer) return failed(kTooLargeToMake);

  pagefile::PageFile file;
  const pagefile::Error opened = output == QLatin1String("-") ? file.OpenDescriptor(STDOUT_FILENO)
                                                               : file.Open(output, sampling::PageBytes(plan.job), keep);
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

std::vector<source::FileIdentity> plus(std::vector<source::FileIdentity> files, const source::FileIdentity& file) {
  files.push_back(file);
  return files;
}

}  // namespace

std::optional<PageResult> ConvertAsStream(const QString& picture, const QByteArray& input, const QString& output,
                                          const PageRequest& request,
                                          const std::vector<source::FileIdentity>& protect,
                                          std::atomic<qint64>* cells) {
  source::OpenedStream opened = picture.isEmpty() ? source::OpenPictureStream(input) : source::OpenPictureStream(picture);
  if (opened.wholePicture) return std::nullopt;
  if (opened.error != source::LoadError::None) return failed(QString::fromLatin1(source::ErrorText(opened.error)));
  source::PictureStream& stream = *opened.stream;
  const QSize size = stream.Size();

  sampling::SampledPicture sampled;
  PageResult refused;
  std::optional<Plan> plan = planFor(request, float(size.width()), float(size.height()), &refused);
  // The checks come in the whole picture's order: a damaged picture is said
  // to be damaged before its sizes are refused, so a refused plan still reads
  // the stream through.
  const bool writable = plan && convert::NewWriter(plan->grid, plan->job);
  const std::vector<int32_t> rows = writable ? sampling::SampledRows(plan->job) : std::vector<int32_t>();
  const std::vector<int32_t> columns = writable ? sampling::SampledColumns(plan->job) : std::vector<int32_t>();
  const source::LoadError read = stream.Read(rows, columns, source::kWorkspaceColour, &sampled);
  if (read != source::LoadError::None) return failed(QString::fromLatin1(source::ErrorText(read)));
  if (!plan) return refused;
  if (!writable) return failed(kTooLargeToMake);
  plan->job.sampled = &sampled;
  return writePage(*plan, output, plus(protect, opened.file), cells);
}

PageResult ConvertPicture(const QString& picture, const QByteArray& input, const QString& output,
                          const PageRequest& request, const std::vector<source::FileIdentity>& protect,
                          std::atomic<qint64>* cells) {
  // A JPEG or PNG that the stream reads exactly as the loader does.
  if (std::optional<PageResult> streamed = ConvertAsStream(picture, input, output, request, protect, cells))
    return *streamed;

  // Every other picture: loaded whole, as the window loads it.
  const source::LoadedPicture loaded = picture.isEmpty() ? source::LoadPicture(input, source::kWorkspaceColour)
                                                         : source::LoadPicture(picture, source::kWorkspaceColour);
  if (loaded.image.isNull()) return failed(QString::fromLatin1(source::ErrorText(loaded.error)));
  PageResult refused;
  std::optional<Plan> plan = planFor(request, float(loaded.image.width()), float(loaded.image.height()), &refused);
  if (!plan) return refused;
  plan->job.picture = {loaded.image.constBits(), loaded.image.width(), loaded.image.height(),
                       loaded.image.bytesPerLine()};
  return writePage(*plan, output, plus(protect, loaded.file), cells);
}

}  // namespace cli
