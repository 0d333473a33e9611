#pragma once
// Hearing what the picture decoders say while Qt's readers decode: Qt's
// message handler, and libtiff's own error and warning handlers, which would
// print on standard error themselves. Each message is judged by
// IsDamageReport (decoder_reports.h).

namespace decode {

// Watches what the decoders report on this thread while it lives; messages
// reach the previous message handler as before. What libjpeg says through
// Qt's JPEG reader is not counted (see VerifyJpegData).
class DecoderWatch {
 public:
  DecoderWatch();
  ~DecoderWatch();
  DecoderWatch(const DecoderWatch&) = delete;
  DecoderWatch& operator=(const DecoderWatch&) = delete;

  // A damage report was seen.
  bool Damaged() const { return damaged_; }
  // Qt said that it could not allocate a picture.
  bool OutOfMemory() const { return outOfMemory_; }

 private:
  friend struct ReportSink;
  DecoderWatch* outer_;
  bool damaged_ = false;
  bool outOfMemory_ = false;
};

}  // namespace decode
