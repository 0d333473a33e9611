#pragma once
// Convert's rows on their way to the page file. A narrow page's rows are
// small, and a write for each costs more than the row itself; wide rows come
// in writes too short for the file system's best (a write of a megabyte
// costs less a byte than one of a quarter of it, and much less than one of a
// row of 120 KB). So the rows go out in writes of at least kWriteBytes, and a
// row of that size or more on its own.
// The batch's buffer is made for the run and freed with it; when it cannot
// be had, each row goes out on its own.
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

// Whole rows of the page, one after another: their bytes, and for each row
// its end among them and the cells it holds (none for the footer).
struct PageRows {
  struct Row {
    size_t end, cells;
  };
  const char* bytes = nullptr;
  size_t size = 0;
  const Row* rows = nullptr;
  size_t count = 0;
};

class RowBatch {
 public:
  static constexpr size_t kWriteBytes = 1024 * 1024;
  static constexpr size_t kMostRows = 4096;  // rows held at most, whatever their size

  RowBatch()
      : bytes_(new (std::nothrow) char[2 * kWriteBytes]), rows_(new (std::nothrow) PageRows::Row[kMostRows]) {
    if (!bytes_ || !rows_) bytes_.reset();
  }

  // Takes the next row of `cells` cells. write(const PageRows&) writes a run
  // of rows and returns true when it failed; Add and Flush return what it
  // returned, or false when nothing was due.
  template <class Write>
  bool Add(const char* data, size_t size, size_t cells, Write&& write) {
    if (size >= kWriteBytes || !bytes_) {
      if (Flush(write)) return true;
      const PageRows::Row row{size, cells};
      return write(PageRows{data, size, &row, 1});
    }
    std::memcpy(bytes_.get() + used_, data, size);  // fits: less than kWriteBytes were held
    used_ += size;
    rows_[count_++] = {used_, cells};
    return (used_ >= kWriteBytes || count_ == kMostRows) && Flush(write);
  }
  // The rows held go out.
  template <class Write>
  bool Flush(Write&& write) {
    if (!count_) return false;
    const PageRows held{bytes_.get(), used_, rows_.get(), count_};
    used_ = count_ = 0;
    return write(held);
  }

 private:
  std::unique_ptr<char[]> bytes_;  // the rows held; none: each row on its own
  std::unique_ptr<PageRows::Row[]> rows_;
  size_t used_ = 0, count_ = 0;
};
