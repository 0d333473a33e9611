#include "core/decode/picture_stream.h"

#include "core/decode/decoder_reports.h"

#include "core/decode/checks/checks.h"
#include "core/decode/png_reader.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h wants stdio.h first, jerror.h wants jpeglib.h's settings.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace decode {
namespace {

// ---- Where the bytes come from ---------------------------------------------------
//
// The file through its device in large reads, or the bytes in memory as they
// are, handed to the decoder as many at a time as it asks for. Neither
// decoder ever asks for more than it goes on to use, so the peak memory is
// one buffer, whatever the picture's size.

class Input final : public png::ByteSource {
 public:
  explicit Input(QIODevice& device) : device_(device), size_(device.size()) {
    if (auto* buffer = qobject_cast<QBuffer*>(&device)) memory_ = &buffer->data();
  }

  // From the start again.
  bool restart() {
    position_ = 0;
    cursor_ = filled_ = 0;  // what was read ahead belongs to the old place
    return memory_ || device_.seek(0);
  }

  const uint8_t* Next(size_t most, size_t* got) override { return next(most, got); }

  // The next bytes, as many as are at hand (at most `most`), or none at the end.
  const uchar* next(size_t most, size_t* got) {
    if (memory_) {
      const size_t left = size_t(memory_->size() - position_);
      *got = std::min(most, left);
      const uchar* at = reinterpret_cast<const uchar*>(memory_->constData()) + position_;
      position_ += qint64(*got);
      return at;
    }
    if (cursor_ == filled_) {
      if (buffer_.empty()) buffer_.resize(kBufferBytes);
      const qint64 n = device_.read(reinterpret_cast<char*>(buffer_.data()), qint64(buffer_.size()));
      filled_ = n > 0 ? size_t(n) : 0;
      cursor_ = 0;
    }
    *got = std::min(most, filled_ - cursor_);
    const uchar* at = buffer_.data() + cursor_;
    cursor_ += *got;
    position_ += qint64(*got);
    return at;
  }

  qint64 left() const { return size_ - position_; }

 private:
  static constexpr size_t kBufferBytes = 256 * 1024;
  QIODevice& device_;
  const QByteArray* memory_ = nullptr;
  qint64 size_;
  qint64 position_ = 0;  // the bytes handed over
  std::vector<uchar> buffer_;
  size_t cursor_ = 0, filled_ = 0;
};

// ---- Upright --------------------------------------------------------------------
//
// An EXIF orientation as the transformation Qt's reader applies: mirrored
// across and/or down, then turned a quarter clockwise, or (Rotate270) turned a
// quarter anticlockwise. As a map from the upright picture to the stored one,
// each stored axis is one upright axis, maybe reversed.

struct Orientation {
  bool swapped = false;   // the stored rows are the upright columns
  bool reverseX = false;  // stored x counts from the right
  bool reverseY = false;  // stored y counts from the bottom
};

// Qt's QImageIOHandler::Transformation values.
Orientation orientationOf(int transformation) {
  switch (transformation) {
    case 1: return {false, true, false};  // Mirror
    case 2: return {false, false, true};  // Flip
    case 3: return {false, true, true};   // Rotate180
    case 4: return {true, false, true};   // Rotate90: stored (uy, h - 1 - ux)
    case 5: return {true, true, true};    // MirrorAndRotate90
    case 6: return {true, false, false};  // FlipAndRotate90: the transpose
    case 7: return {true, true, false};   // Rotate270: stored (w - 1 - uy, ux)
    default: return {};
  }
}

// The transformation of an EXIF orientation (1 to 8), as Qt's JPEG reader maps it.
int transformationOfExif(int orientation) {
  static const int map[9] = {0, 0, 1, 3, 2, 6, 4, 5, 7};
  return orientation >= 1 && orientation <= 8 ? map[orientation] : 0;
}

// The orientation in EXIF data (the APP1 segments of a JPEG, one after the
// other), read as Qt's JPEG reader reads it: 1 to 8, 0 when there is none,
// -1 when the data is not what it expects. Reads past the end give zeros.
int exifOrientation(const QByteArray& exif) {
  const qint64 headerStart = 6;
  if (exif.size() < 6 || std::memcmp(exif.constData(), "Exif\0\0", 6) != 0) return -1;
  qint64 pos = 6;
  bool big = false, pastEnd = false;
  const auto read = [&](int bytes) -> uint32_t {
    if (pastEnd || pos + bytes > exif.size()) {
      pastEnd = true;
      pos = exif.size();
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const uint32_t b = uchar(exif[pos + i]);
      v |= big ? b << (8 * (bytes - 1 - i)) : b << (8 * i);
    }
    pos += bytes;
    return v;
  };
  const uint32_t order = read(2);
  if (order == 0x4949) big = false;
  else if (order == 0x4d4d) big = true;
  else return -1;
  // The byte-order mark reads the same either way; the rest follows it.
  if (read(2) != 0x2a) return -1;
  uint32_t offset = read(4);
  for (int n = 0; n < 10; ++n) {
    const qint64 skip = qint64(offset) - (pos - headerStart);
    if (skip < 0 || qint64(offset) + headerStart >= exif.size()) return -1;
    if (skip != 0) pos = qint64(offset) + headerStart;
    for (uint32_t entries = read(2); entries > 0 && !pastEnd; --entries) {
      const uint32_t tag = read(2), type = read(2), components = read(4), value = read(2);
      read(2);
      if (tag == 0x0112) {
        if (components != 1 || type != 3 || value < 1 || value > 8) return -1;
        return int(value);
      }
    }
    offset = read(4);
    if (pastEnd) return -1;
    if (offset == 0) return 0;
  }
  return -1;
}

// ---- Keeping the sampled pixels ------------------------------------------------------

// Which stored rows and columns to decode, and where each of their pixels
// goes among the kept ones.
class Placement {
 public:
  Placement(Orientation o, int storedWidth, int storedHeight, const std::vector<int32_t>& rows,
            const std::vector<int32_t>& columns)
      : o_(o) {
    const std::vector<int32_t>& alongY = o.swapped ? columns : rows;  // upright positions that are stored rows
    const std::vector<int32_t>& alongX = o.swapped ? rows : columns;
    place(alongY, o.reverseY, storedHeight, storedRows, rowTarget);
    place(alongX, o.reverseX, storedWidth, storedColumns, columnTarget);
  }

