#include "cli/convert_one.h"

#include "cli/module.h"
#include "core/base/numbers.h"
#include "core/cells/aspect.h"
#include "core/base/file_names.h"
#include "core/base/limits.h"
#include "core/decode/picture_stream.h"
#include "core/cells/fit.h"
#include "core/art/parts.h"
#include "core/formats/art_choices.h"

#include <QFileInfo>
#include <cerrno>
#include <new>
#include <unistd.h>

namespace cli {

namespace {

bool isPositive(const QString& text) { return settings::IsWholeNumberText(text) && text != QLatin1String("0"); }

Result failed(const QString& cause) {
  Result r;
  r.cause = cause;
  return r;
}

// The cause of a picture that failed before or while it was read.
Result failed(decode::LoadError error, int systemError = 0) {
  decode::LoadStatus picture;
  picture.error = error;
  picture.systemError = systemError;
  Result r = failed(decode::CauseText(picture));
  r.noMemory = error == decode::LoadError::NoMemory;
  return r;
}

void add(std::atomic<qint64>* counter, qint64 v) {
  if (counter) counter->fetch_add(v, std::memory_order_relaxed);
}

// The job of a plan for a picture of a size; its pixels are set later.
sampling::PageJob jobOf(const Plan& plan, const Request& request, int width, int height) {
  sampling::PageJob job = convert::JobOf(*plan.grid, plan.selection, request.mode, request.customText, {});
  job.picture.width = width;
  job.picture.height = height;
  return job;
}

const QString kTooLargeToMake = QStringLiteral("the page is too large to make");

// Whether a format's writer for a job may be made; the cause when it may not.
// *forMemory says that only the memory the process may still take refused
// it: another run's end may make room for it.
QString formatRefusal(const convert::Grid& grid, const formats::Job& job, double* forMemory) {
  *forMemory = 0;
  const double writer = sampling::WriterBytes(job.cells);
  if (!grid.rowBound || writer > convert::kLargestWriterBytes) return kTooLargeToMake;
  if (!convert::WriterFits(grid, job.cells)) {
    *forMemory = writer;
    return kTooLargeToMake;
  }
  if (job.kind == formats::Kind::Png) {
    const formats::PictureSize size = formats::PictureSizeOf(job);
    if (size.Empty()) return QStringLiteral("the picture would have no pixels");
    if (size.TooLarge())
      return QStringLiteral("the picture would be %1 x %2 pixels, more than %3 a side")
          .arg(size.width, 0, 'f', 0)
          .arg(size.height, 0, 'f', 0)
          .arg(base::kLargestSide);
  }
  // What the page's writer holds is what fits above.
  if (job.kind == formats::Kind::Page && !formats::Tuned(job)) return {};
  const double held = formats::HeldBytes(job);
  if (held > convert::kLargestWriterBytes) return kTooLargeToMake;
  if (held > base::AvailableMemory()) {
    *forMemory = held;
    return kTooLargeToMake;
  }
  return {};
}

// Why a target cannot take the page of `picture`, in the words of the run:
// another picture of the run is named.
QString refusalText(const output::Refusal& refusal, const std::vector<base::FileIdentity>& keep,
                    const RunPictures& protect, const base::FileIdentity& picture) {
  if (refusal.kind == output::Refusal::ThePicture && refusal.picture < keep.size()) {
    const base::FileIdentity& hit = keep[refusal.picture];
    const bool itself = picture.known && hit.device == picture.device && hit.inode == picture.inode;
    if (!itself && refusal.picture < size_t(protect.names.size()))
      return QStringLiteral("is another picture of this run (%1)")
          .arg(base::PrintableFileName(protect.names[qsizetype(refusal.picture)]));
  }
  return output::RefusalText(refusal);
}

// Writes the format's output of a job whose pixels are at hand.
Result writeOutput(const convert::Grid& grid, const formats::Job& job, const QString& output,
                   const RunPictures& protect, const base::FileIdentity& picture, std::atomic<qint64>* cells,
                   output::Named named) {
  double forMemory = 0;
  const QString refusal = formatRefusal(grid, job, &forMemory);
  if (!refusal.isEmpty()) {
    Result r = failed(refusal);
    // Refused only for the memory others hold now: tried again alone.
    r.noMemory = forMemory > 0;
    r.neededBytes = forMemory;
    return r;
  }

  const QString shownOutput = base::PrintableFileName(output);
  output::OutputFile file;
  std::vector<base::FileIdentity> keep = protect.files;
  keep.push_back(picture);
  const bool toStandardOutput = output == QLatin1String("-");
  const double exactBytes = formats::ExactBytes(job);
  const output::Error opened = toStandardOutput ? file.OpenDescriptor(STDOUT_FILENO)
                                                : file.Open(output, std::max(0.0, exactBytes), keep, named);
  if (opened == output::Error::TooLarge) return failed(QStringLiteral("the page would not fit on the disk"));
  if (opened != output::Error::None)
    return failed(QStringLiteral("cannot create the page %1: %2")
                      .arg(shownOutput, refusalText(file.Refused(), keep, protect, picture)));

  Result result;
  bool writeFailed = false, readerGone = false, made = true;
  double bytes = 0;
  try {
    made = !formats::Write(
               job,
               [&](const char* data, size_t size) {
                 writeFailed = file.Append(data, size) != output::Error::None;
                 readerGone = writeFailed && toStandardOutput && errno == EPIPE;
                 bytes += double(size);
                 return writeFailed;
               },
               [&](size_t n) {
                 result.cells += qint64(n);
                 add(cells, qint64(n));
               }) ||
           writeFailed;
  } catch (const std::bad_alloc&) {
    made = false;
  }
  if (!made && !writeFailed) {
    file.Discard();
    Result r = failed(QStringLiteral("too large for the memory available"));
    r.cells = result.cells;
    r.noMemory = !toStandardOutput || bytes == 0;
    return r;
  }
  if (writeFailed || file.Commit() != output::Error::None) {
    const int error = file.WriteError();
    file.Discard();
    Result r = failed(error ? QStringLiteral("cannot write the page %1: %2").arg(shownOutput, output::WriteErrorText(error))
                            : QStringLiteral("cannot write the page %1").arg(shownOutput));
    r.readerGone = readerGone;
    r.cells = result.cells;
    return r;
  }
  result.written = true;
  result.bytes = bytes;
  return result;
}

// The memory a run holds beside the picture: the format's writer.
double writerBytes(const Plan& plan, const Request& request) {
  if (!plan.grid) return 0;
  return formats::HeldBytes(
      FormatJob(request, convert::JobOf(*plan.grid, plan.selection, request.mode, request.customText, {}), {}));
}

// The one line of a run refused its memory.
Result noMemory(double needed, double available) {
  decode::LoadStatus picture;
  picture.error = decode::LoadError::NoMemory;
  picture.neededBytes = needed;
  picture.availableBytes = available;
  Result r = failed(decode::CauseText(picture));
  r.noMemory = true;
  r.neededBytes = needed;
  return r;
}

// The rows or columns an axis of the art's cells reads at points: each
// cell's page point and, for a symbol set read in parts, each part's own,
// ascending, each once.
std::vector<int32_t> pointsOf(const art::Axis& axis, bool parts) {
  std::vector<int32_t> at;
  for (const int p : axis.point)
    if (p >= 0) at.push_back(p);
  if (parts)
    for (const int p : axis.partPoint)
      if (p >= 0) at.push_back(p);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

// A streamed picture's cells from the art layer, held until the stream is
// read through (a damaged picture writes nothing), then written. The cells'
// areas take every row of the selection as it is decoded; points take only
// their rows and columns, each kept row handed over at its place in a row of
// the picture's width.
Result convertArt(decode::PictureStream& stream, const decode::OpenedStream& opened, const convert::Grid& grid,
                  formats::Job job, double writer, const QString& output, const RunPictures& protect,
                  std::atomic<qint64>* cells, base::MemoryBudget& budget, output::Named named) {
  const art::Job artJob = formats::ArtJobOf(job);
  const art::Layout layout = art::LayoutOf(artJob);
  const bool averaged = layout.averaged;
  const bool parts = !averaged && layout.parts.Count() > 1;
  const std::vector<int32_t> rows = averaged ? std::vector<int32_t>() : pointsOf(layout.rows, parts);
  const std::vector<int32_t> columns = averaged ? std::vector<int32_t>() : pointsOf(layout.columns, parts);
  const double count = sampling::ColumnCount(job.cells.columnBound) * sampling::RowCount(job.cells.rowBound);
  // The cells' areas take the stored rows as they come, turned upright by
  // the art layer; points are kept upright by the stream.
  const decode::Orientation o = averaged ? stream.Turned() : decode::Orientation{};
  const art::Turn turn{o.swapped, o.reverseX, o.reverseY};
  // The cells held, a row of the picture (and its gathered pixels), the
  // points kept, what the decoder holds and the format's writer with the
  // art layer's own (more of it for a turned picture, whose cell rows it
  // holds till the end).
  const double width = std::max({1, artJob.pictureWidth, artJob.pictureHeight});
  const double needed = count * double(sizeof(art::Cell)) + width * 4 * 3 +
                        double(rows.size()) * double(columns.size()) * 4 + opened.workingBytes + writer +
                        art::CellStream::HeldBytes(artJob, turn) - art::CellStream::HeldBytes(artJob);
  double available = 0;
  const std::optional<base::MemoryBudget::Hold> hold = budget.Take(needed, &available);
  if (!hold) return noMemory(needed, available);

  std::vector<art::Cell> made;
  std::unique_ptr<art::CellStream> art;
  decode::LoadError read = decode::LoadError::None;
  try {
    made.reserve(size_t(count));
    const auto begin = [&] {
      made.clear();
      art = std::make_unique<art::CellStream>(
          artJob,
          [&made](int, const art::Cell* row, size_t n) {
            made.insert(made.end(), row, row + n);
            return false;
          },
          turn);
    };
    begin();
    if (averaged) {
      // The stored rows and columns the cells' areas and points read.
      const art::CellStream::Span span = art->StoredSpan();
      const QSize stored = o.swapped ? stream.Size().transposed() : stream.Size();
      read = stream.ReadRows(std::max(0, span.firstRow), std::min(stored.height() - 1, span.lastRow),
                             std::max(0, span.firstColumn), std::min(stored.width() - 1, span.lastColumn),
                             decode::kWorkspaceColour, [&](int y, const base::Rgb32* row) { art->Add(y, row); }, begin);
    } else {
      sampling::SampledPicture sampled;
      read = stream.Read(rows, columns, decode::kWorkspaceColour, &sampled);
      if (read == decode::LoadError::None) {
        std::vector<uint32_t> line(size_t(width), 0);
        for (const int32_t y : rows) {
          const uint32_t* kept = sampling::Row(sampled.kept, sampled.rowSlot[size_t(y)]);
          for (const int32_t x : columns) line[size_t(x)] = kept[sampled.columnSlot[size_t(x)]];
          art->Add(y, line.data());
        }
      }
    }
    if (read == decode::LoadError::None) art->Finish();
  } catch (const std::bad_alloc&) {
    return noMemory(needed, available);
  }
  if (read != decode::LoadError::None) return failed(read);
  job.artCells = &made;
  return writeOutput(grid, job, output, protect, opened.file, cells, named);
}

}  // namespace

formats::Job FormatJob(const Request& request, const sampling::PageJob& cells, const QString& picture) {
  formats::Job job;
  job.kind = request.format;
  job.cells = cells;
  if (cells.mode == page::CharMode::ColorAnyChar) job.cellText = page::ShownText(request.customText);
  job.colors = request.colors;
  job.title = picture.isEmpty() ? QStringLiteral("stdin") : QFileInfo(picture).fileName();
  job.choices = request.choices;
  return job;
}

bool IsWidthText(const QString& text) { return isPositive(text); }

bool IsHeightText(const QString& text) { return isPositive(text) && numbers::TextToInteger(text).has_value(); }

Plan PlanFor(const Request& request, float pw, float ph) {
  Plan plan;
  // The selection: the whole picture, or the region fitted as a dragged rectangle is.
  plan.selection = sampling::Selection{0, 0, pw, ph};
  if (request.region) {
    plan.selection = view::FitIntoPicture(*request.region, pw, ph);
    // What the window can hold: a left edge on the picture, and a top on it
    // or on its bottom edge (a press on the last half row starts the drag at
    // the row below, and the fitted height is 0).
    if (!(plan.selection.left < pw && plan.selection.top <= ph)) {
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
      plan.cause = QStringLiteral("the height for %1 columns, %2, is above %3")
                       .arg(plan.widthText, plan.heightText, QString::number(base::kLargestSide));
      return plan;
    }
  }
  plan.grid = convert::GridOf(plan.widthText, plan.heightText);
  if (!plan.grid)
    plan.cause = QStringLiteral("nothing to convert at %1 x %2 characters").arg(plan.widthText, plan.heightText);
  return plan;
}

std::optional<Result> ConvertAsStream(const QString& picture, const QByteArray& input, const QString& output,
                                      const Request& request, const RunPictures& protect, std::atomic<qint64>* cells,
                                      base::MemoryBudget& budget, output::Named named) {
  decode::OpenedStream opened = picture.isEmpty() ? decode::OpenPictureStream(input) : decode::OpenPictureStream(picture);
  if (opened.wholePicture) return std::nullopt;
  if (opened.error != decode::LoadError::None) return failed(opened.error, opened.systemError);
  decode::PictureStream& stream = *opened.stream;
  const QSize size = stream.Size();

  const Plan plan = PlanFor(request, float(size.width()), float(size.height()));
  // The checks come in the whole picture's order: a damaged picture is said
  // to be damaged before its sizes are refused, so a refused plan still reads
  // the stream through.
  std::optional<sampling::PageJob> job;
  if (plan.grid) job = jobOf(plan, request, size.width(), size.height());
  // The cause is kept: the memory may change before it is told.
  double forMemory = 0;
  const QString refusal = job ? formatRefusal(*plan.grid, FormatJob(request, *job, picture), &forMemory) : QString();
  const bool writable = job && refusal.isEmpty();
  if (writable && !request.choices.Neutral())
    return convertArt(stream, opened, *plan.grid, FormatJob(request, *job, picture), writerBytes(plan, request), output,
                      protect, cells, budget, named);
  const std::vector<int32_t> rows = writable ? sampling::SampledRows(*job) : std::vector<int32_t>();
  const std::vector<int32_t> columns = writable ? sampling::SampledColumns(*job) : std::vector<int32_t>();

  // The memory is taken before the rows are read: the pixels kept, what the
  // decoder holds beside them and the format's writer, held until the output
  // is written.
  double needed = double(rows.size()) * double(columns.size()) * 4 + opened.workingBytes + writerBytes(plan, request);
  double available = 0;
  const std::optional<base::MemoryBudget::Hold> hold = budget.Take(needed, &available);
  if (!hold) return noMemory(needed, available);

  sampling::SampledPicture sampled;
  const decode::LoadError read = stream.Read(rows, columns, decode::kWorkspaceColour, &sampled);
  if (read != decode::LoadError::None) return failed(read);
  if (!plan.grid) return failed(plan.cause);
  job->sampled = &sampled;
  if (!writable) {
    Result r = failed(refusal);
    r.noMemory = forMemory > 0;  // refused only for the memory others hold now: tried again alone
    r.neededBytes = forMemory;
    return r;
  }
  return writeOutput(*plan.grid, FormatJob(request, *job, picture), output, protect, opened.file, cells, named);
}

Result ConvertPicture(const QString& picture, const QByteArray& input, const QString& output,
                      const Request& request, const RunPictures& protect, std::atomic<qint64>* cells,
                      base::MemoryBudget& budget, output::Named named) {
  if (request.format == formats::Kind::Png) {
    const QString refusal = DrawingRefusal();
    if (!refusal.isEmpty()) return failed(refusal);
  }
  // A JPEG or PNG that the stream reads exactly as the loader does.
  if (std::optional<Result> streamed = ConvertAsStream(picture, input, output, request, protect, cells, budget, named))
    return *streamed;
  // Every other picture: loaded whole.
  return ConvertWhole(picture, input, output, request, protect, cells, budget, named);
}

Result ConvertWhole(const QString& picture, const QByteArray& input, const QString& output,
                    const Request& request, const RunPictures& protect, std::atomic<qint64>* cells,
                    base::MemoryBudget& budget, output::Named named) {
  const ModuleParts* const module = Module();
  if (!module) return failed(QStringLiteral("cannot open the module that loads this picture: %1").arg(ModuleFailure()));
  // The memory is taken before the picture is decoded: the decoding's peak
  // and the format's writer, held until the output is written.
  std::optional<base::MemoryBudget::Hold> hold;
  const decode::MemoryGate gate = [&](QSize size, double& bytes, double* available) {
    bytes += writerBytes(PlanFor(request, float(size.width()), float(size.height())), request);
    hold = budget.Take(bytes, available);
    return hold.has_value();
  };
  const WholePicture loaded = picture.isEmpty() ? module->loadBytes(input, decode::kWorkspaceColour, gate)
                                                : module->loadFile(picture, decode::kWorkspaceColour, gate);
  if (!loaded.held) {
    Result r = failed(decode::CauseText(loaded));
    r.noMemory = loaded.error == decode::LoadError::NoMemory;
    r.neededBytes = loaded.neededBytes;
    return r;
  }

  const Plan plan = PlanFor(request, float(loaded.pixels.width), float(loaded.pixels.height));
  if (!plan.grid) return failed(plan.cause);
  const sampling::PageJob job =
      convert::JobOf(*plan.grid, plan.selection, request.mode, request.customText, loaded.pixels);
  return writeOutput(*plan.grid, FormatJob(request, job, picture), output, protect, loaded.file, cells, named);
}

std::optional<QSize> PictureSize(const QString& path) {
  if (const std::optional<QSize> size = decode::StreamSize(path)) return size;
  const ModuleParts* const module = Module();
  return module ? module->pictureSize(path) : std::nullopt;
}

bool MayBeAPicture(const QByteArray& start) {
  if (decode::StartsAsJpegOrPng(start)) return true;
  const ModuleParts* const module = Module();
  return !module || module->mayBeAPicture(start);
}

std::optional<QSize> SizeBoundingTheFile(const QByteArray& start) {
  if (decode::StartsAsJpegOrPng(start)) return std::nullopt;
  const ModuleParts* const module = Module();
  return module ? module->sizeBoundingTheFile(start) : std::nullopt;
}

}  // namespace cli
