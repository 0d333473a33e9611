// The decoders' floor under the converter: what reading a picture costs with
// nothing around it (no Qt, no checks, no page). For a JPEG, libjpeg-turbo
// reads only the rows a page of COLUMNS columns samples (skipping the others,
// as the converter's stream does) and decodes the rest of the data to its end;
// for a PNG, ISA-L inflates the picture data (the IDAT chunks, one after the
// other) into a small buffer, without a checksum or a filter undone.
//
//   kamojira-decoder-floor PICTURE COLUMNS
//
// Prints the rows it read (JPEG) or the bytes inflated (PNG); bench/cli_bench.sh
// times it as a whole process beside the converter and jp2a.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <isa-l/igzip_lib.h>
#include <jpeglib.h>

namespace {

// The rows a page of `columns` samples: as many as the aspect lock derives
// (half the picture's proportions), spread evenly.
std::vector<JDIMENSION> sampledRows(JDIMENSION width, JDIMENSION height, int columns) {
  const long rows = std::max(1L, long(std::floor(double(height) / width * columns / 2)));
  std::vector<JDIMENSION> ys;
  for (long i = 0; i < rows; ++i) ys.push_back(JDIMENSION((double(i) + 0.5) * height / rows));
  return ys;
}

int jpeg(const char* path, int columns) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 1;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, f);
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  std::vector<JSAMPLE> row(size_t(info.output_width) * size_t(info.output_components));
  JSAMPROW out = row.data();
  long read = 0;
  for (const JDIMENSION y : sampledRows(info.output_width, info.output_height, columns)) {
    if (y > info.output_scanline) jpeg_skip_scanlines(&info, y - info.output_scanline);
    if (y == info.output_scanline) read += jpeg_read_scanlines(&info, &out, 1);
  }
  // The rest of the data, as the converter decodes it: skipped to the last
  // row, which is read.
  if (info.output_scanline + 1 < info.output_height)
    jpeg_skip_scanlines(&info, info.output_height - 1 - info.output_scanline);
  if (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, &out, 1);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(f);
  std::printf("%ld rows read\n", read);
  return 0;
}

// Reads the file in pieces of 256 KiB, as the converter does, and hands the
// data of each IDAT chunk to ISA-L.
int png(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 1;
  static inflate_state state;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_ZLIB;
  std::vector<unsigned char> in(256 * 1024), out(256 * 1024);
  size_t have = 0, at = 0;  // bytes in `in`, and the next one to look at
  const auto fill = [&](size_t want) {  // at least `want` bytes from `at` on, when the file has them
    if (have - at >= want) return true;
    std::memmove(in.data(), in.data() + at, have - at);
    have -= at;
    at = 0;
    have += std::fread(in.data() + have, 1, in.size() - have, f);
    return have >= want;
  };
  long long inflated = 0;
  if (!fill(8)) return 1;
  at = 8;
  while (fill(8)) {
    const unsigned char* p = in.data() + at;
    size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    const bool data = std::memcmp(p + 4, "IDAT", 4) == 0;
    at += 8;
    for (length += 4; length;) {  // the chunk's data and its checksum
      if (!fill(1)) break;
      const size_t piece = std::min(length, have - at);
      const size_t bytes = data ? std::min(piece, length > 4 ? length - 4 : 0) : 0;
      state.next_in = in.data() + at;
      state.avail_in = uint32_t(bytes);
      while (state.avail_in && state.block_state != ISAL_BLOCK_FINISH) {
        state.next_out = out.data();
        state.avail_out = uint32_t(out.size());
        if (isal_inflate(&state) < 0) return 1;
        inflated += (long long)(out.size() - state.avail_out);
      }
      at += piece;
      length -= piece;
    }
  }
  std::fclose(f);
  std::printf("%lld bytes inflated\n", inflated);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kamojira-decoder-floor PICTURE COLUMNS\n");
    return 2;
  }
  unsigned char start[4] = {0, 0, 0, 0};
  if (FILE* f = std::fopen(argv[1], "rb")) {
    if (std::fread(start, 1, 4, f) != 4) start[0] = 0;
    std::fclose(f);
  }
  if (std::memcmp(start, "\x89PNG", 4) == 0) return png(argv[1]);
  if (start[0] == 0xFF && start[1] == 0xD8) return jpeg(argv[1], std::atoi(argv[2]));
  std::fprintf(stderr, "kamojira-decoder-floor: neither JPEG nor PNG\n");
  return 1;
}