  // The kept pixel of the stored row storedRows[k] and column storedColumns[m]
  // is rowStart(k) + columnStep()[m], `stride` pixels a kept row.
  void setStride(qsizetype stride) {
    stride_ = stride;
    columnStep_.resize(columnTarget.size());
    for (size_t m = 0; m < columnTarget.size(); ++m)
      columnStep_[m] = o_.swapped ? qsizetype(columnTarget[m]) * stride : columnTarget[m];
  }
  qsizetype rowStart(size_t k) const { return o_.swapped ? rowTarget[k] : qsizetype(rowTarget[k]) * stride_; }
  const std::vector<qsizetype>& columnStep() const { return columnStep_; }

  std::vector<int32_t> storedRows, storedColumns;  // ascending

 private:
  // The stored positions of upright ones, ascending, and for each its slot
  // among the upright ones.
  static void place(const std::vector<int32_t>& upright, bool reverse, int size, std::vector<int32_t>& stored,
                    std::vector<int32_t>& target) {
    const size_t n = upright.size();
    stored.resize(n);
    target.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const size_t slot = reverse ? n - 1 - k : k;
      stored[k] = reverse ? size - 1 - upright[slot] : upright[slot];
      target[k] = int32_t(slot);
    }
  }

  Orientation o_;
  std::vector<int32_t> rowTarget, columnTarget;
  qsizetype stride_ = 0;
  std::vector<qsizetype> columnStep_;
};

// The kept pixels of an upright picture of `size`, all black until decoded.
bool prepare(sampling::SampledPicture* sampled, QImage* kept, QSize size, const std::vector<int32_t>& rows,
             const std::vector<int32_t>& columns, Placement& placement) {
  *kept = QImage(std::max<int>(1, int(columns.size())), std::max<int>(1, int(rows.size())), QImage::Format_RGB32);
  if (kept->isNull()) return false;
  kept->fill(0);
  placement.setStride(kept->bytesPerLine() / qsizetype(sizeof(QRgb)));
  sampled->rowSlot.assign(size_t(size.height()), -1);
  sampled->columnSlot.assign(size_t(size.width()), -1);
  for (size_t k = 0; k < rows.size(); ++k) sampled->rowSlot[size_t(rows[k])] = int32_t(k);
  for (size_t k = 0; k < columns.size(); ++k) sampled->columnSlot[size_t(columns[k])] = int32_t(k);
  return true;
}

void finish(sampling::SampledPicture* sampled, const QImage& kept) {
  sampled->kept = {kept.constBits(), kept.width(), kept.height(), kept.bytesPerLine()};
}

// One decoded row's sampled pixels, gathered in the format Qt's reader
// decodes the picture into, put on the back colour by the loader's own
// conversion and stored among the kept pixels.
void keep(QImage gathered, QRgb back, const Placement& placement, size_t k, QImage& kept) {
  const QImage row = OnBackColour(std::move(gathered), back);
  QRgb* const out = reinterpret_cast<QRgb*>(kept.bits()) + placement.rowStart(k);
  const auto* const in = reinterpret_cast<const QRgb*>(row.constBits());
  const std::vector<qsizetype>& step = placement.columnStep();
  for (size_t m = 0; m < step.size(); ++m) out[step[m]] = in[m];
}

