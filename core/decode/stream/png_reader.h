#pragma once
// The converter's own reader of the rows of a PNG that is not interlaced: the
// common case, done fast. It walks the chunks from the signature to IEND,
// checking every chunk's checksum, inflates the picture data with ISA-L and
// undoes each row's filter. It gives up at whatever it finds that libpng
// might read in any other way or with a word: a checksum that does not match,
// a data error, data left over or missing, an adler32 that does not match, a
// chunk out of its place, an empty IDAT, a chunk larger than libpng takes.
// Then nothing it gave may be used: the picture is read by libpng, which
// gives the pixels and the verdict. Read to its end without giving up, it has
// given exactly the rows libpng gives, and libpng would have said nothing.
//
// What libpng's header read decides (the picture format, the palette and the
// transparency Qt's reader takes) stays libpng's: this reader is given the
// header as libpng read it, and only turns the stored samples into the bytes
// of that format.
#include "core/base/pixels.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace decode::png {

// Where the file's bytes come from: the next ones, as many as are at hand (at
// most `most`), valid until the next call; none at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual const uint8_t* Next(size_t most, size_t* got) = 0;
};

// The picture as libpng's header read found it.
struct Header {
  uint32_t width = 0, height = 0;
  int depth = 0, colourType = 0;
  // A tRNS colour of a grey or RGB picture, as stored.
  bool transparentColour = false;
  uint16_t grey = 0, red = 0, green = 0, blue = 0;
};

// The bytes of one stored row: its samples packed, without the filter byte.
size_t RowBytes(const Header& header);

class RowReader {
 public:
  // Reads from the source's start (the signature). `header` must be the
  // file's own, as libpng read it.
  RowReader(ByteSource& source, const Header& header);
  ~RowReader();
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  // The signature and the chunks before the picture data; false gives up.
  bool Start();
  // The next row's samples (RowBytes() bytes, valid until the next call),
  // their filter undone when the row is wanted; null when the reader gives
  // up. A row not wanted is undone only when a wanted one below needs it.
  const uint8_t* NextRow(bool wanted = true);
  // After the last row: the rest of the data and the chunks to IEND; true
  // when the file held exactly the picture's rows and nothing libpng would
  // read otherwise.
  bool Finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The pixels at the stored columns xs of an unfiltered row, in the bytes a
// row of Qt's picture in `format` holds them (Mono as Indexed8: its colour
// index a byte), one after the other into `out`. Indices are left as stored:
// the caller's colour table covers every index the depth can hold.
void GatherPixels(const Header& header, base::PixelFormat format, const uint8_t* row, const std::vector<int32_t>& xs,
                  uint8_t* out);

}  // namespace decode::png
