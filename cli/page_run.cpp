#include "cli/page_run.h"

#include "app/numbers.h"
#include "convert/page_file.h"
#include "settings/aspect.h"
#include "source/file_names.h"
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

void add(std::atomic<qint64>* counter, qint64 v) {
  if (counter) counter->fetch_add(v, std::memory_order_relaxed);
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

PageResult ConvertPicture(const QString& picture, const QByteArray& input, const QString& output,
                          const PageRequest& request, const std::vector<source::FileIdentity>& protect,
                          std::atomic<qint64>* cells, source::MemoryBudget& budget) {
  // The memory is taken before the picture is decoded: the decoding's peak and
  // the page's writer, held until the page is written.
  std::optional<source::MemoryBudget::Hold> hold;
  const source::MemoryGate gate = [&](QSize size, double& bytes, double* available) {
    const PagePlan plan = PlanFor(request, float(size.width()), float(size.height()));
    if (plan.grid)
      bytes += sampling::WriterBytes(convert::JobOf(*plan.grid, plan.selection, request.mode, request.customText, {}));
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

  std::optional<sampling::PageWriter> writer = convert::NewWriter(*plan.grid, job);
  if (!writer) return failed(QStringLiteral("the page is too large to make"));

  const QString shownOutput = source::PrintableFileName(output);
  pagefile::PageFile file;
  std::vector<source::FileIdentity> keep = protect;
  keep.push_back(loaded.file);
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

}  // namespace cli