// ---- JPEG ---------------------------------------------------------------------------
//
// Set up as Qt's reader sets up libjpeg-turbo: the default output colour
// space, DCT method and upsampling; RGB to 0xffRRGGBB, grey to Grayscale8,
// CMYK to qRgb(k * c / 255, k * m / 255, k * y / 255). Rows no cell samples
// are skipped (their data is still decoded, which is how the damage in them
// is still found); with a region, the columns outside it are cropped, a whole
// block column beyond the sampled ones kept on each side, since the upsampled
// colour of a cropped picture's edge pixels differs from the whole picture's.

struct JpegErrors : jpeg_error_mgr {
  std::jmp_buf jump;
  bool damaged = false;      // a warning that pixels were made up or the decoder lost its place
  bool outOfMemory = false;  // libjpeg could not allocate what it needs
};

extern "C" void jpegErrorExit(j_common_ptr cinfo) {
  auto* errors = static_cast<JpegErrors*>(cinfo->err);
  if (errors->msg_code == JERR_OUT_OF_MEMORY) errors->outOfMemory = true;
  std::longjmp(errors->jump, 1);
}

// A warning fails the picture as it fails it in Qt's reader, whose messages
// are libjpeg's own.
extern "C" void jpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* errors = static_cast<JpegErrors*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  errors->format_message(cinfo, text);
  if (IsDamageReport("qt.gui.imageio.jpeg", QString::fromLatin1(text))) errors->damaged = true;
}

extern "C" void jpegSilent(j_common_ptr) {}

// libjpeg-turbo decodes a Huffman-coded MCU on a fast path of its own,
// which takes a bad code for a zero without a word, whenever 512 bytes for
// each block of the MCU are in the source's buffer (and no restart markers
// are used). Handed fewer bytes at a time, it decodes every MCU on the path
// that warns of a bad code: the verdict on a picture is the same whoever
// reads it and however its bytes arrive (a file, standard input).
constexpr size_t kJpegFeedBytes = 256;

struct JpegSource : jpeg_source_mgr {
  Input* input = nullptr;
  bool ended = false;  // the file ended before the decoder was done with it
  JOCTET end[2] = {0xFF, JPEG_EOI};
};

extern "C" void jpegInitSource(j_decompress_ptr) {}
extern "C" void jpegTermSource(j_decompress_ptr) {}

extern "C" boolean jpegFill(j_decompress_ptr cinfo) {
  auto* src = static_cast<JpegSource*>(cinfo->src);
  size_t got = 0;
  const uchar* at = src->input->next(kJpegFeedBytes, &got);
  if (got == 0) {  // an end marker in place of the missing data, as Qt's reader does
    src->ended = true;
    src->next_input_byte = src->end;
    src->bytes_in_buffer = 2;
  } else {
    src->next_input_byte = at;
    src->bytes_in_buffer = got;
  }
  return TRUE;
}

extern "C" void jpegSkip(j_decompress_ptr cinfo, long count) {
  auto* src = static_cast<JpegSource*>(cinfo->src);
  while (count > long(src->bytes_in_buffer)) {
    count -= long(src->bytes_in_buffer);
    jpegFill(cinfo);
  }
  if (count > 0) {
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
  }
}

// Each component sampled at one or two times the others, across and down:
// the samplings whose skipped rows are proven to leave the rows read alone.
bool skipsExactly(const jpeg_decompress_struct& info) {
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    if (comp.h_samp_factor <= 0 || comp.v_samp_factor <= 0) return false;
    if (info.max_h_samp_factor % comp.h_samp_factor || info.max_v_samp_factor % comp.v_samp_factor) return false;
    const int across = info.max_h_samp_factor / comp.h_samp_factor, down = info.max_v_samp_factor / comp.v_samp_factor;
    if (across > 2 || down > 2) return false;
  }
  return true;
}

// A picture of several scans (progressive, or its components in scans of
// their own) is entropy-decoded whole before its first row: libjpeg holds
// the coefficients of every block of every component (64 of two bytes each),
// in arrays rounded up to whole MCUs. Only the rows read go through the
// inverse DCT, upsampling and colour conversion; skipped ones cost nothing.
// The checks count those coefficients (OpenedStream::workingBytes).

class JpegStream final : public PictureStream {
 public:
  explicit JpegStream(std::unique_ptr<QIODevice> device) : PictureStream(std::move(device)), input_(this->device()) {
    setUp();
  }
  explicit JpegStream(QIODevice& device) : PictureStream(device), input_(this->device()) { setUp(); }

