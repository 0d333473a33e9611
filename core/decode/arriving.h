#pragma once
// A picture's bytes looked at as they arrive a piece at a time (standard
// input), so that reading them ends where the picture does: a PNG at the
// end of its IEND chunk, a JPEG at its end-of-image marker, neither needing
// a byte more; and at the first byte that cannot be part of one (a chunk
// header no PNG holds, a JPEG segment out of its place), which the checks
// and the decoders refuse the bytes for, from a file as well. A JPEG's data
// (its scans, and the stray bytes a decoder skips) is held to what a picture
// of its frame's size can take. Other pictures are only counted. The bytes
// up to where reading ends are then judged as a file of them is judged, so
// that the verdict is the loader's, in the loader's order.
#include <QSize>
#include <QtGlobal>

namespace decode {

// The most bytes of a picture's data, beside its metadata, that a picture of
// `pixels` can take: six times its decoded size (four bytes a pixel), which
// covers the widest data of any format (16-bit colour as text, LZW's worst),
// and a margin for what a file holds beside its pixels.
double MostDataBytes(double pixels);
inline constexpr double kDataMargin = 16.0 * 1024 * 1024;

class ArrivingPicture {
 public:
  enum class State {
    Arriving,  // more may come
    Ended,     // the picture is whole at End(): the rest is not needed
    Damaged,   // a byte no such picture can hold, before End()
    TooMuch,   // more data than a picture of Size() can take, at End()
  };

  // Looks at the bytes that arrived since the last call; `bytes` holds every
  // byte so far (size of them, never fewer than before).
  State Look(const uchar* bytes, qsizetype size);

  // Where reading ends, once the state is not Arriving: the picture's end,
  // or every byte looked at.
  qsizetype End() const { return end_; }
  // The picture's size, once its header gave it (a JPEG's frame).
  QSize Size() const { return size_; }

 private:
  enum class Kind { Unknown, Png, Jpeg, Other };
  State lookPng(const uchar* bytes, qsizetype size);
  State lookJpeg(const uchar* bytes, qsizetype size);

  Kind kind_ = Kind::Unknown;
  State state_ = State::Arriving;
  qsizetype pos_ = 0;   // the next byte to look at
  qsizetype end_ = 0;
  QSize size_;
  // A JPEG's place: between segments, or in a scan's coded data.
  bool frame_ = false, inScan_ = false;
  double data_ = 0;  // a JPEG's bytes of scans and stray bytes so far
};

}  // namespace decode
