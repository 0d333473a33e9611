#pragma once
// BMP files written byte by byte, for tests that need what no encoder writes
// on request (run-length codes, colour indices beyond the table).
#include <QByteArray>
#include <QList>
#include <QRgb>

// A BMP file: the 14-byte file header, a 40-byte info header, the colour
// table and the pixel data (rows bottom up, as the format stores them).
inline QByteArray bmpFile(int width, int height, int bits, int compression, const QList<QRgb>& colours,
                          const QByteArray& pixels) {
  QByteArray out;
  const auto u16 = [&](int v) { out.append(char(v & 255)).append(char((v >> 8) & 255)); };
  const auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 255)); };
  const quint32 offset = 14 + 40 + 4 * quint32(colours.size());
  out.append("BM");
  u32(offset + quint32(pixels.size()));
  u16(0);
  u16(0);
  u32(offset);
  u32(40);
  u32(quint32(width));
  u32(quint32(height));
  u16(1);
  u16(bits);
  u32(quint32(compression));
  u32(quint32(pixels.size()));
  u32(2835);
  u32(2835);
  u32(quint32(colours.size()));
  u32(0);
  for (QRgb c : colours) u32(c & 0xFFFFFF);  // blue, green, red, 0
  return out + pixels;
}

