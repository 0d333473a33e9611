#pragma once
// Reading a JPEG or PNG picture as a stream of rows, keeping only the pixels a
// grid samples: the converter's way to a page without ever holding the whole
// picture. The pixels kept are exactly those the loader gives for the same
// file (the same decoder libraries, set up as Qt's readers set them up, the
// same conversion onto the back colour, upright by the same EXIF orientation).
//
// Which pictures take this way: baseline, extended sequential and progressive
// JPEG (Huffman-coded, grey, YCbCr/RGB or CMYK/YCCK, each component sampled
// at one or two times the others across and down), and PNG that is not
// interlaced (every depth and colour type, except 16-bit RGB with a
// transparent colour, into which Qt's reader decodes more bytes than it
// allocated), read by the converter's own reader (png_reader.h) where it
// reads them exactly as libpng, else by libpng. Everything else
// (arithmetic-coded JPEG, other samplings, interlaced PNG, other formats) is
// loaded whole by LoadPicture.
#include "core/cells/sampling.h"
#include "core/decode/picture.h"

#include <QByteArray>
#include <QIODevice>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace decode {

// Which decoder gave a stream's pixels.
enum class StreamDecoder {
  Libjpeg,
  Libpng,
  PngReader,  // the converter's own PNG reader (png_reader.h), on ISA-L's inflate
};

class PictureStream {
 public:
  virtual ~PictureStream() = default;

  // The upright picture's size.
  virtual QSize Size() const = 0;

  // Decodes the whole stream, keeping the pixels at the upright rows and
  // columns given (each ascending, inside the picture) on the back colour,
  // as RGB32, into `sampled`. An error of the data anywhere in the stream,
  // or a warning of the decoder that it made pixels up or lost its place,
  // fails it as Damaged; the rest of the file is read even when no row after
  // the last one kept is needed, so that the verdict does not depend on the
  // grid. A stream reads once.
  virtual LoadError Read(const std::vector<int32_t>& rows, const std::vector<int32_t>& columns, QRgb backColour,
                         sampling::SampledPicture* sampled) = 0;

  // Which decoder gave the pixels of the last Read.
  virtual StreamDecoder DecodedBy() const = 0;

 protected:
  explicit PictureStream(std::unique_ptr<QIODevice> device) : owned_(std::move(device)), device_(owned_.get()) {}
  explicit PictureStream(QIODevice& device) : device_(&device) {}  // a device of the caller's
  QIODevice& device() { return *device_; }

 private:
  std::unique_ptr<QIODevice> owned_;
  QIODevice* device_;  // read from the header on
};

struct OpenedStream {
  // Set when the picture is not one this way reads exactly as the loader:
  // load it whole.
  bool wholePicture = false;
  LoadError error = LoadError::None;  // the picture fails here already (its checks, its header)
  std::unique_ptr<PictureStream> stream;
  base::FileIdentity file;
  int systemError = 0;  // the errno of a file that could not be opened
  // What the decoder holds beside the pixels kept, at its peak: every
  // coefficient of a JPEG of several scans (one whose first scan holds fewer
  // components than the frame).
  double workingBytes = 0;
};

// Opens the picture file at path, or the picture held in memory (read from
// standard input), checks it as the loader does (a regular file only, the
// per-format checks of checks/checks.h, no side above base::kLargestSide) and
// reads its header.
OpenedStream OpenPictureStream(const QString& path);
OpenedStream OpenPictureStream(const QByteArray& data);

// Decodes a JPEG's coded data to its end, from the device's start, the
// pixels thrown away, and says Damaged where the stream would: the loader's
// verdict on a JPEG, heard from libjpeg as the stream hears it (Qt's reader
// passes on only the first warning libjpeg gives, and libjpeg-turbo warns of
// a bad Huffman code only when its source holds few bytes). Any JPEG process
// (baseline, progressive, arithmetic).
LoadError VerifyJpegData(QIODevice& device);

// Decodes a whole JPEG from the device's start as the stream decodes it (the
// same source, the same hearing, the same pixels as Qt's reader gives) into
// the upright picture on the back colour, RGB32: the loader's way to a JPEG,
// in the window and the converter alike, one decoding for its pixels and its
// verdict. Any process and sampling of 8-bit grey, colour or CMYK; nothing
// for a picture of another kind, which Qt's reader decodes.
std::optional<LoadError> DecodeJpeg(QIODevice& device, QRgb backColour, QImage* picture);

}  // namespace decode
