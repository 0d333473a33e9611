// The art as a PNG picture, drawn at 100 % with cells twice as tall as wide
// (as the web page draws them), glyphs as the preview draws them, with room
// above the first row and below the last for what their glyphs reach beyond
// them. Each row of cells is drawn into a strip of pixel rows and compressed
// at once, so the picture is never held whole: a row's strip is drawn once
// the rows whose glyphs reach into it have come, and only those are kept.
#include "core/formats/format.h"
#include "core/formats/painter.h"

#include <QImage>
#include <cmath>
#include <cstring>
#include <deque>
#include <isa-l/igzip_lib.h>
#include <new>
#include <zlib.h>

namespace formats {

namespace {

// ISA-L's compressor at its fastest level that still finds matches: the
// art's flat ground between small glyphs compresses well with it, at several
// times zlib's speed. Its state, its level's buffer and the output gathered
// for one IDAT chunk.
constexpr size_t kChunkBytes = 256 * 1024;
constexpr double kCompressorBytes = sizeof(isal_zstream) + ISAL_DEF_LVL1_DEFAULT + kChunkBytes + 64 * 1024;

drawing::ArtPainter painterFor(const Job& job) {
  drawing::ArtPainter painter(drawing::Face::True());
  painter.SetCells(job.cells.mode, job.cellText, sampling::ColumnCount(job.cells.columnBound),
                   sampling::RowCount(job.cells.rowBound), drawing::TuningOf(job.choices, job.cells.mode, job.cellText));
  return painter;
}

void putBigEndian(uchar* p, uint32_t v) {
  p[0] = uchar(v >> 24);
  p[1] = uchar(v >> 16);
  p[2] = uchar(v >> 8);
  p[3] = uchar(v);
}

// One chunk: its length, its type, its data and the checksum of type and data.
void appendChunk(OutputBuffer& out, const char (&type)[5], const uchar* data, size_t size) {
  uchar head[8];
  putBigEndian(head, uint32_t(size));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (size) crc = crc32(crc, data, uInt(size));
  uchar tail[4];
  putBigEndian(tail, uint32_t(crc));
  out.Append(reinterpret_cast<const char*>(head), 8);
  if (size) out.Append(reinterpret_cast<const char*>(data), size);
  out.Append(reinterpret_cast<const char*>(tail), 4);
}

class PngFormat : public Format {
 public:
  explicit PngFormat(const Job& job) : painter_(painterFor(job)), monochrome_(job.cells.mode == page::CharMode::Monochrome) {
    width_ = int(painter_.Width(1.0));
    height_ = int(painter_.Height(1.0));
    rows_ = painter_.Rows();
    const int stripRows = int(std::ceil(painter_.CellHeight())) + 1 + painter_.Above() + painter_.Below();
    strip_ = QImage(std::max(1, width_), stripRows, QImage::Format_RGB32);
    if (strip_.isNull()) throw std::bad_alloc();
    // A filter byte, then the row's samples.
    line_.resize(1 + size_t(std::max(1, width_)) * (monochrome_ ? 1 : 3));
    stream_ = std::make_unique<isal_zstream>();
    levelBuffer_.resize(ISAL_DEF_LVL1_DEFAULT);
    chunk_.resize(kChunkBytes);
    isal_deflate_init(stream_.get());
    stream_->level = 1;
    stream_->level_buf = levelBuffer_.data();
    stream_->level_buf_size = uint32_t(levelBuffer_.size());
    stream_->gzip_flag = IGZIP_ZLIB;  // a zlib stream, as PNG's data is
    stream_->next_out = chunk_.data();
    stream_->avail_out = uint32_t(chunk_.size());
  }

  void Header(OutputBuffer& out) override {
    out.Append("\x89PNG\r\n\x1A\n", 8);
    uchar header[13];
    putBigEndian(header, uint32_t(width_));
    putBigEndian(header + 4, uint32_t(height_));
    header[8] = 8;                     // bits a sample
    header[9] = monochrome_ ? 0 : 2;   // grey, or RGB
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, not interlaced
    appendChunk(out, "IHDR", header, sizeof header);
  }

  void Row(const Cell* cells, size_t count, OutputBuffer& out) override {
    held_.emplace_back(cells, cells + count);
    ++received_;
    // The strip of the row Reach() rows back, whose rows below have all come.
    const double ready = received_ - 1 - painter_.Reach();
    if (ready >= 0) drawStrip(ready, out);
  }