  void setUp() {
    info_.err = jpeg_std_error(&errors_);
    errors_.error_exit = jpegErrorExit;
    errors_.emit_message = jpegMessage;
    errors_.output_message = jpegSilent;
    jpeg_create_decompress(&info_);
    source_.init_source = jpegInitSource;
    source_.fill_input_buffer = jpegFill;
    source_.skip_input_data = jpegSkip;
    source_.resync_to_restart = jpeg_resync_to_restart;
    source_.term_source = jpegTermSource;
    source_.next_input_byte = nullptr;
    source_.bytes_in_buffer = 0;
    source_.input = &input_;
    info_.src = &source_;
  }
  ~JpegStream() override { jpeg_destroy_decompress(&info_); }

  // Reads the header; false when the picture is to be loaded whole. With
  // anyProcess, every process and sampling is taken (progressive, arithmetic),
  // for a reading of every row and column.
  bool open(OpenedStream* opened, bool anyProcess = false) {
    if (!readHeader()) return false;  // whatever failed, Qt's reader says what
    if (errors_.damaged || source_.ended) {
      opened->error = LoadError::Damaged;
      return true;
    }
    if (info_.data_precision != 8) return false;
    if (!anyProcess && (info_.arith_code || !skipsExactly(info_))) return false;
    const bool grey = info_.out_color_space == JCS_GRAYSCALE && info_.output_components == 1;
    const bool rgb = info_.out_color_space == JCS_RGB && info_.output_components == 3;
    const bool cmyk = info_.out_color_space == JCS_CMYK && info_.output_components == 4;
    if (!grey && !rgb && !cmyk) return false;
    format_ = grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    stored_ = QSize(int(info_.output_width), int(info_.output_height));
    if (stored_.width() > base::kLargestSide || stored_.height() > base::kLargestSide) {
      opened->error = LoadError::TooLarge;
      return true;
    }
    QByteArray exif;
    for (jpeg_saved_marker_ptr m = info_.marker_list; m; m = m->next)
      if (m->marker == JPEG_APP0 + 1) exif.append(reinterpret_cast<const char*>(m->data), qsizetype(m->data_length));
    if (!exif.isEmpty()) orientation_ = orientationOf(transformationOfExif(exifOrientation(exif)));
    return true;
  }

  QSize Size() const override { return orientation_.swapped ? stored_.transposed() : stored_; }
  StreamDecoder DecodedBy() const override { return StreamDecoder::Libjpeg; }

  // Decodes every row's data without keeping a pixel: whether it is sound.
  LoadError Verify() {
    if (!readHeader() || bad()) return failure();
    if (!start({}) || !end()) return failure();
    return LoadError::None;
  }

  LoadError Read(const std::vector<int32_t>& rows, const std::vector<int32_t>& columns, QRgb back,
                 sampling::SampledPicture* sampled) override {
    Placement placement(orientation_, stored_.width(), stored_.height(), rows, columns);
    if (!prepare(sampled, &kept_, Size(), rows, columns, placement)) return LoadError::TooLarge;
    const std::vector<int32_t>& ys = placement.storedRows;
    const std::vector<int32_t>& xs = placement.storedColumns;

    if (!start(xs)) return failure();
    QImage gathered(std::max<int>(1, int(xs.size())), 1, format_);
    if (gathered.isNull()) return LoadError::TooLarge;
    for (size_t k = 0; k < ys.size(); ++k) {
      if (!readRow(JDIMENSION(ys[k]))) return failure();
      const JSAMPLE* const in = row_.data();
      const int32_t first = int32_t(xOffset_);
      uchar* const out = gathered.bits();
      auto* const rgb = reinterpret_cast<QRgb*>(out);
      const size_t n = xs.size();
      switch (info_.output_components) {
        case 1:
          for (size_t m = 0; m < n; ++m) out[m] = in[xs[m] - first];
          break;
        case 3:
          for (size_t m = 0; m < n; ++m) {
            const JSAMPLE* p = in + size_t(xs[m] - first) * 3;
            rgb[m] = qRgb(p[0], p[1], p[2]);
          }
          break;
        default:
          for (size_t m = 0; m < n; ++m) {
            const JSAMPLE* p = in + size_t(xs[m] - first) * 4;
            const int key = p[3];
            rgb[m] = qRgb(key * p[0] / 255, key * p[1] / 255, key * p[2] / 255);
          }
      }
      keep(gathered, back, placement, k, kept_);
    }
    if (!end()) return failure();
    finish(sampled, kept_);
    return LoadError::None;
  }

  // The kept pixels, once read: the whole upright picture when every row and
  // column was kept.
  QImage TakeKept() { return std::move(kept_); }

 private:
  bool bad() const { return errors_.damaged || source_.ended; }
  LoadError failure() const { return errors_.outOfMemory ? LoadError::NoMemory : LoadError::Damaged; }

