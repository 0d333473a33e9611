#pragma once
// A JPEG read as a stream of rows by libjpeg-turbo, set up as Qt's reader
// sets it up: the converter's stream of a JPEG, and the loader's own decoding
// of a whole one (whole_jpeg.h).
#include "core/base/pixels.h"
#include "core/decode/stream/stream.h"

#include <QSize>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace decode {

class JpegStream final : public PictureStream {
 public:
  explicit JpegStream(std::unique_ptr<QIODevice> device);
  explicit JpegStream(QIODevice& device);  // a device of the caller's
  ~JpegStream() override;

  // Reads the header; false when the picture is to be loaded whole. With
  // anyProcess, every process and sampling is taken (progressive, arithmetic),
  // for a reading of every row and column.
  bool Open(OpenedStream* opened, bool anyProcess = false);

  QSize Size() const override;
  StreamDecoder DecodedBy() const override { return StreamDecoder::Libjpeg; }
  LoadError Read(const std::vector<int32_t>& rows, const std::vector<int32_t>& columns, base::Rgb32 backColour,
                 sampling::SampledPicture* sampled) override;
  Orientation Turned() const override;
  LoadError ReadRows(int firstRow, int lastRow, int firstColumn, int lastColumn, base::Rgb32 backColour,
                     const RowVisitor& row, const std::function<void()>& again) override;

  // Decodes every row's data without keeping a pixel: whether it is sound.
  LoadError Verify();

  // Read keeps the pixels in the caller's picture of the kept size, RGB32
  // words, wordsPerRow a row (the whole upright picture, when every row and
  // column is kept), rather than in memory of its own.
  void KeepInto(base::Rgb32* bits, int width, int height, qsizetype wordsPerRow);

 private:
  class Decoder;  // libjpeg's state
  std::unique_ptr<Decoder> decoder_;
};

// The stream of a JPEG on the device, its header read, or why there is none.
OpenedStream OpenJpegStream(std::unique_ptr<QIODevice> device);

}  // namespace decode
