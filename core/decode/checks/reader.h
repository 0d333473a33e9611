#pragma once
// What every format's checks share: random access to the file's bytes, the
// two plain verdicts, how much a header may claim of a file's size; and the
// check of each format, one file each (checks.cpp tries them in turn).
#include "core/decode/checks/findings.h"

#include <QByteArray>
#include <QIODevice>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace decode::checks {

// Random access to the device's bytes through a window, for walks over the
// whole file that cost about one read of it.
class ByteReader {
 public:
  explicit ByteReader(QIODevice& device) : device_(device), size_(device.size()) {}

  qint64 size() const { return size_; }

  // The byte at pos, or -1 past the end (or when the device fails).
  int at(qint64 pos) {
    if (!load(pos)) return -1;
    return static_cast<uchar>(buffer_[pos - start_]);
  }

  // The first position at or after pos that holds byte, or -1.
  qint64 find(qint64 pos, uchar byte) {
    while (load(pos)) {
      const qint64 offset = pos - start_;
      const char* from = buffer_ + offset;
      const size_t left = size_t(length_ - offset);
      if (const void* hit = std::memchr(from, byte, left)) return pos + (static_cast<const char*>(hit) - from);
      pos += qint64(left);
    }
    return -1;
  }

  // The bytes [pos, pos + n), fewer at the end of the file.
  QByteArray bytes(qint64 pos, qint64 n) {
    QByteArray out;
    for (qint64 i = 0; i < n; ++i) {
      if (!load(pos + i)) break;
      const qint64 offset = pos + i - start_, run = std::min(n - i, length_ - offset);
      out.append(buffer_ + offset, run);
      i += run - 1;
    }
    return out;
  }

  std::optional<uint32_t> le16(qint64 pos) { return field(pos, 2, false); }
  std::optional<uint32_t> le32(qint64 pos) { return field(pos, 4, false); }
  std::optional<uint32_t> be16(qint64 pos) { return field(pos, 2, true); }
  std::optional<uint32_t> be32(qint64 pos) { return field(pos, 4, true); }

 private:
  std::optional<uint32_t> field(qint64 pos, int bytes, bool bigEndian) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const int b = at(pos + i);
      if (b < 0) return std::nullopt;
      v |= uint32_t(b) << (8 * (bigEndian ? bytes - 1 - i : i));
    }
    return v;
  }

  bool load(qint64 pos) {
    if (pos >= start_ && pos < start_ + length_) return true;
    if (pos < 0 || pos >= size_ || !device_.seek(pos)) return false;
    const qint64 n = device_.read(buffer_, sizeof buffer_);
    if (n <= 0) return false;
    start_ = pos;
    length_ = n;
    return true;
  }

  QIODevice& device_;
  qint64 size_;
  qint64 start_ = 0, length_ = 0;
  char buffer_[64 * 1024];
};

inline Findings VerdictOnly(Verdict v) {
  Findings f;
  f.verdict = v;
  return f;
}
inline const Findings kSound = VerdictOnly(Verdict::Sound);
inline const Findings kDamaged = VerdictOnly(Verdict::Damaged);

// Whether a file of fileBytes may claim pixels when the format needs at least
// minimumBytes for them.
inline bool ClaimHolds(double pixels, double minimumBytes, qint64 fileBytes) {
  return pixels <= kFreePixels || double(fileBytes) >= minimumBytes;
}

// Whether the file starts with these bytes.
inline bool StartsWith(ByteReader& in, std::string_view magic) {
  for (size_t i = 0; i < magic.size(); ++i)
    if (in.at(qint64(i)) != uchar(magic[i])) return false;
  return true;
}

// Deflate stores at most 258 bytes in two bits (1032 to 1): the most a PNG's,
// an MNG's or a TIFF's compressed data may shrink to.
inline constexpr double kDeflateRatio = 1032;

// The bytes of a PNG row: its filter byte and its packed samples (PNG, and
// the images of an MNG).
double PngRowBytes(double width, int bitDepth, int colourType);

// Each format's checks, from the file's start. Those told by their first
// bytes are called for a file that starts with them; the others say
// whether the file is one of theirs at all (nothing when it is not).
Findings CheckBmp(ByteReader& in);
Findings CheckGif(ByteReader& in);
Findings CheckJpeg(ByteReader& in);
Findings CheckPng(ByteReader& in);
Findings CheckTiff(ByteReader& in);
Findings CheckXpm(ByteReader& in);
Findings CheckIcns(ByteReader& in);
Findings CheckMng(ByteReader& in);
std::optional<Findings> CheckTga(ByteReader& in);
std::optional<Findings> CheckIco(ByteReader& in);
std::optional<Findings> CheckXbm(ByteReader& in);
std::optional<Findings> CheckPnm(ByteReader& in);

}  // namespace decode::checks