  bool readHeader() {
    if (setjmp(errors_.jump)) return false;
    jpeg_save_markers(&info_, JPEG_COM, 0xFFFF);
    jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info_, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info_, TRUE);
    jpeg_calc_output_dimensions(&info_);
    return true;
  }

  // Starts decoding, cropped to the columns needed with a block column to
  // spare on each side.
  bool start(const std::vector<int32_t>& xs) {
    if (setjmp(errors_.jump)) return false;
    jpeg_start_decompress(&info_);
    if (!xs.empty()) {
      const int margin = info_.max_h_samp_factor * DCTSIZE;
      const int from = std::max(0, xs.front() - margin);
      const int to = std::min(int(info_.output_width), xs.back() + 1 + margin);
      if (from > 0 || to < int(info_.output_width)) {
        JDIMENSION offset = JDIMENSION(from), width = JDIMENSION(to - from);
        jpeg_crop_scanline(&info_, &offset, &width);  // moved out to block boundaries
        xOffset_ = offset;
      }
    }
    row_.resize(size_t(info_.output_width) * size_t(info_.output_components));
    return !bad();
  }

  bool readRow(JDIMENSION y) {
    if (setjmp(errors_.jump)) return false;
    if (y > info_.output_scanline) jpeg_skip_scanlines(&info_, y - info_.output_scanline);
    JSAMPROW out = row_.data();
    if (jpeg_read_scanlines(&info_, &out, 1) != 1) return false;
    return !bad();
  }

  // Decodes the rest: a skip to the picture's end would leave its data
  // unread (libjpeg-turbo then takes the end as reached), so the rows up to
  // the last are skipped, which decodes their data, and the last is read.
  // Damage anywhere is found, whichever rows were kept.
  bool end() {
    if (setjmp(errors_.jump)) return false;
    if (info_.output_scanline + 1 < info_.output_height)
      jpeg_skip_scanlines(&info_, info_.output_height - 1 - info_.output_scanline);
    if (info_.output_scanline < info_.output_height) {
      JSAMPROW out = row_.data();
      jpeg_read_scanlines(&info_, &out, 1);
    }
    jpeg_finish_decompress(&info_);
    return !bad();
  }

  Input input_;
  jpeg_decompress_struct info_{};
  JpegErrors errors_{};
  JpegSource source_;
  QImage::Format format_ = QImage::Format_RGB32;
  QSize stored_;
  Orientation orientation_;
  std::vector<JSAMPLE> row_;
  JDIMENSION xOffset_ = 0;  // the first column of a cropped row
  QImage kept_;
};

// ---- PNG ------------------------------------------------------------------------------
//
// Set up as Qt's reader sets up libpng: the same transformations in the same
// order for each depth and colour type, so that every row holds the bytes a
// row of Qt's picture holds, in the picture format and with the colour table
// it gets. Every row is decoded (each is filtered against the one above);
// only the sampled ones are kept.

struct PngFormat {
  QImage::Format format = QImage::Format_Invalid;
  QList<QRgb> table;  // Mono and Indexed8
};

extern "C" void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// A warning fails the picture as it fails it in Qt's reader, which passes
// libpng's warnings on as "libpng warning: ...".
extern "C" void pngWarning(png_structp png, png_const_charp message) {
  if (IsDamageReport("qt.gui.imageio", QStringLiteral("libpng warning: ") + QString::fromLatin1(message)))
    *static_cast<bool*>(png_get_error_ptr(png)) = true;
}

class PngStream;
extern "C" void pngRead(png_structp png, png_bytep data, png_size_t length);

class PngStream final : public PictureStream {
 public:
  explicit PngStream(std::unique_ptr<QIODevice> device) : PictureStream(std::move(device)), input_(this->device()) {}
  ~PngStream() override { release(); }

  bool open(OpenedStream* opened) {
    if (!begin()) return false;
    if (interlace_ != PNG_INTERLACE_NONE) return false;
    if (stored_.width() > base::kLargestSide || stored_.height() > base::kLargestSide) {
      opened->error = LoadError::TooLarge;
      return true;
    }
    // Beyond the reader's allocation limit at eight bytes a pixel; it says what.
    if (depth_ == 16 && double(stored_.width()) * stored_.height() * 8 >= 2.0 * 1024 * 1024 * 1024) return false;
    // 16-bit RGB with a transparent colour: Qt's reader decodes six bytes a
    // pixel into rows of eight.
    if (depth_ == 16 && colourType_ == PNG_COLOR_TYPE_RGB && png_get_valid(png_, info_, PNG_INFO_tRNS)) return false;
    return setUp();
  }

  QSize Size() const override { return stored_; }
  StreamDecoder DecodedBy() const override { return decodedBy_; }

