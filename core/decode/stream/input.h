#pragma once
// Where a stream's bytes come from: the file through its device in large
// reads, or the bytes in memory as they are, handed to the decoder as many at
// a time as it asks for. Neither decoder ever asks for more than it goes on to
// use, so the peak memory is one buffer, whatever the picture's size.
#include "core/decode/stream/png_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace decode {

class Input final : public png::ByteSource {
 public:
  explicit Input(QIODevice& device) : device_(device), size_(device.size()) {
    if (auto* buffer = qobject_cast<QBuffer*>(&device)) memory_ = &buffer->data();
  }

  // From the start again.
  bool restart() {
    position_ = 0;
    cursor_ = filled_ = 0;  // what was read ahead belongs to the old place
    return memory_ || device_.seek(0);
  }

  const uint8_t* Next(size_t most, size_t* got) override { return next(most, got); }

  // The next bytes, as many as are at hand (at most `most`), or none at the end.
  const uchar* next(size_t most, size_t* got) {
    if (memory_) {
      const size_t left = size_t(memory_->size() - position_);
      *got = std::min(most, left);
      const uchar* at = reinterpret_cast<const uchar*>(memory_->constData()) + position_;
      position_ += qint64(*got);
      return at;
    }
    if (cursor_ == filled_) {
      if (buffer_.empty()) buffer_.resize(kBufferBytes);
      const qint64 n = device_.read(reinterpret_cast<char*>(buffer_.data()), qint64(buffer_.size()));
      filled_ = n > 0 ? size_t(n) : 0;
      cursor_ = 0;
    }
    *got = std::min(most, filled_ - cursor_);
    const uchar* at = buffer_.data() + cursor_;
    cursor_ += *got;
    position_ += qint64(*got);
    return at;
  }

  qint64 left() const { return size_ - position_; }

 private:
  static constexpr size_t kBufferBytes = 256 * 1024;
  QIODevice& device_;
  const QByteArray* memory_ = nullptr;
  qint64 size_;
  qint64 position_ = 0;  // the bytes handed over
  std::vector<uchar> buffer_;
  size_t cursor_ = 0, filled_ = 0;
};

}  // namespace decode
