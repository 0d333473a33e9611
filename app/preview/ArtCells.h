#pragma once
// The art layer's cells for the preview, worked out beside the window's
// thread so that the window never waits for them: from a summed-area table
// of the picture when the choices read the cells' areas (built once for a
// picture, when its memory can be had; a table that cannot be had fails
// nothing), else from the picture's rows as the converter's stream reads
// them, which gives the same cells. A new request replaces the one waiting
// and stops the one being worked out; each result is handed to the window
// on its own thread, which drops those of requests it has replaced since.
#include "core/art/art.h"
#include "core/art/summed.h"

#include <QImage>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace preview {

class ArtCells {
 public:
  using Cells = std::shared_ptr<const std::vector<art::Cell>>;
  // done(request, cells) is called on the thread of `receiver`, cells null
  // when their memory could not be had.
  ArtCells(QObject* receiver, std::function<void(int request, Cells cells)> done);
  ~ArtCells();
  ArtCells(const ArtCells&) = delete;
  ArtCells& operator=(const ArtCells&) = delete;

  // The cells of a job over a picture (whose pixels the copy keeps).
  void Request(int request, const art::Job& job, const QImage& picture);
  // The table goes, its memory with it (the preview is hidden).
  void Forget();
  // Whether the last cells came from a summed-area table (tests, the benchmark).
  bool FromTable() const;

  // The most the cells of a job hold while they are made, in bytes.
  static double BytesFor(const art::Job& job);

 private:
  struct Work {
    int request = 0;
    art::Job job;
    QImage picture;
  };
  void run();
  Cells cellsOf(const Work& work);

  QObject* receiver_;
  std::function<void(int, Cells)> done_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Work> waiting_;
  bool forget_ = false, stop_ = false, fromTable_ = false;
  // The latest request: a piece of work for an older one stops early.
  std::atomic<int> latest_{0};
  // The worker's own: the table of the picture it was built for (tried once
  // for each picture).
  art::SummedArea table_;
  qint64 tableOf_ = 0;
  bool tableTried_ = false;
  std::thread worker_;
};

}  // namespace preview