  LoadError Read(const std::vector<int32_t>& rows, const std::vector<int32_t>& columns, QRgb back,
                 sampling::SampledPicture* sampled) override {
    Placement placement({}, stored_.width(), stored_.height(), rows, columns);
    if (!prepare(sampled, &kept_, Size(), rows, columns, placement)) return LoadError::TooLarge;
    const std::vector<int32_t>& xs = placement.storedColumns;
    // Mono is gathered a byte a pixel, as Indexed8 with the same table.
    const QImage::Format gatheredFormat = format_.format == QImage::Format_Mono ? QImage::Format_Indexed8 : format_.format;
    QImage gathered(std::max<int>(1, int(xs.size())), 1, gatheredFormat);
    if (gathered.isNull()) return LoadError::TooLarge;
    if (!format_.table.isEmpty()) gathered.setColorTable(format_.table);
    // The own reader first; whatever it does not read exactly as libpng, libpng reads.
    if (!damaged_) {
      if (!input_.restart()) return LoadError::Unreadable;
      png::RowReader own(input_, header_);
      if (own.Start() && readRows([&](bool wanted) { return own.NextRow(wanted); }, placement, [&](const uint8_t* row) {
            png::GatherPixels(header_, format_.format, row, xs, gathered.bits());
            return true;
          }, gathered, back) && own.Finish()) {
        decodedBy_ = StreamDecoder::PngReader;
        finish(sampled, kept_);
        return LoadError::None;
      }
      kept_.fill(0);
      release();
      if (!input_.restart()) return LoadError::Unreadable;
      if (!begin() || !setUp()) return LoadError::Damaged;  // the same bytes as the first time
    }

    decodedBy_ = StreamDecoder::Libpng;
    const int bytes = gathered.depth() / 8;
    const bool mono = format_.format == QImage::Format_Mono;
    row_.resize(rowBytes_);
    const bool read = readRows([&](bool) -> const uint8_t* { return readRow() ? row_.data() : nullptr; }, placement,
                               [&](const uint8_t* row) {
                                 uchar* out = gathered.bits();
                                 for (size_t m = 0; m < xs.size(); ++m) {
                                   const size_t x = size_t(xs[m]);
                                   if (mono) out[m] = (row[x >> 3] >> (7 - (x & 7))) & 1;
                                   else std::memcpy(out + m * size_t(bytes), row + x * size_t(bytes), size_t(bytes));
                                 }
                                 return true;
                               }, gathered, back);
    if (!read || !readEnd() || damaged_) return LoadError::Damaged;
    finish(sampled, kept_);
    return LoadError::None;
  }

 private:
  friend void pngRead(png_structp, png_bytep, png_size_t);

  bool damaged_ = false;  // a warning that the picture's data failed

  // Every stored row in turn from nextRow(wanted) (null: the data failed);
  // the sampled ones, wanted, gathered into `gathered` by gather, and kept.
  template <class NextRow, class Gather>
  bool readRows(NextRow nextRow, const Placement& placement, Gather gather, const QImage& gathered, QRgb back) {
    size_t k = 0;
    for (int y = 0; y < stored_.height(); ++y) {
      const bool wanted = k < placement.storedRows.size() && placement.storedRows[k] == y;
      const uint8_t* row = nextRow(wanted);
      if (!row) return false;
      if (!wanted) continue;
      gather(row);
      keep(gathered, back, placement, k, kept_);
      ++k;
    }
    return true;
  }

