#pragma once
// What the picture decoders say while they decode. Some of Qt's readers go on
// when their data fails them and fill in what they could not read (libjpeg's
// grey, libtiff's blank rows, an XPM's colour 0); they only say so in a
// warning. A picture whose decoder said that it made pixels up, or lost its
// place in the data, is damaged, exactly as a file cut short is.
#include <QByteArrayView>
#include <QString>

namespace source {

// Whether a decoder's message (its logging category and text) says that
// pixels were made up or the data was lost track of:
//   libjpeg: "Corrupt JPEG data: ..." (premature end of data segment, bad
//            Huffman or arithmetic code, a marker where a restart was due ...),
//            "Premature end of JPEG file", "Inconsistent progression sequence";
//            but not "N extraneous bytes before marker" (junk between
//            segments, skipped) nor a bad ICC marker (a colour profile);
//   libtiff: every error, and the warnings of its decoders ("Premature EOL",
//            "Line length mismatch"); not the directory's (unknown tags,
//            unsorted tags, a count recomputed from the picture's size);
//   libpng:  a warning about the picture data (IDAT) other than data to spare
//            and indices beyond the palette;
//   XPM:     "XPM pixels missing on image line N".
bool IsDamageReport(QByteArrayView category, const QString& message);

// Watches what the decoders report on this thread while it lives; messages
// reach the previous message handler as before.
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
  // libjpeg warned of something that is no damage. It says only its first
  // warning through Qt's reader: a damage report may have followed unsaid.
  bool JpegWarned() const { return jpegWarned_; }

 private:
  friend struct ReportSink;
  DecoderWatch* outer_;
  bool damaged_ = false;
  bool outOfMemory_ = false;
  bool jpegWarned_ = false;
};

}  // namespace source
