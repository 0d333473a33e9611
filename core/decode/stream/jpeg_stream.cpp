// Set up as Qt's reader sets up libjpeg-turbo: the default output colour
// space, DCT method and upsampling; RGB to 0xffRRGGBB, grey to Grayscale8,
// CMYK to Rgb(k * c / 255, k * m / 255, k * y / 255). Rows no cell samples
// are skipped (their data is still decoded, which is how the damage in them
// is still found); with a region, the columns outside it are cropped, a whole
// block column beyond the sampled ones kept on each side, since the upsampled
// colour of a cropped picture's edge pixels differs from the whole picture's.
// A progressive picture whose coefficients are not all fully refined is never
// cropped: libjpeg-turbo then smooths each block from the DC values of the
// blocks two columns either side, and a cropped row starts its window at the
// crop's first block, as if the picture began there.
#include "core/decode/stream/jpeg_stream.h"

#include "core/base/limits.h"
#include "core/decode/decoder_reports.h"
#include "core/decode/stream/input.h"
#include "core/decode/stream/placement.h"

#include <QByteArray>
#include <algorithm>
#include <csetjmp>
#include <new>
#include <cstdio>

// jpeglib.h wants stdio.h first, jerror.h wants jpeglib.h's settings.
#include <jpeglib.h>
#include <jerror.h>

namespace decode {
namespace {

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

// Whether libjpeg-turbo's block smoothing may change a block: a progressive
// picture, once all of its scans are in, with a coefficient of some
// component not known to its last bit (never sent, or never refined).
bool mayBeSmoothed(const jpeg_decompress_struct& info) {
  if (!info.progressive_mode || !info.do_block_smoothing || !info.coef_bits) return false;
  for (int c = 0; c < info.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (info.coef_bits[c][k] != 0) return true;
  return false;
}

// A picture of several scans (progressive, or its components in scans of
// their own) is entropy-decoded whole before its first row: libjpeg holds
// the coefficients of every block of every component (64 of two bytes each),
// in arrays rounded up to whole MCUs. Only the rows read go through the
// inverse DCT, upsampling and colour conversion; skipped ones cost nothing.
// The checks count those coefficients (OpenedStream::workingBytes).

}  // namespace

class JpegStream::Decoder {
 public:
  explicit Decoder(QIODevice& device) : input_(device) { setUp(); }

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
  ~Decoder() { jpeg_destroy_decompress(&info_); }

  bool open(OpenedStream* opened, bool anyProcess) {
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
    format_ = grey ? base::PixelFormat::Grayscale8 : base::PixelFormat::RGB32;
    stored_ = QSize(int(info_.output_width), int(info_.output_height));
    if (stored_.width() > base::kLargestSide || stored_.height() > base::kLargestSide) {
      opened->error = LoadError::TooLarge;
      return true;
    }
    QByteArray exif;
    for (jpeg_saved_marker_ptr m = info_.marker_list; m; m = m->next)
      if (m->marker == JPEG_APP0 + 1) exif.append(reinterpret_cast<const char*>(m->data), qsizetype(m->data_length));
    if (!exif.isEmpty()) orientation_ = OrientationOfExif(exif);
    return true;
  }

  QSize size() const { return orientation_.swapped ? stored_.transposed() : stored_; }

  LoadError verify() {
    if (!readHeader() || bad()) return failure();
    if (!start({}) || !end()) return failure();
    return LoadError::None;
  }

  LoadError read(const std::vector<int32_t>& rows, const std::vector<int32_t>& columns, base::Rgb32 back,
                 sampling::SampledPicture* sampled) {
    Placement placement(orientation_, stored_.width(), stored_.height(), rows, columns);
    if (!PrepareKept(sampled, &kept_, size(), rows, columns, placement)) return LoadError::TooLarge;
    const std::vector<int32_t>& ys = placement.storedRows;
    const std::vector<int32_t>& xs = placement.storedColumns;

    if (!start(xs)) return failure();
    GatheredRow gathered;
    if (!gathered.Prepare(format_, {}, xs.size(), back)) return LoadError::TooLarge;
    for (size_t k = 0; k < ys.size(); ++k) {
      if (!readRow(JDIMENSION(ys[k]))) return failure();
      gather(xs, gathered);
      gathered.Keep(placement, k, kept_);
    }
    if (!end()) return failure();
    FinishKept(sampled, kept_);
    return LoadError::None;
  }

  Orientation turned() const { return orientation_; }

