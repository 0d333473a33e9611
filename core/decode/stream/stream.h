#pragma once
// A picture read as a stream of rows, keeping only the pixels a grid samples
// (picture_stream.h opens one): what the JPEG and the PNG stream have in
// common.
#include "core/base/file_identity.h"
#include "core/base/pixels.h"
#include "core/cells/sampling.h"
#include "core/decode/picture_file.h"
#include "core/decode/stream/placement.h"

#include <QIODevice>
#include <QSize>
#include <functional>
#include <memory>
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
  virtual LoadError Read(const std::vector<int32_t>& rows, const std::vector<int32_t>& columns, base::Rgb32 backColour,
                         sampling::SampledPicture* sampled) = 0;

  // Which decoder gave the pixels of the last Read.
  virtual StreamDecoder DecodedBy() const = 0;

  // How the stored picture stands to the upright one (a JPEG's EXIF
  // orientation).
  virtual Orientation Turned() const { return {}; }

  // Decodes the whole stream as Read does, every stored row from firstRow to
  // lastRow (inside the stored picture, which Turned() turns upright) handed
  // to `row` as it is decoded, in the stored order: the stored width of
  // RGB32 words on the back colour, of which the stored columns
  // firstColumn..lastColumn are set; nothing is kept. A reader that gives up
  // part way for another (the PNG's own for libpng) calls `again` before it
  // hands the first row once more.
  using RowVisitor = std::function<void(int y, const base::Rgb32* row)>;
  virtual LoadError ReadRows(int firstRow, int lastRow, int firstColumn, int lastColumn, base::Rgb32 backColour,
                             const RowVisitor& row, const std::function<void()>& again) = 0;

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

// A stream of the device's picture once its header is read: Stream's Open()
// says false when the picture is to be loaded whole, or sets the error it
// already fails with.
template <class Stream>
OpenedStream OpenAs(std::unique_ptr<QIODevice> device) {
  OpenedStream opened;
  auto stream = std::make_unique<Stream>(std::move(device));
  if (!stream->Open(&opened)) {
    opened.wholePicture = true;
    return opened;
  }
  if (opened.error == LoadError::None) opened.stream = std::move(stream);
  return opened;
}

}  // namespace decode
