// libFuzzer's own changes to an input, and then, for a PNG, half the time, its
// checksums made whole again: the adler32 of its compressed data (when the
// data still inflates) and every chunk's CRC. A changed byte of a PNG would
// otherwise reach only the checksum that no longer matches it; made whole, it
// reaches the inflaters, the filters and the chunks' handlers of both the
// window's reader and the converter's own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include <zlib.h>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

struct Chunk {
  size_t at, length;  // the chunk's length field, and its data's length
};

// The whole chunks after the signature.
std::vector<Chunk> chunksOf(const uint8_t* data, size_t size) {
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= size;) {
    const size_t length = be32(data + at);
    if (length > size - at - 12) break;
    chunks.push_back({at, length});
    at += 12 + length;
  }
  return chunks;
}

// The adler32 at the end of the zlib stream in the IDAT chunks, made that of
// what the stream inflates to.
void fixAdler(uint8_t* data, const std::vector<Chunk>& chunks) {
  std::vector<size_t> where;  // the file offset of each byte of the stream
  for (const Chunk& c : chunks)
    if (std::memcmp(data + c.at + 4, "IDAT", 4) == 0)
      for (size_t i = 0; i < c.length; ++i) where.push_back(c.at + 8 + i);
  if (where.size() < 2 + 4) return;
  std::vector<uint8_t> stream(where.size());
  for (size_t i = 0; i < where.size(); ++i) stream[i] = data[where[i]];
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return;  // raw deflate, after the 2-byte header: no check of its own
  z.next_in = stream.data() + 2;
  z.avail_in = uInt(stream.size() - 2);
  uLong adler = adler32(0, nullptr, 0);
  std::vector<uint8_t> out(1 << 16);
  int result = Z_OK;
  for (size_t total = 0; result == Z_OK && total < (16u << 20); total += out.size() - z.avail_out) {
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    result = inflate(&z, Z_NO_FLUSH);
    adler = adler32(adler, out.data(), uInt(out.size() - z.avail_out));
  }
  const size_t end = 2 + z.total_in;  // the adler32's first byte in the stream
  inflateEnd(&z);
  if (result != Z_STREAM_END || end + 4 > stream.size()) return;
  uint8_t bytes[4];
  put32(bytes, uint32_t(adler));
  for (int i = 0; i < 4; ++i) data[where[end + size_t(i)]] = bytes[i];
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  if ((seed & 1) == 0 || size < 8 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0) return size;
  const std::vector<Chunk> chunks = chunksOf(data, size);
  fixAdler(data, chunks);
  for (const Chunk& c : chunks)
    put32(data + c.at + 8 + c.length, uint32_t(crc32(0, data + c.at + 4, uInt(c.length + 4))));
  return size;
}
