#pragma once
// Small JPEG and PNG files made on the spot with libjpeg-turbo and libpng, in
// the variants the converter's stream of rows must read as the window does:
// samplings, odd sizes, restart markers, grey, CMYK, EXIF orientations,
// progressive and arithmetic coding; every PNG depth and colour type, palette
// and transparency, interlacing, gAMA and iCCP chunks. And small files of
// huge pictures, legal and of one colour: JPEGs of zero coefficients, PNGs of
// zero samples, and icons and MNG files holding such a PNG.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace made {

// A sample of a varied picture: ramps and a little noise, per channel.
inline int sample(int x, int y, int channel, int width, int height) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(channel) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  const int ramp = channel == 0 ? x * 255 / std::max(1, width - 1)
                   : channel == 1 ? y * 255 / std::max(1, height - 1)
                                  : (x + y) * 255 / std::max(1, width + height - 2);
  return (ramp + int(h & 31) - 16 + 256) & 255;
}

struct Jpeg {
  int width = 61, height = 45;
  int components = 3;     // 1 grey, 3 colour, 4 CMYK
  int across = 2, down = 2;  // the first component's sampling factors (the others 1 x 1)
  int restart = 0;        // MCUs between restart markers
  bool progressive = false;
  bool arithmetic = false;
  int exif = 0;           // an EXIF orientation segment when not 0 (1 to 8 are orientations)
  bool bigEndian = false;  // the EXIF data in big-endian order ("MM")
  int exifPlace = 0;       // 0: the first entry of the first IFD; 1: after another entry;
                           // 2: the first IFD four bytes further on; 3: in the second IFD;
                           // 4: the orientation a LONG rather than a SHORT
  // Progressive scans whose coefficients are never fully refined (the
  // decoder then smooths the blocks from their neighbours' DC values):
  enum Unrefined { Refined, DcOnly, AcHalved, LastScanRemoved };
  Unrefined unrefined = Refined;  // DcOnly: one DC scan of every component, no AC;
                                  // AcHalved: the DC, then each component's AC at Al = 1, never refined;
                                  // LastScanRemoved: the library's progression without its last scan
};

namespace detail {
inline QByteArray exifSegment(int orientation, bool big, int place) {
  QByteArray out("Exif\0\0", 6);
  const auto u16 = [&](uint32_t v) {
    big ? out.append(char(v >> 8)).append(char(v)) : out.append(char(v)).append(char(v >> 8));
  };
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.append(char(v >> (8 * (big ? 3 - i : i))));
  };
  // An entry: tag, type SHORT, one value, held in the entry.
  const auto entry = [&](uint32_t tag, uint32_t value) {
    u16(tag);
    u16(3);
    u32(1);
    u16(value);
    u16(0);
  };
  out.append(big ? "MM" : "II");
  u16(0x2a);
  u32(place == 2 ? 12 : 8);  // where the first IFD starts, from the TIFF header
  if (place == 2) u32(0);     // four bytes of nothing before it
  if (place == 3) {
    u16(1);
    entry(0x0100, 64);  // ImageWidth
    u32(8 + 2 + 12 + 4);  // the next IFD follows
  }
  u16(place == 1 ? 2 : 1);
  if (place == 1) entry(0x0100, 64);
  if (place == 4) {
    u16(0x0112);
    u16(4);
    u32(1);
    u32(uint32_t(orientation));
  } else {
    entry(0x0112, uint32_t(orientation));
  }
  u32(0);
  return out;
}
}  // namespace detail

inline QByteArray MakeJpeg(const Jpeg& r) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(r.width);
  c.image_height = JDIMENSION(r.height);
  c.input_components = r.components;
  c.in_color_space = r.components == 1 ? JCS_GRAYSCALE : r.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (r.components >= 3) {
    for (int k = 0; k < c.num_components; ++k) c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
    c.comp_info[0].h_samp_factor = r.across;
    c.comp_info[0].v_samp_factor = r.down;
  }
  c.restart_interval = unsigned(r.restart);
  if (r.progressive) jpeg_simple_progression(&c);
  std::vector<jpeg_scan_info> scans;
  if (r.progressive && (r.unrefined == Jpeg::DcOnly || r.unrefined == Jpeg::AcHalved)) {
    jpeg_scan_info dc{};
    dc.comps_in_scan = c.num_components;
    for (int k = 0; k < c.num_components; ++k) dc.component_index[k] = k;
    scans.push_back(dc);
    for (int k = 0; r.unrefined == Jpeg::AcHalved && k < c.num_components; ++k) {
      jpeg_scan_info ac{};
      ac.comps_in_scan = 1;
      ac.component_index[0] = k;
      ac.Ss = 1;
      ac.Se = 63;
      ac.Al = 1;
      scans.push_back(ac);
    }
    c.scan_info = scans.data();
    c.num_scans = int(scans.size());
  }
  c.arith_code = r.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  if (r.exif) {
    const QByteArray app1 = detail::exifSegment(r.exif, r.bigEndian, r.exifPlace);
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()), unsigned(app1.size()));
  }
  std::vector<JSAMPLE> row(size_t(r.width) * size_t(r.components));
  while (c.next_scanline < c.image_height) {
    const int y = int(c.next_scanline);
    for (int x = 0; x < r.width; ++x)
      for (int k = 0; k < r.components; ++k) row[size_t(x * r.components + k)] = JSAMPLE(sample(x, y, k, r.width, r.height));
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  QByteArray file(reinterpret_cast<const char*>(out), qsizetype(size));
  std::free(out);
  if (r.progressive && r.unrefined == Jpeg::LastScanRemoved) {
    // Its start of scan up to the end marker: the tables before it stay.
    const qsizetype last = file.lastIndexOf("\xFF\xDA");
    if (last > 0) file = file.left(last) + QByteArray("\xFF\xD9", 2);
  }
  return file;
}