  // A libpng reader from the file's start, through the header.
  bool begin() {
    damaged_ = false;
    readingEnd_ = false;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &damaged_, pngError, pngWarning);
    if (!png_) return false;
    info_ = png_create_info_struct(png_);
    end_ = png_create_info_struct(png_);
    return info_ && end_ && readHeader();
  }

  void release() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, end_ ? &end_ : nullptr);
    png_ = nullptr;
    info_ = end_ = nullptr;
  }

  bool readHeader() {
    if (setjmp(png_jmpbuf(png_))) return false;
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
    png_set_option(png_, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
    png_set_read_fn(png_, this, pngRead);
    png_read_info(png_, info_);
    png_uint_32 width = 0, height = 0;
    png_get_IHDR(png_, info_, &width, &height, &depth_, &colourType_, &interlace_, nullptr, nullptr);
    stored_ = QSize(int(std::min<png_uint_32>(width, 1u << 30)), int(std::min<png_uint_32>(height, 1u << 30)));
    header_ = {width, height, depth_, colourType_};
    png_bytep alphas = nullptr;
    png_color_16p colour = nullptr;
    int count = 0;
    if (!(colourType_ & PNG_COLOR_MASK_PALETTE) && png_get_tRNS(png_, info_, &alphas, &count, &colour) && colour) {
      header_.transparentColour = true;
      header_.grey = colour->gray;
      header_.red = colour->red;
      header_.green = colour->green;
      header_.blue = colour->blue;
    }
    return true;
  }

  // Qt's reader's choice of picture format and transformations, step by step.
  bool setUp() {
    format_ = {};
    if (setjmp(png_jmpbuf(png_))) return false;
    png_bytep transAlpha = nullptr;
    png_color_16p transColour = nullptr;
    int transCount = 0;
    png_set_interlace_handling(png_);
    if (colourType_ == PNG_COLOR_TYPE_GRAY) {
      const bool trns = png_get_valid(png_, info_, PNG_INFO_tRNS);
      if (depth_ == 1 && png_get_channels(png_, info_) == 1) {
        png_set_invert_mono(png_);
        png_read_update_info(png_, info_);
        format_.format = QImage::Format_Mono;
        format_.table = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
        if (png_get_tRNS(png_, info_, &transAlpha, &transCount, &transColour) && transColour) {
          if (transColour->gray == 0) format_.table[1] = qRgba(0, 0, 0, 0);
          else if (transColour->gray == 1) format_.table[0] = qRgba(255, 255, 255, 0);
        }
      } else if (depth_ == 16 && png_get_channels(png_, info_) == 1 && !trns) {
        format_.format = QImage::Format_Grayscale16;
        png_read_update_info(png_, info_);
        png_set_swap(png_);
      } else if (depth_ == 16) {
        png_set_expand(png_);
        png_set_gray_to_rgb(png_);
        format_.format = QImage::Format_RGBA64;
        png_read_update_info(png_, info_);
        png_set_swap(png_);
      } else if (depth_ == 8 && !trns) {
        png_set_expand(png_);
        format_.format = QImage::Format_Grayscale8;
        png_read_update_info(png_, info_);
      } else {
        if (depth_ < 8) png_set_packing(png_);
        const int colours = depth_ < 8 ? 1 << depth_ : 256;
        png_read_update_info(png_, info_);
        format_.format = QImage::Format_Indexed8;
        for (int i = 0; i < colours; ++i) {
          const int c = i * 255 / (colours - 1);
          format_.table.append(qRgba(c, c, c, 0xff));
        }
        if (png_get_tRNS(png_, info_, &transAlpha, &transCount, &transColour) && transColour &&
            transColour->gray < colours)
          format_.table[transColour->gray] = 0;
      }
    } else if (colourType_ == PNG_COLOR_TYPE_PALETTE) {
      png_colorp palette = nullptr;
      int paletteCount = 0;
      if (!png_get_PLTE(png_, info_, &palette, &paletteCount) || paletteCount > 256) return false;
      if (depth_ != 1) png_set_packing(png_);
      png_read_update_info(png_, info_);
      const bool mono = depth_ == 1;
      format_.format = mono ? QImage::Format_Mono : QImage::Format_Indexed8;
      // Every index the pixels can hold has a colour: those beyond the
      // palette are opaque black (the loader's rule, which it gets from Qt's
      // reader by handing it the palette padded).
      format_.table.fill(qRgb(0, 0, 0), 1 << depth_);
      int i = 0;
      if (png_get_tRNS(png_, info_, &transAlpha, &transCount, &transColour) && transAlpha) {
        for (; i < transCount; ++i)
          if (i < format_.table.size())
            format_.table[i] = qRgba(palette[i].red, palette[i].green, palette[i].blue, transAlpha[i]);
      }
      for (; i < paletteCount; ++i)
        if (i < format_.table.size()) format_.table[i] = qRgba(palette[i].red, palette[i].green, palette[i].blue, 0xff);
    } else if (depth_ == 16) {
      format_.format = QImage::Format_RGBA64;
      if (!(colourType_ & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png_, info_, PNG_INFO_tRNS)) {
        png_set_filler(png_, 0xffff, PNG_FILLER_AFTER);
        format_.format = QImage::Format_RGBX64;
      }
      if (!(colourType_ & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png_);
      png_read_update_info(png_, info_);
      png_set_swap(png_);
    } else {
      png_set_expand(png_);
      if (colourType_ == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
      format_.format = QImage::Format_ARGB32;
      if (!(colourType_ & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png_, info_, PNG_INFO_tRNS)) {
        png_set_filler(png_, 0xff, PNG_FILLER_AFTER);
        format_.format = QImage::Format_RGB32;
      }
      png_set_bgr(png_);
      png_read_update_info(png_, info_);
    }
    rowBytes_ = png_get_rowbytes(png_, info_);
    // The bytes of a row of the picture format Qt decodes into.
    const size_t formatBytes = format_.format == QImage::Format_Mono
                                   ? (size_t(stored_.width()) + 7) / 8
                                   : size_t(stored_.width()) * size_t(QImage::toPixelFormat(format_.format).bitsPerPixel() / 8);
    return rowBytes_ == formatBytes;
  }

  bool readRow() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_row(png_, row_.data(), nullptr);
    return true;
  }

  bool readEnd() {
    if (setjmp(png_jmpbuf(png_))) return false;
    readingEnd_ = true;
    png_read_end(png_, end_);
    return true;
  }

  Input input_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr, end_ = nullptr;
  int depth_ = 0, colourType_ = 0, interlace_ = 0;
  QSize stored_;
  png::Header header_;
  PngFormat format_;
  size_t rowBytes_ = 0;
  std::vector<uchar> row_;
  bool readingEnd_ = false;
  QImage kept_;
  StreamDecoder decodedBy_ = StreamDecoder::Libpng;
};

// Reads exactly `length` bytes or fails, as Qt's reader's device does; once the
// image is read, a file that lacks its last four bytes (the end chunk's
// checksum) gets them, as Qt's reader gives them.
extern "C" void pngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* stream = static_cast<PngStream*>(png_get_io_ptr(png));
  if (stream->readingEnd_ && stream->input_.left() < 4 && length == 4) {
    static const uchar endChecksum[4] = {0xae, 0x42, 0x60, 0x82};
    std::memcpy(data, endChecksum, 4);
    return;
  }
  while (length) {
    size_t got = 0;
    const uchar* at = stream->input_.next(length, &got);
    if (got == 0) png_error(png, "Read Error");
    std::memcpy(data, at, got);
    data += got;
    length -= got;
  }
}

