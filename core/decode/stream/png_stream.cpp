// Set up as Qt's reader sets up libpng: the same transformations in the same
// order for each depth and colour type, so that every row holds the bytes a
// row of Qt's picture holds, in the picture format and with the colour table
// it gets. Every row is decoded (each is filtered against the one above);
// only the sampled ones are kept.
#include "core/decode/stream/png_stream.h"

#include "core/base/limits.h"
#include "core/decode/decoder_reports.h"
#include "core/decode/stream/input.h"
#include "core/decode/stream/placement.h"
#include "core/decode/stream/png_reader.h"

#include <QList>
#include <algorithm>
#include <cstring>
#include <new>
#include <png.h>

namespace decode {
namespace {

struct PngFormat {
  base::PixelFormat format = base::PixelFormat::Invalid;
  QList<base::Rgb32> table;  // Mono and Indexed8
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

  bool Open(OpenedStream* opened) {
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

  LoadError Read(const std::vector<int32_t>& rows, const std::vector<int32_t>& columns, base::Rgb32 back,
                 sampling::SampledPicture* sampled) override {
    Placement placement({}, stored_.width(), stored_.height(), rows, columns);
    if (!PrepareKept(sampled, &kept_, Size(), rows, columns, placement)) return LoadError::TooLarge;
    // Mono is gathered a byte a pixel, as Indexed8 with the same table.
    GatheredRow gathered;
    if (!gathered.Prepare(format_.format, format_.table, placement.storedColumns.size(), back))
      return LoadError::TooLarge;
    size_t k = 0;
    const LoadError error = decode(
        placement.storedRows, placement.storedColumns, gathered, [&] { gathered.Keep(placement, k++, kept_); },
        [&] {
          ClearKept(kept_);
          k = 0;
        });
    if (error == LoadError::None) FinishKept(sampled, kept_);
    return error;
  }

  LoadError ReadRows(int first, int last, int firstColumn, int lastColumn, base::Rgb32 back, const RowVisitor& visit,
                     const std::function<void()>& again) override {
    std::vector<int32_t> ys, xs;
    std::vector<base::Rgb32> line;
    GatheredRow gathered;
    try {
      for (int y = first; y <= last; ++y) ys.push_back(y);
      for (int x = firstColumn; x <= lastColumn; ++x) xs.push_back(x);
      line.assign(size_t(std::max(1, stored_.width())), 0);
    } catch (const std::bad_alloc&) {
      return LoadError::NoMemory;
    }
    if (!gathered.Prepare(format_.format, format_.table, xs.size(), back)) return LoadError::NoMemory;
    size_t k = 0;
    return decode(
        ys, xs, gathered,
        [&] {
          if (xs.empty()) return;
          gathered.OnBack(line.data() + firstColumn);
          visit(ys[k++], line.data());
        },
        [&] {
          k = 0;
          if (again) again();
        });
  }

 private:
  friend void pngRead(png_structp, png_bytep, png_size_t);

  bool damaged_ = false;  // a warning that the picture's data failed

  // Decodes every row, gathering the stored columns xs of the stored rows ys
  // (each ascending) and calling take() after each: by the own reader first,
  // and whatever it does not read exactly as libpng, libpng reads, after
  // again() (the rows start over).
  LoadError decode(const std::vector<int32_t>& ys, const std::vector<int32_t>& xs, GatheredRow& gathered,
                   const std::function<void()>& take, const std::function<void()>& again) {
    if (!damaged_) {
      if (!input_.restart()) return LoadError::Unreadable;
      png::RowReader own(input_, header_);
      if (own.Start() && readRows([&](bool wanted) { return own.NextRow(wanted); }, ys, [&](const uint8_t* row) {
            png::GatherPixels(header_, format_.format, row, xs, gathered.bits());
            take();
          }) && own.Finish()) {
        decodedBy_ = StreamDecoder::PngReader;
        return LoadError::None;
      }
      again();
      release();
      if (!input_.restart()) return LoadError::Unreadable;
      if (!begin() || !setUp()) return LoadError::Damaged;  // the same bytes as the first time
    }

    decodedBy_ = StreamDecoder::Libpng;
    const bool mono = format_.format == base::PixelFormat::Mono;
    const int bytes = mono ? 1 : base::BitsPerPixel(format_.format) / 8;
    row_.resize(rowBytes_);
    const bool read = readRows([&](bool) -> const uint8_t* { return readRow() ? row_.data() : nullptr; }, ys,
                               [&](const uint8_t* row) {
                                 uchar* out = gathered.bits();
                                 for (size_t m = 0; m < xs.size(); ++m) {
                                   const size_t x = size_t(xs[m]);
                                   if (mono) out[m] = (row[x >> 3] >> (7 - (x & 7))) & 1;
                                   else std::memcpy(out + m * size_t(bytes), row + x * size_t(bytes), size_t(bytes));
                                 }
                                 take();
                               });
    if (!read || !readEnd() || damaged_) return LoadError::Damaged;
    return LoadError::None;
  }

  // Every stored row in turn from nextRow(wanted) (null: the data failed);
  // the wanted ones, ys, handed to gather.
  template <class NextRow, class Gather>
  bool readRows(NextRow nextRow, const std::vector<int32_t>& ys, Gather gather) {
    size_t k = 0;
    for (int y = 0; y < stored_.height(); ++y) {
      const bool wanted = k < ys.size() && ys[k] == y;
      const uint8_t* row = nextRow(wanted);
      if (!row) return false;
      if (!wanted) continue;
      gather(row);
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
        format_.format = base::PixelFormat::Mono;
        format_.table = {base::Rgb(255, 255, 255), base::Rgb(0, 0, 0)};
        if (png_get_tRNS(png_, info_, &transAlpha, &transCount, &transColour) && transColour) {
          if (transColour->gray == 0) format_.table[1] = base::Rgba(0, 0, 0, 0);
          else if (transColour->gray == 1) format_.table[0] = base::Rgba(255, 255, 255, 0);
        }
      } else if (depth_ == 16 && png_get_channels(png_, info_) == 1 && !trns) {
        format_.format = base::PixelFormat::Grayscale16;
        png_read_update_info(png_, info_);
        png_set_swap(png_);
      } else if (depth_ == 16) {
        png_set_expand(png_);
        png_set_gray_to_rgb(png_);
        format_.format = base::PixelFormat::RGBA64;
        png_read_update_info(png_, info_);
        png_set_swap(png_);
      } else if (depth_ == 8 && !trns) {
        png_set_expand(png_);
        format_.format = base::PixelFormat::Grayscale8;
        png_read_update_info(png_, info_);
      } else {
        if (depth_ < 8) png_set_packing(png_);
        const int colours = depth_ < 8 ? 1 << depth_ : 256;
        png_read_update_info(png_, info_);
        format_.format = base::PixelFormat::Indexed8;
        for (int i = 0; i < colours; ++i) {
          const int c = i * 255 / (colours - 1);
          format_.table.append(base::Rgba(c, c, c, 0xff));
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
      format_.format = mono ? base::PixelFormat::Mono : base::PixelFormat::Indexed8;
      // Every index the pixels can hold has a colour: those beyond the
      // palette are opaque black (the loader's rule, which it gets from Qt's
      // reader by handing it the palette padded).
      format_.table.fill(base::Rgb(0, 0, 0), 1 << depth_);
      int i = 0;
      if (png_get_tRNS(png_, info_, &transAlpha, &transCount, &transColour) && transAlpha) {
        for (; i < transCount; ++i)
          if (i < format_.table.size())
            format_.table[i] = base::Rgba(palette[i].red, palette[i].green, palette[i].blue, transAlpha[i]);
      }
      for (; i < paletteCount; ++i)
        if (i < format_.table.size()) format_.table[i] = base::Rgba(palette[i].red, palette[i].green, palette[i].blue, 0xff);
    } else if (depth_ == 16) {
      format_.format = base::PixelFormat::RGBA64;
      if (!(colourType_ & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png_, info_, PNG_INFO_tRNS)) {
        png_set_filler(png_, 0xffff, PNG_FILLER_AFTER);
        format_.format = base::PixelFormat::RGBX64;
      }
      if (!(colourType_ & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png_);
      png_read_update_info(png_, info_);
      png_set_swap(png_);
    } else {
      png_set_expand(png_);
      if (colourType_ == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
      format_.format = base::PixelFormat::ARGB32;
      if (!(colourType_ & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png_, info_, PNG_INFO_tRNS)) {
        png_set_filler(png_, 0xff, PNG_FILLER_AFTER);
        format_.format = base::PixelFormat::RGB32;
      }
      png_set_bgr(png_);
      png_read_update_info(png_, info_);
    }
    rowBytes_ = png_get_rowbytes(png_, info_);
    // The bytes of a row of the picture format Qt decodes into.
    const size_t formatBytes = format_.format == base::PixelFormat::Mono
                                   ? (size_t(stored_.width()) + 7) / 8
                                   : size_t(stored_.width()) * size_t(base::BitsPerPixel(format_.format) / 8);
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
  KeptPixels kept_;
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

}  // namespace

OpenedStream OpenPngStream(std::unique_ptr<QIODevice> device) { return OpenAs<PngStream>(std::move(device)); }

}  // namespace decode
