// The PNG's chunks are walked as libpng walks them: a chunk's type is four
// letters, its length at most 2^31 - 1, the first chunk IHDR of 13 bytes
// (libpng refuses a file otherwise, whatever follows). The JPEG's markers
// are walked as the JPEG checks walk them (core/decode/checks/jpeg.cpp):
// stray bytes between segments are skipped to the next marker, a scan's
// coded data runs to the next marker that is no stuffed byte or restart, the
// first end-of-image marker so found ends the picture; a scan before a frame,
// a segment shorter than its length field and a frame of no size are
// refused there as here.
#include "core/decode/arriving.h"

#include <cstring>

namespace decode {
namespace {

constexpr uchar kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t be32(const uchar* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
int be16(const uchar* p) { return p[0] << 8 | p[1]; }

bool letter(uchar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool restart(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

}  // namespace

double MostDataBytes(double pixels) { return pixels * 4 * 6 + kDataMargin; }

ArrivingPicture::State ArrivingPicture::Look(const uchar* bytes, qsizetype size) {
  if (state_ != State::Arriving) return state_;
  if (kind_ == Kind::Unknown) {
    const qsizetype n = std::min<qsizetype>(size, 8);
    const bool png = std::memcmp(bytes, kPngSignature, size_t(n)) == 0;
    const bool jpeg = n >= 1 && bytes[0] == 0xFF && (n < 2 || bytes[1] == 0xD8);
    if (png && size >= 8) kind_ = Kind::Png, pos_ = 8;
    else if (jpeg && size >= 2) kind_ = Kind::Jpeg, pos_ = 2;
    else if (!png && !jpeg) kind_ = Kind::Other;
    else return state_;
  }
  if (kind_ == Kind::Png) state_ = lookPng(bytes, size);
  else if (kind_ == Kind::Jpeg) state_ = lookJpeg(bytes, size);
  if (state_ == State::Damaged || state_ == State::TooMuch) end_ = size;
  return state_;
}

ArrivingPicture::State ArrivingPicture::lookPng(const uchar* bytes, qsizetype size) {
  while (pos_ + 8 <= size) {
    const uint32_t length = be32(bytes + pos_);
    const uchar* type = bytes + pos_ + 4;
    if (length > 0x7FFFFFFFu) return State::Damaged;
    for (int i = 0; i < 4; ++i)
      if (!letter(type[i])) return State::Damaged;
    if (pos_ == 8 && (std::memcmp(type, "IHDR", 4) != 0 || length != 13)) return State::Damaged;
    const qsizetype next = pos_ + 12 + qsizetype(length);
    if (std::memcmp(type, "IEND", 4) == 0) {
      if (next > size) return State::Arriving;
      end_ = next;
      return State::Ended;
    }
    pos_ = next;
  }
  return State::Arriving;
}

ArrivingPicture::State ArrivingPicture::lookJpeg(const uchar* bytes, qsizetype size) {
  // Stray bytes (between segments) that no picture holds so many of; its
  // scans' data, past what its frame can take.
  const auto held = [&] {
    if (frame_ && data_ > MostDataBytes(double(size_.width()) * double(size_.height()))) return State::TooMuch;
    if (!frame_ && data_ > kDataMargin) return State::Damaged;
    return State::Arriving;
  };
  while (pos_ < size) {
    if (bytes[pos_] != 0xFF) {  // coded data, or stray bytes: to the next 0xFF
      const void* found = std::memchr(bytes + pos_, 0xFF, size_t(size - pos_));
      const qsizetype at = found ? static_cast<const uchar*>(found) - bytes : size;
      data_ += double(at - pos_);
      pos_ = at;
      if (held() != State::Arriving) return held();
      continue;
    }
    qsizetype m = pos_ + 1;
    while (m < size && bytes[m] == 0xFF) ++m;  // fill bytes
    // Skipped as stray bytes are, and counted as they are: all but the last
    // 0xFF, which may begin a marker; a run without end is held to the same
    // bound, and never looked at twice.
    data_ += double(m - 1 - pos_);
    pos_ = m - 1;
    if (held() != State::Arriving) return held();
    if (m >= size) return State::Arriving;
    const int marker = bytes[m];
    if (inScan_) {
      if (marker == 0x00 || restart(marker)) {  // a stuffed byte, a restart
        data_ += double(m + 1 - pos_);
        pos_ = m + 1;
        continue;
      }
      inScan_ = false;
    }
    const qsizetype after = m + 1;
    if (marker == 0xD9) {
      end_ = after;
      return State::Ended;
    }
    if (marker == 0x00 || marker == 0x01 || restart(marker)) {
      pos_ = after;
      continue;
    }
    if (after + 2 > size) return State::Arriving;
    const int length = be16(bytes + after);
    if (length < 2) return State::Damaged;
    const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startOfFrame && !frame_) {
      if (after + 8 > size) return State::Arriving;
      const int height = be16(bytes + after + 3), width = be16(bytes + after + 5), count = bytes[after + 7];
      if (height == 0 || width == 0 || count < 1) return State::Damaged;
      size_ = QSize(width, height);
      frame_ = true;
    }
    if (marker == 0xDA) {
      if (!frame_) return State::Damaged;
      inScan_ = true;
    }
    pos_ = after + length;
  }
  return held();
}

}  // namespace decode