template <class Stream>
OpenedStream openAs(std::unique_ptr<QIODevice> device) {
  OpenedStream opened;
  auto stream = std::make_unique<Stream>(std::move(device));
  if (!stream->open(&opened)) {
    opened.wholePicture = true;
    return opened;
  }
  if (opened.error == LoadError::None) opened.stream = std::move(stream);
  return opened;
}

OpenedStream open(std::unique_ptr<QIODevice> device) {
  OpenedStream opened;
  // Only JPEG and PNG are streamed; any other picture is loaded whole, and
  // checked there.
  const QByteArray magic = device->peek(8);
  const bool jpeg = magic.startsWith("\xFF\xD8"), png = magic == QByteArray("\x89PNG\r\n\x1A\n", 8);
  if (!jpeg && !png) {
    opened.wholePicture = true;
    return opened;
  }
  const checks::Findings findings = checks::Check(*device);
  if (findings.verdict == checks::Verdict::Damaged) {
    opened.error = LoadError::Damaged;
    return opened;
  }
  if (!device->seek(0)) {
    opened.error = LoadError::Unreadable;
    return opened;
  }
  opened = jpeg ? openAs<JpegStream>(std::move(device)) : openAs<PngStream>(std::move(device));
  opened.workingBytes = findings.workingBytes;
  return opened;
}

}  // namespace

OpenedStream OpenPictureStream(const QString& path) {
  auto file = std::make_unique<QFile>();
  const LoadedPicture refused = OpenPictureFile(path, *file);
  if (refused.error != LoadError::None) return OpenedStream{false, refused.error, nullptr, {}, refused.systemError};
  OpenedStream opened = open(std::move(file));
  opened.file = refused.file;
  return opened;
}

LoadError VerifyJpegData(QIODevice& device) {
  if (!device.seek(0)) return LoadError::Unreadable;
  return JpegStream(device).Verify();
}

std::optional<LoadError> DecodeJpeg(QIODevice& device, QRgb backColour, QImage* picture) {
  if (!device.seek(0)) return LoadError::Unreadable;
  JpegStream stream(device);
  OpenedStream opened;
  if (!stream.open(&opened, true)) return std::nullopt;
  if (opened.error != LoadError::None) return opened.error;
  const QSize size = stream.Size();
  std::vector<int32_t> rows(size_t(size.height())), columns(size_t(size.width()));
  for (size_t k = 0; k < rows.size(); ++k) rows[k] = int32_t(k);
  for (size_t k = 0; k < columns.size(); ++k) columns[k] = int32_t(k);
  sampling::SampledPicture sampled;
  const LoadError read = stream.Read(rows, columns, backColour, &sampled);
  if (read == LoadError::TooLarge) return LoadError::NoMemory;  // no room for the picture
  if (read != LoadError::None) return read;
  *picture = stream.TakeKept();
  return LoadError::None;
}

OpenedStream OpenPictureStream(const QByteArray& data) {
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(data);
  if (!buffer->open(QIODevice::ReadOnly)) return OpenedStream{false, LoadError::Unreadable, nullptr, {}};
  return open(std::move(buffer));
}

}  // namespace decode