  void Footer(OutputBuffer& out) override {
    while (drawn_ < rows_) drawStrip(drawn_, out);
    if (failed_) return;
    compress(nullptr, 0, true, out);
    if (failed_) return;
    appendChunk(out, "IEND", nullptr, 0);
  }

  bool Failed() const override { return failed_; }

 private:
  // Draws row i's pixel rows (the first with the room above it, the last
  // with the room below) and compresses them; the rows no later strip
  // needs are let go.
  void drawStrip(double i, OutputBuffer& out) {
    drawn_ = i + 1;
    const qint64 top = i == 0 ? 0 : painter_.RowTop(i), bottom = i + 1 >= rows_ ? height_ : painter_.RowTop(i + 1);
    QImage strip(strip_.bits(), strip_.width(), int(bottom - top), strip_.bytesPerLine(), QImage::Format_RGB32);
    const double firstHeld = received_ - double(held_.size());
    painter_.PaintRows(top, [&](double row) -> const Cell* {
      return row >= firstHeld && row < received_ ? held_[size_t(row - firstHeld)].data() : nullptr;
    }, strip);
    while (!held_.empty() && received_ - double(held_.size()) < drawn_ - painter_.Reach()) held_.pop_front();
    if (failed_ || width_ <= 0) return;
    const size_t bpp = monochrome_ ? 1 : 3;
    uchar* const samples = line_.data() + 1;
    const size_t n = line_.size() - 1;
    for (int y = 0; y < strip.height(); ++y) {
      drawing::PackRow(reinterpret_cast<const uint32_t*>(strip.constScanLine(y)), width_, monochrome_, samples);
      // The Sub filter: each sample less the one a pixel to its left.
      for (size_t i = n; i-- > bpp;) samples[i] = uchar(samples[i] - samples[i - bpp]);
      line_[0] = 1;
      compress(line_.data(), line_.size(), false, out);
    }
  }

  // Feeds bytes to the compressor; what it gives goes out in IDAT chunks of
  // kChunkBytes, the last one when the stream ends.
  void compress(uchar* data, size_t size, bool last, OutputBuffer& out) {
    stream_->next_in = data;
    stream_->avail_in = uint32_t(size);
    stream_->end_of_stream = last ? 1 : 0;
    for (;;) {
      if (isal_deflate(stream_.get()) != COMP_OK) {
        failed_ = true;
        return;
      }
      const bool ended = last && stream_->internal_state.state == ZSTATE_END;
      if (stream_->avail_out == 0 || (ended && stream_->avail_out < chunk_.size())) {
        appendChunk(out, "IDAT", chunk_.data(), chunk_.size() - stream_->avail_out);
        stream_->next_out = chunk_.data();
        stream_->avail_out = uint32_t(chunk_.size());
      }
      if (ended || (!last && stream_->avail_in == 0)) return;
    }
  }

  drawing::ArtPainter painter_;
  bool monochrome_;
  int width_ = 0, height_ = 0;
  double rows_ = 0;
  std::deque<std::vector<Cell>> held_;  // the last rows of cells that came, which strips still to draw need
  double received_ = 0, drawn_ = 0;     // rows of cells come, and strips drawn
  QImage strip_;
  std::vector<uchar> line_;
  std::unique_ptr<isal_zstream> stream_;
  std::vector<uint8_t> levelBuffer_;
  std::vector<uint8_t> chunk_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<Format> MakePng(const Job& job) {
  if (!PngSize(job).Fits()) return nullptr;
  return std::make_unique<PngFormat>(job);
}

PictureSize PngSize(const Job& job) {
  const drawing::ArtPainter painter = painterFor(job);
  return {double(painter.Width(1.0)), double(painter.Height(1.0))};
}

double PngHeldBytes(const Job& job) {
  const drawing::ArtPainter painter = painterFor(job);
  const double width = double(painter.Width(1.0));
  const double stripRows = std::ceil(painter.CellHeight()) + painter.Above() + painter.Below() + 2;
  // The strip, a row of samples, and the rows of cells kept for the strips to come.
  const double heldRows = (2.0 * painter.Reach() + 1) * (painter.Columns() * sizeof(Cell) + 64);
  return width * (4 * stripRows + 3) + heldRows + kCompressorBytes;
}

}  // namespace formats
