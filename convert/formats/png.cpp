// The art as a PNG picture, drawn at 100 % with cells twice as tall as wide
// (as the web page draws them), glyphs as the preview draws them. Each row of
// cells is drawn into a strip of pixel rows and compressed at once, so the
// picture is never held whole.
#include "convert/drawing.h"
#include "convert/formats/format.h"

#include <QImage>
#include <cmath>
#include <csetjmp>
#include <new>
#include <png.h>
#include <stdexcept>

namespace formats {

namespace {

constexpr double kCompressorBytes = 512 * 1024;  // zlib's window and state, and libpng's rows

drawing::ArtPainter painterFor(const Job& job) {
  drawing::ArtPainter painter(drawing::Face::True());
  painter.SetCells(job.cells.mode, job.cellText, sampling::ColumnCount(job.cells.columnBound),
                   sampling::RowCount(job.cells.rowBound));
  return painter;
}

class PngFormat : public Format {
 public:
  // A constructor that throws gets no destructor call, so the write struct is destroyed by hand
  // when the info struct cannot be made.
  explicit PngFormat(const Job& job) : painter_(painterFor(job)), monochrome_(job.cells.mode == page::CharMode::Monochrome) {
    width_ = int(painter_.Width(1.0));
    height_ = int(painter_.Height(1.0));
    const int stripRows = int(std::ceil(painter_.CellHeight())) + 1;
    strip_ = QImage(std::max(1, width_), stripRows, QImage::Format_RGB32);
    if (strip_.isNull()) throw std::bad_alloc();
    // One byte a pixel in grey, three in colour: a width of 100 takes 100 or 300 bytes.
    line_.resize(size_t(std::max(1, width_)) * (monochrome_ ? 1 : 3));
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png_) throw std::bad_alloc();
    info_ = png_create_info_struct(png_);
    if (!info_) {
      png_destroy_write_struct(&png_, nullptr);
      throw std::bad_alloc();
    }
  }
  ~PngFormat() override { png_destroy_write_struct(&png_, &info_); }

  void Header(Bytes& out) override {
    sink_ = &out;
    // A libpng error jumps back here with a nonzero value. The target dies with the function that
    // set it, so each method that calls libpng to write sets its own.
    if (failed_ || setjmp(png_jmpbuf(png_))) {
      failed_ = true;
      return;
    }
    png_set_write_fn(png_, this, onWrite, nullptr);
    png_set_IHDR(png_, info_, png_uint_32(width_), png_uint_32(height_), 8,
                 monochrome_ ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast: art is mostly flat ground between small glyphs.
    png_set_compression_level(png_, 1);
    // Sub stores each byte's difference from the pixel to its left, so flat ground becomes runs of
    // zeros.
    png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png_, info_);
  }

  void Row(const Look* cells, size_t, Bytes& out) override {
    sink_ = &out;
    // The height is the difference of two whole-pixel tops, so neighbouring rows meet without a
    // gap even when the cell height is fractional.
    const qint64 top = painter_.RowTop(row_), bottom = painter_.RowTop(row_ + 1);
    // The strip, as tall as this row's pixels.
    QImage strip(strip_.bits(), strip_.width(), int(bottom - top), strip_.bytesPerLine(), QImage::Format_RGB32);
    painter_.PaintRow(row_, cells, strip);
    ++row_;
    if (failed_ || width_ <= 0) return;
    for (int y = 0; y < strip.height(); ++y) {
      drawing::PackRow(reinterpret_cast<const uint32_t*>(strip.constScanLine(y)), width_, monochrome_, line_.data());
      writeRow();
    }
  }

  void Footer(Bytes& out) override {
    sink_ = &out;
    if (failed_ || setjmp(png_jmpbuf(png_))) {
      failed_ = true;
      return;
    }
    png_write_end(png_, info_);
  }

  bool Failed() const override { return failed_; }

 private:
  // Kept apart from Row so that an error's jump lands in this frame and does not skip the
  // destructor of Row's local strip.
  void writeRow() {
    if (setjmp(png_jmpbuf(png_))) {
      failed_ = true;
      return;
    }
    png_write_row(png_, line_.data());
  }
  static void onWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* self = static_cast<PngFormat*>(png_get_io_ptr(png));
    self->sink_->Append(reinterpret_cast<const char*>(data), size);
  }
  // libpng requires that an error handler not return.
  [[noreturn]] static void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
  static void onWarning(png_structp, png_const_charp) {}

  drawing::ArtPainter painter_;
  bool monochrome_;
  int width_ = 0, height_ = 0;
  QImage strip_;
  std::vector<uchar> line_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  // Borrowed from the caller and set again on each call, because libpng may hand over compressed
  // bytes in a later call than the one that drew them.
  Bytes* sink_ = nullptr;
  double row_ = 0;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<Format> MakePng(const Job& job) {
  const PictureSize size = PngSize(job);
  // Written as a negated range so that NaN is refused too, and tested before the constructor
  // narrows the sizes to int.
  if (!(size.width >= 1 && size.height >= 1 && size.width <= kLargestPictureSide && size.height <= kLargestPictureSide))
    return nullptr;
  return std::make_unique<PngFormat>(job);
}

PictureSize PngSize(const Job& job) {
  const drawing::ArtPainter painter = painterFor(job);
  return {double(painter.Width(1.0)), double(painter.Height(1.0))};
}

// Four bytes a pixel for the strip and three for the packed line. At 800 by 1600 pixels with 100
// rows, the strip counts as 16 + 2 = 18 pixel rows, giving 800 * 75 = 60000 bytes plus the
// compressor's share.
double PngHeldBytes(const Job& job) {
  const PictureSize size = PngSize(job);
  const double stripRows = std::ceil(size.height / std::max(1.0, sampling::RowCount(job.cells.rowBound))) + 2;
  return size.width * (4 * stripRows + 3) + kCompressorBytes;
}

}  // namespace formats
