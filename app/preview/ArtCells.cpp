#include "app/preview/ArtCells.h"

#include "core/art/parts.h"
#include "core/base/memory.h"

#include <algorithm>
#include <new>

namespace preview {

namespace {

// The table is built only when it leaves this share of the memory the
// process may still take for everything else.
constexpr double kTableShare = 0.5;

art::Picture pixelsOf(const QImage& image) {
  return {image.constBits(), image.width(), image.height(), size_t(image.bytesPerLine())};
}

// The pieces of cell rows worked out on two threads at once, the odd ones on
// a thread of its own; none once `stopped` says so.
void inTwo(int pieces, const std::function<void(int)>& each, const std::function<bool()>& stopped) {
  const auto run = [&](int first, int step) {
    for (int k = first; k < pieces && !stopped(); k += step) each(k);
  };
  std::thread other;
  try {
    if (pieces > 1) other = std::thread([&] { run(1, 2); });
  } catch (const std::system_error&) {
    run(0, 1);
    return;
  }
  run(0, other.joinable() ? 2 : 1);
  if (other.joinable()) other.join();
}

// Pieces of rows enough to stop soon when a newer request comes.
constexpr int kPieces = 16;

}  // namespace

ArtCells::ArtCells(QObject* receiver, std::function<void(int, Cells)> done)
    : receiver_(receiver), done_(std::move(done)), worker_([this] { run(); }) {}

ArtCells::~ArtCells() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void ArtCells::Request(int request, const art::Job& job, const QImage& picture) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = Work{request, job, picture};
    latest_ = request;
  }
  wake_.notify_one();
}

void ArtCells::Forget() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    forget_ = true;
  }
  wake_.notify_one();
}

bool ArtCells::FromTable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fromTable_;
}

double ArtCells::BytesFor(const art::Job& job) {
  const double cells = std::max(0, job.grid.Columns()) * double(std::max(0, job.grid.Rows()));
  const double parts = art::PartsFor(job.choices).Count();
  // The cells, every row's statistics (a table's way), the stream's own.
  return cells * (sizeof(art::Cell) + (parts + 1) * sizeof(art::Rgb) + 1) + art::CellStream::HeldBytes(job);
}

void ArtCells::run() {
  for (;;) {
    Work work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || forget_ || waiting_; });
      if (stop_) return;
      if (forget_) {
        forget_ = false;
        table_ = art::SummedArea();
        tableOf_ = 0;
        tableTried_ = false;
        if (!waiting_) continue;
      }
      work = std::move(*waiting_);
      waiting_.reset();
    }
    Cells cells;
    try {
      cells = cellsOf(work);
    } catch (const std::bad_alloc&) {
      cells = nullptr;
    }
    const int request = work.request;
    if (request != latest_) continue;  // replaced meanwhile: stopped, or made in vain
    QMetaObject::invokeMethod(
        receiver_, [done = done_, request, cells] { done(request, cells); }, Qt::QueuedConnection);
  }
}

ArtCells::Cells ArtCells::cellsOf(const Work& work) {
  const art::Picture picture = pixelsOf(work.picture);
  const auto replaced = [this, request = work.request] { return latest_ != request; };
  bool fromTable = false;
  std::shared_ptr<std::vector<art::Cell>> cells;
  if (work.job.choices.Averaged()) {
    if (!tableTried_ || tableOf_ != work.picture.cacheKey()) {
      table_ = art::SummedArea();
      tableOf_ = work.picture.cacheKey();
      tableTried_ = true;
      if (art::SummedArea::BytesFor(picture.width, picture.height) <= base::AvailableMemory() * kTableShare)
        table_.Build(picture);
    }
    if (table_.Built() && art::SummedArea::Exact(art::LayoutOf(work.job))) {
      cells = std::make_shared<std::vector<art::Cell>>(art::CellsOf(
          work.job, table_, picture, kPieces,
          [&](int pieces, const std::function<void(int)>& each) { inTwo(pieces, each, replaced); }));
      fromTable = true;
    }
  }
  if (!cells) {
    // The picture's rows, as the converter's stream reads them, until a newer request comes.
    cells = std::make_shared<std::vector<art::Cell>>();
    art::CellStream stream(work.job, [&](int, const art::Cell* row, size_t n) {
      cells->insert(cells->end(), row, row + n);
      return replaced();
    });
    stream.AddAll(picture);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  fromTable_ = fromTable;
  return cells;
}

}  // namespace preview