struct Png {
  int width = 53, height = 39;
  int colourType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  bool transparent = false;  // a tRNS chunk: a colour for grey and RGB, alphas for a palette
  int paletteSize = 0;       // palette entries (defaults to all the depth allows)
  bool gamma = false;        // a gAMA chunk of 1/1.8
  bool profile = false;      // an iCCP chunk (a made-up profile)
  bool indicesBeyond = false;  // palette indices past the palette's end as well
  bool blank = false;          // every sample 0, packed as tightly as zlib packs (a huge picture in a small file)
};

namespace detail {
inline void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}
inline void pngFlush(png_structp) {}
}  // namespace detail

inline QByteArray MakePng(const Png& r) {
  QByteArray file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &file, detail::pngWrite, detail::pngFlush);
  png_set_IHDR(png, info, png_uint_32(r.width), png_uint_32(r.height), r.depth, r.colourType,
               r.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const int levels = 1 << std::min(r.depth, 8);
  const int paletteSize = r.paletteSize ? r.paletteSize : levels;
  std::vector<png_color> palette(size_t(std::max(1, paletteSize)));
  std::vector<png_byte> alphas(palette.size());
  if (r.colourType == PNG_COLOR_TYPE_PALETTE) {
    for (size_t i = 0; i < palette.size(); ++i) {
      palette[i] = {png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * 91)};
      alphas[i] = png_byte(i * 255 / std::max<size_t>(1, palette.size() - 1));
    }
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (r.transparent) png_set_tRNS(png, info, alphas.data(), int((palette.size() + 1) / 2), nullptr);
  } else if (r.transparent) {
    png_color_16 colour{};
    colour.gray = png_uint_16(r.depth == 1 ? 1 : levels / 3);
    colour.red = png_uint_16(r.depth == 16 ? 0x1234 : 40);
    colour.green = png_uint_16(r.depth == 16 ? 0x5678 : 50);
    colour.blue = png_uint_16(r.depth == 16 ? 0x9abc : 60);
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  if (r.gamma) png_set_gAMA(png, info, 1 / 1.8);
  if (r.profile) {
    // A profile header libpng accepts, with no tags: it describes nothing.
    QByteArray profile(132, '\0');
    const auto put32 = [&](int at, uint32_t v) {
      for (int i = 0; i < 4; ++i) profile[at + i] = char(v >> (24 - 8 * i));
    };
    put32(0, uint32_t(profile.size()));
    put32(8, 0x02100000);  // version 2.1
    std::memcpy(profile.data() + 12, "mntrRGB XYZ ", 12);
    std::memcpy(profile.data() + 36, "acsp", 4);
    put32(68, 0x0000F6D6);  // the D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    png_set_iCCP(png, info, "made", PNG_COMPRESSION_TYPE_BASE, reinterpret_cast<png_const_bytep>(profile.constData()),
                 png_uint_32(profile.size()));
  }
  png_set_benign_errors(png, 1);
  if (r.blank) {
    png_set_compression_level(png, 9);
    png_set_filter(png, 0, PNG_FILTER_NONE);
  }
  png_write_info(png, info);
  const int channels = r.colourType == PNG_COLOR_TYPE_RGB ? 3 : r.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : r.colourType == PNG_COLOR_TYPE_GRAY_ALPHA                        ? 2
                                                                                          : 1;
  const int bytesPerSample = r.depth == 16 ? 2 : 1;
  std::vector<png_byte> row(size_t(r.width) * size_t(channels) * size_t(bytesPerSample) + 8);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < r.height; ++y) {
      std::fill(row.begin(), row.end(), png_byte(0));
      for (int x = 0; x < r.width && !r.blank; ++x) {
        for (int k = 0; k < channels; ++k) {
          int v = sample(x, y, k, r.width, r.height);
          if (k == channels - 1 && (r.colourType & PNG_COLOR_MASK_ALPHA)) v = (x * 255 / std::max(1, r.width - 1));
          if (r.depth == 16) {
            const int wide = v * 257 + (x * 7 + y) % 200;  // low bytes that the rounding to 8 bits sees
            row[size_t((x * channels + k) * 2)] = png_byte(wide >> 8);
            row[size_t((x * channels + k) * 2 + 1)] = png_byte(wide & 255);
          } else if (r.depth == 8) {
            const bool inPalette = r.colourType == PNG_COLOR_TYPE_PALETTE && !r.indicesBeyond;
            row[size_t(x * channels + k)] = png_byte(inPalette ? v % paletteSize : v);
          } else {  // 1, 2 or 4 bits, one channel, packed from the left
            const int values = r.colourType == PNG_COLOR_TYPE_PALETTE && !r.indicesBeyond ? paletteSize : levels;
            const int value = v * values / 256;
            const int perByte = 8 / r.depth;
            row[size_t(x / perByte)] |= png_byte(value << (8 - r.depth * (x % perByte + 1)));
          }
        }
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file;
}

// A legal JPEG of any size whose coefficients are all zero (mid grey), two
// bits a block: baseline (SOF0) with every component in one scan, or one
// scan per component; or progressive (SOF2) with one DC scan of them all
// (the AC coefficients never sent, and so zero).
inline QByteArray ZeroJpeg(int width, int height, int components, bool interleaved, bool progressive = false) {
  QByteArray f("\xFF\xD8", 2);
  const auto segment = [&](int marker, const QByteArray& data) {
    const int n = int(data.size()) + 2;
    f += char(0xFF);
    f += char(marker);
    f += char(n >> 8);
    f += char(n & 255);
    f += data;
  };
  segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));
  QByteArray frame;
  frame += char(8);
  frame += char(height >> 8);
  frame += char(height & 255);
  frame += char(width >> 8);
  frame += char(width & 255);
  frame += char(components);
  for (int c = 0; c < components; ++c) {
    frame += char(c + 1);  // the component's identifier, its sampling 1 x 1, table 0
    frame += char(0x11);
    frame += char(0);
  }
  segment(progressive ? 0xC2 : 0xC0, frame);
  // One symbol of one bit in each table: DC category 0, AC end of block.
  const QByteArray counts = QByteArray(1, '\1') + QByteArray(15, '\0');
  segment(0xC4, QByteArray(1, '\0') + counts + QByteArray(1, '\0'));
  segment(0xC4, QByteArray(1, '\x10') + counts + QByteArray(1, '\0'));
  const qint64 blocks = qint64((width + 7) / 8) * ((height + 7) / 8);
  const auto scan = [&](int first, int count) {
    QByteArray header(1, char(count));
    for (int c = first; c < first + count; ++c) header += char(c + 1), header += char(0);
    header += progressive ? QByteArray(3, '\0') : QByteArray("\0\x3F\0", 3);
    segment(0xDA, header);
    const qint64 bits = blocks * (progressive ? 1 : 2) * count;
    f += QByteArray(qsizetype(bits / 8), '\0');
    if (bits % 8) f += char(0xFF >> (bits % 8));
  };
  if (interleaved || progressive) scan(0, components);
  else
    for (int c = 0; c < components; ++c) scan(c, 1);
  f += QByteArray("\xFF\xD9", 2);
  return f;
}

