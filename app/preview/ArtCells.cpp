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

// The cell rows in two runs at once, one of them on a thread of its own.
void inTwo(int pieces, const std::function<void(int)>& each) {
  if (pieces < 2) {
    for (int k = 0; k < pieces; ++k) each(k);
    return;
  }
  std::thread other;
  try {
    other = std::thread([&] {
      for (int k = 1; k < pieces; k += 2) each(k);
    });
  } catch (const std::system_error&) {
    for (int k = 0; k < pieces; ++k) each(k);
    return;
  }
  for (int k = 0; k < pieces; k += 2) each(k);
  other.join();
}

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
    QMetaObject::invokeMethod(
        receiver_, [done = done_, request, cells] { done(request, cells); }, Qt::QueuedConnection);
  }
}

ArtCells::Cells ArtCells::cellsOf(const Work& work) {
  const art::Picture picture = pixelsOf(work.picture);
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
      cells = std::make_shared<std::vector<art::Cell>>(art::CellsOf(work.job, table_, picture, 2, inTwo));
      fromTable = true;
    }
  }
  if (!cells) cells = std::make_shared<std::vector<art::Cell>>(art::CellsOf(work.job, picture));
  std::lock_guard<std::mutex> lock(mutex_);
  fromTable_ = fromTable;
  return cells;
}

}  // namespace preview
