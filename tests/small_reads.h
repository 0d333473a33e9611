#pragma once

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

// A picture's bytes read a few hundred at a time, as the loader feeds
// libjpeg: on this device Qt's JPEG reader decodes exactly as the loader does.
// libjpeg-turbo's fast Huffman path, which it takes only when many bytes are
// in its buffer (Qt's reader hands it a QBuffer's data whole), reads fill
// bytes inside the data ("FF FF 00") as a marker and leaves made-up
// coefficients in the block its slow path then decodes again; handed fewer
// bytes, it decodes on the slow path only.
namespace small_reads {

class SmallReads final : public QIODevice {
 public:
  explicit SmallReads(const QByteArray& bytes) : bytes_(bytes) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
  qint64 size() const override { return bytes_.size(); }

 protected:
  qint64 readData(char* data, qint64 most) override {
    const qint64 n = std::min<qint64>({most, 256, bytes_.size() - pos()});
    if (n <= 0) return 0;
    std::memcpy(data, bytes_.constData() + pos(), size_t(n));
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const QByteArray bytes_;
};

}  // namespace small_reads