  LoadError readRows(int first, int last, int firstColumn, int lastColumn, base::Rgb32 back,
                     const PictureStream::RowVisitor& visit) {
    const int width = stored_.width();
    std::vector<int32_t> xs;
    for (int x = firstColumn; x <= lastColumn; ++x) xs.push_back(x);
    std::vector<base::Rgb32> line, onBack;
    GatheredRow gathered;
    try {
      line.assign(size_t(std::max(1, width)), 0);
      onBack.resize(std::max<size_t>(1, xs.size()));
    } catch (const std::bad_alloc&) {
      return LoadError::NoMemory;
    }
    if (!gathered.Prepare(format_, {}, xs.size(), back)) return LoadError::NoMemory;
    // Colour rows decoded straight into the row of words, as 0xffRRGGBB
    // (libjpeg-turbo's BGRX: the same values as its RGB, the fourth byte 0xFF).
    const bool words = info_.out_color_space == JCS_RGB;
    if (words) info_.out_color_space = JCS_EXT_BGRX;
    if (!start(xs)) return failure();
    for (int y = first; y <= last && !xs.empty(); ++y) {
      if (words) {
        if (!readRow(JDIMENSION(y), reinterpret_cast<JSAMPLE*>(line.data() + xOffset_))) return failure();
        visit(y, line.data());
        continue;
      }
      if (!readRow(JDIMENSION(y))) return failure();
      gather(xs, gathered);
      gathered.OnBack(onBack.data());
      std::copy_n(onBack.begin(), xs.size(), line.begin() + firstColumn);
      visit(y, line.data());
    }
    if (!end()) return failure();
    return LoadError::None;
  }

  void keepInto(base::Rgb32* bits, int width, int height, qsizetype wordsPerRow) {
    kept_ = {bits, width, height, wordsPerRow, nullptr};
  }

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
  // spare on each side, unless the blocks are smoothed.
  bool start(const std::vector<int32_t>& xs) {
    if (setjmp(errors_.jump)) return false;
    jpeg_start_decompress(&info_);  // a progressive picture's scans all read
    if (!xs.empty() && !mayBeSmoothed(info_)) {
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

  // The pixels of the row just read at the stored columns xs, in the format
  // Qt's reader decodes into.
  void gather(const std::vector<int32_t>& xs, GatheredRow& gathered) const {
    const JSAMPLE* const in = row_.data();
    const int32_t first = int32_t(xOffset_);
    uchar* const out = gathered.bits();
    auto* const rgb = reinterpret_cast<base::Rgb32*>(out);
    const size_t n = xs.size();
    switch (info_.output_components) {
      case 1:
        for (size_t m = 0; m < n; ++m) out[m] = in[xs[m] - first];
        break;
      case 3:
        for (size_t m = 0; m < n; ++m) {
          const JSAMPLE* p = in + size_t(xs[m] - first) * 3;
          rgb[m] = base::Rgb(p[0], p[1], p[2]);
        }
        break;
      default:
        for (size_t m = 0; m < n; ++m) {
          const JSAMPLE* p = in + size_t(xs[m] - first) * 4;
          const int key = p[3];
          rgb[m] = base::Rgb(key * p[0] / 255, key * p[1] / 255, key * p[2] / 255);
        }
    }
  }

  bool readRow(JDIMENSION y, JSAMPLE* into = nullptr) {
    if (setjmp(errors_.jump)) return false;
    if (y > info_.output_scanline) jpeg_skip_scanlines(&info_, y - info_.output_scanline);
    JSAMPROW out = into ? into : row_.data();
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
  base::PixelFormat format_ = base::PixelFormat::RGB32;
  QSize stored_;
  Orientation orientation_;
  std::vector<JSAMPLE> row_;
  JDIMENSION xOffset_ = 0;  // the first column of a cropped row
  KeptPixels kept_;
};

JpegStream::JpegStream(std::unique_ptr<QIODevice> device)
    : PictureStream(std::move(device)), decoder_(std::make_unique<Decoder>(this->device())) {}
JpegStream::JpegStream(QIODevice& device) : PictureStream(device), decoder_(std::make_unique<Decoder>(this->device())) {}
JpegStream::~JpegStream() = default;

bool JpegStream::Open(OpenedStream* opened, bool anyProcess) { return decoder_->open(opened, anyProcess); }
QSize JpegStream::Size() const { return decoder_->size(); }
LoadError JpegStream::Read(const std::vector<int32_t>& rows, const std::vector<int32_t>& columns, base::Rgb32 backColour,
                           sampling::SampledPicture* sampled) {
  return decoder_->read(rows, columns, backColour, sampled);
}
Orientation JpegStream::Turned() const { return decoder_->turned(); }
LoadError JpegStream::ReadRows(int firstRow, int lastRow, int firstColumn, int lastColumn, base::Rgb32 backColour,
                               const RowVisitor& row, const std::function<void()>&) {
  return decoder_->readRows(firstRow, lastRow, firstColumn, lastColumn, backColour, row);
}
LoadError JpegStream::Verify() { return decoder_->verify(); }
void JpegStream::KeepInto(base::Rgb32* bits, int width, int height, qsizetype wordsPerRow) {
  decoder_->keepInto(bits, width, height, wordsPerRow);
}

OpenedStream OpenJpegStream(std::unique_ptr<QIODevice> device) { return OpenAs<JpegStream>(std::move(device)); }

}  // namespace decode