// A legal PNG of one-bit grey zeros (black), as tightly as zlib packs them.
inline QByteArray ZeroPng(int width, int height) {
  Png r;
  r.width = width;
  r.height = height;
  r.colourType = PNG_COLOR_TYPE_GRAY;
  r.depth = 1;
  r.blank = true;
  return MakePng(r);
}

namespace detail {
inline QByteArray bigEndian32(quint32 v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return QByteArray(b, 4);
}
inline QByteArray littleEndian(quint32 v, int bytes) {
  QByteArray out;
  for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 255);
  return out;
}
}  // namespace detail

// A PNG held in an icon: an ICO (its directory says 256 x 256 whatever the
// PNG's size) or an ICNS ("ic10").
inline QByteArray IcoHolding(const QByteArray& png) {
  using detail::littleEndian;
  return littleEndian(0, 2) + littleEndian(1, 2) + littleEndian(1, 2) + QByteArray(4, '\0') + littleEndian(1, 2) +
         littleEndian(32, 2) + littleEndian(quint32(png.size()), 4) + littleEndian(22, 4) + png;
}
inline QByteArray IcnsHolding(const QByteArray& png, const QByteArray& before = {}) {
  const QByteArray entry = "ic10" + detail::bigEndian32(quint32(png.size() + 8)) + png;
  return "icns" + detail::bigEndian32(quint32(before.size() + entry.size() + 8)) + before + entry;
}

// An MNG of one frame: a canvas of its own size holding the PNG's image (its
// chunks after the signature, up to its end chunk).
inline QByteArray MngHolding(const QByteArray& png, int canvasWidth, int canvasHeight) {
  const auto chunk = [](const QByteArray& type, const QByteArray& data) {
    QByteArray typed = type + data;
    const quint32 crc = quint32(::crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size())));
    return detail::bigEndian32(quint32(data.size())) + typed + detail::bigEndian32(crc);
  };
  QByteArray header = detail::bigEndian32(quint32(canvasWidth)) + detail::bigEndian32(quint32(canvasHeight));
  for (const quint32 v : {1u, 0u, 0u, 0u, 0x41u}) header += detail::bigEndian32(v);
  return QByteArray("\x8AMNG\r\n\x1A\n", 8) + chunk("MHDR", header) + png.mid(8) + chunk("MEND", {});
}

}  // namespace made
