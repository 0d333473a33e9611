#include "cli/page_run.h"

#include "app/numbers.h"
#include "convert/page_file.h"
#include "settings/aspect.h"
#include "source/decode/file_names.h"
#include "source/decode/picture_stream.h"
#include "view/fit.h"

#include <cerrno>
#include <new>
#include <unistd.h>

namespace cli {

namespace {

bool isPositive(const QString& text) { return settings::IsWholeNumberText(text) && text != QLatin1String("0"); }

PageResult failed(const QString& cause) {
  PageResult r;
  r.cause = cause;
  return r;
}

// The cause of a picture that failed before or while it was read.
PageResult failed(source::LoadError error, int systemError = 0) {
  source::LoadedPicture picture;
  picture.error = error;
  picture.systemError = systemError;
  return failed(source::CauseText(picture));
}

void add(std::atomic<qint64>* counter, qint64 v) {
  if (counter) counter->fetch_add(v, std::memory_order_relaxed);
}

// The job of a plan for a picture of a size; its pixels are set later.
sampling::PageJob jobOf(const PagePlan& plan, const PageRequest& request, int width, int height) {
  sampling::PageJob job = convert::JobOf(*plan.grid, plan.selection, request.mode, request.customText, QImage());
  job.picture.width = width;
  job.picture.height = height;
  return job;
}

const QString kTooLargeToMake = QStringLiteral("the page is too large to make");

// Writes the page of a job whose pixels are at hand.
PageResult writePage(const convert::Grid& grid, const sampling::PageJob& job, const QString& output,
                     std::vector<source::FileIdentity> keep, const source::FileIdentity& picture,
                     std::atomic<qint64>* cells) {
  std::optional<sampling::PageWriter> writer = convert::NewWriter(grid, job);
  if (!writer) return failed(kTooLargeToMake);

  const QString shownOutput = source::PrintableFileName(output);
  pagefile::PageFile file;
  keep.push_back(picture);
  const bool toStandardOutput = output == QLatin1String("-");
  const double pageBytes = sampling::PageBytes(job);
  const pagefile::Error opened =
      toStandardOutput ? file.OpenDescriptor(STDOUT_FILENO) : file.Open(output, pageBytes, keep);
  if (opened == pagefile::Error::TooLarge) return failed(QStringLiteral("the page would not fit on the disk"));
  if (opened != pagefile::Error::None) return failed(QStringLiteral("cannot create the page %1").arg(shownOutput));

  PageResult result;
  bool writeFailed = false, readerGone = false;
  writer->Write(
      [&](const char* data, size_t size) {
        writeFailed = file.Append(data, size) != pagefile::Error::None;
        readerGone = writeFailed && toStandardOutput && errno == EPIPE;
        return writeFailed;
      },
      [&](size_t n) {
        result.cells += qint64(n);
        add(cells, qint64(n));
      });
  if (writeFailed || file.Commit() != pagefile::Error::None) {
    file.Discard();
    PageResult r = failed(QStringLiteral("cannot write the page %1").arg(shownOutput));
    r.readerGone = readerGone;
    r.cells = result.cells;
    return r;
  }
  result.written = true;
  result.bytes = pageBytes;
  return result;
}

// The memory a run holds beside the picture: the page's writer.
double writerBytes(const PagePlan& plan, const PageRequest& request) {
  if (!plan.grid) return 0;
  return sampling::WriterBytes(convert::JobOf(*plan.grid, plan.selection, request.mode, request.customText, {}));
}

// The one line of a run refused its memory.
PageResult noMemory(double needed, double available) {
  source::LoadedPicture picture;
  picture.error = source::LoadError::NoMemory;
  picture.neededBytes = needed;
  picture.availableBytes = available;
  return failed(source::CauseText(picture));
}

}  // namespace

bool IsWidthText(const QString& text) { return isPositive(text); }

bool IsHeightText(const QString& text) { return isPositive(text) && numbers::TextToInteger(text).has_value(); }

PagePlan PlanFor(const PageRequest& request, float pw, float ph) {
  PagePlan plan;
  // The selection: the whole picture, or the region fitted as a dragged rectangle is.
  plan.selection = sampling::Selection{0, 0, pw, ph};
  if (request.region) {
    plan.selection = view::FitIntoPicture(*request.region, pw, ph);
    if (!(plan.selection.width > 0 && plan.selection.height > 0)) {
      plan.cause = QStringLiteral("the region lies outside the picture");
      return plan;
    }
  }
  const sampling::Selection& sel = plan.selection;

  // The size texts, derived under the aspect lock as the size fields derive them.
  if (request.width && request.height) {
    plan.widthText = *request.width;
    plan.heightText = *request.height;
  } else if (request.height) {
    plan.heightText = *request.height;
    const auto rows = numbers::TextToInteger(plan.heightText);
    plan.widthText = numbers::FloatText(float(settings::WidthForHeight(sel.width, sel.height, rows.value_or(0))));
    if (!settings::IsWholeNumberText(plan.widthText)) {
      plan.cause = QStringLiteral("the width for %1 rows, %2, is too large").arg(plan.heightText, plan.widthText);
      return plan;
    }
  } else {
    plan.widthText = request.width.value_or(QStringLiteral("50"));
    plan.heightText = numbers::DoubleText(settings::HeightForWidth(sel.width, sel.height, numbers::Value(plan.widthText)));
    if (!settings::IsWholeNumberText(plan.heightText) || !numbers::TextToInteger(plan.heightText)) {
      plan.cause = QStringLiteral("the height for %1 columns, %2, is above 32767").arg(plan.widthText, plan.heightText);
      return plan;
    }
  }
  plan.grid = convert::GridOf(plan.widthText, plan.heightText);
  if (!plan.grid)
    plan.cause = QStringLiteral("nothing to convert at %1 x %2 characters").arg(plan.widthText, plan.heightText);
  return plan;
}

std::optional<PageResult> ConvertAsStream(const QString& picture, const QByteArray& input, const QString& output,
                                          const PageRequest& request,
                                          const std::vector<source::FileIdentity>& protect,
                                          std::atomic<qint64>* cells, source::MemoryBudget& budget) {
  source::OpenedStream opened = picture.isEmpty() ? source::OpenPictureStream(input) : source::OpenPictureStream(picture);
  if (opened.wholePicture) return std::nullopt;
  if (opened.error != source::LoadError::None) return failed(opened.error, opened.systemError);
  source::PictureStream& stream = *opened.stream;
  const QSize size = stream.Size();

  const PagePlan plan = PlanFor(request, float(size.width()), float(size.height()));
  // The checks come in the whole picture's order: a damaged picture is said
  // to be damaged before its sizes are refused, so a refused plan still reads
  // the stream through.
  std::optional<sampling::PageJob> job;
  if (plan.grid) job = jobOf(plan, request, size.width(), size.height());
  const bool writable = job && convert::WriterFits(*plan.grid, *job);
  const std::vector<int32_t> rows = writable ? sampling::SampledRows(*job) : std::vector<int32_t>();
  const std::vector<int32_t> columns = writable ? sampling::SampledColumns(*job) : std::vector<int32_t>();

  // The memory is taken before the rows are read: the pixels kept, the
  // decoder's own (a JPEG's coefficients) and the page's writer, held until
  // the page is written.
  double needed = double(rows.size()) * double(columns.size()) * 4 + stream.WorkingBytes() + writerBytes(plan, request);
  double available = 0;
  const std::optional<source::MemoryBudget::Hold> hold = budget.Take(needed, &available);
  if (!hold) return noMemory(needed, available);

  sampling::SampledPicture sampled;
  const source::LoadError read = stream.Read(rows, columns, source::kWorkspaceColour, &sampled);
  if (read != source::LoadError::None) return failed(read);
  if (!plan.grid) return failed(plan.cause);
  if (!writable) return failed(kTooLargeToMake);
  job->sampled = &sampled;
  return writePage(*plan.grid, *job, output, protect, opened.file, cells);
}

PageResult ConvertPicture(const QString& picture, const QByteArray& input, const QString& output,
                          const PageRequest& request, const std::vector<source::FileIdentity>& protect,
                          std::atomic<qint64>* cells, source::MemoryBudget& budget) {
  // A JPEG or PNG that the stream reads exactly as the loader does.
  if (std::optional<PageResult> streamed = ConvertAsStream(picture, input, output, request, protect, cells, budget))
    return *streamed;

  // Every other picture: loaded whole, as the window loads it. The memory is
  // taken before the picture is decoded: the decoding's peak and the page's
  // writer, held until the page is written.
  std::optional<source::MemoryBudget::Hold> hold;
  const source::MemoryGate gate = [&](QSize size, double& bytes, double* available) {
    bytes += writerBytes(PlanFor(request, float(size.width()), float(size.height())), request);
    hold = budget.Take(bytes, available);
    return hold.has_value();
  };
  const source::LoadedPicture loaded = picture.isEmpty()
                                           ? source::LoadPicture(input, source::kWorkspaceColour, gate)
                                           : source::LoadPicture(picture, source::kWorkspaceColour, gate);
  if (loaded.image.isNull()) return failed(source::CauseText(loaded));

  const PagePlan plan = PlanFor(request, float(loaded.image.width()), float(loaded.image.height()));
  if (!plan.grid) return failed(plan.cause);
  const sampling::PageJob job = convert::JobOf(*plan.grid, plan.selection, request.mode, request.customText, loaded.image);
  return writePage(*plan.grid, job, output, protect, loaded.file, cells);
}

}  // namespace cli
