#include "core/decode/decoder_reports.h"

#include <QString>
#include <QStringView>
#include <algorithm>

namespace decode {
namespace {

bool jpegDamage(const QString& message) {
  if (message.startsWith(QLatin1String("Corrupt JPEG data:")))
    return !message.contains(QLatin1String("extraneous bytes before marker")) &&
           !message.contains(QLatin1String("bad ICC marker"));
  return message.startsWith(QLatin1String("Premature end of JPEG file")) ||
         message.startsWith(QLatin1String("Inconsistent progression sequence"));
}

// A warning of libtiff's ("module: text"): its decoders' words that pixels are
// missing or made up, and libjpeg's own inside its JPEG codecs.
bool tiffWarningDamage(const QString& message) {
  const qsizetype colon = message.indexOf(QLatin1String(": "));
  const QStringView module = QStringView(message).left(std::max<qsizetype>(colon, 0));
  const QString text = colon < 0 ? message : message.mid(colon + 2);
  if (module == u"JPEGLib" || module == u"LibJpeg") return jpegDamage(text);
  // The fax decoders (Fax3Decode1D, Fax3Decode2D, Fax4Decode, Fax3DecodeRLE):
  // "Premature EOL", "Premature EOF", "Line length mismatch"; LZW's strip
  // without its end code; PixarLog's truncated data; JBIG's short decoding.
  if (module.startsWith(u"Fax") && module.contains(u"Decode")) return true;
  if (module == u"LZWDecode" || module == u"LZWDecodeCompat" || module == u"PixarLogDecode" || module == u"JBIG")
    return true;
  if (module == u"PackBitsDecode") return text.contains(QLatin1String("lack of data"));
  if (module == u"JPEGPreDecode") return text.startsWith(QLatin1String("Improper JPEG strip/tile size"));
  return text.startsWith(QLatin1String("fractional scanline not read"));  // JPEG, under the file's name
}

// The chunks whose content makes the pixels as Qt's reader sets libpng up:
// a checksum that fails in one of them is damage, though libpng drops an
// ancillary one (tRNS, the transparency) with a warning; so is a tRNS that
// libpng drops as invalid (longer than the palette) or out of its place.
bool pngChunkDamage(const QString& message) {
  static const char* const pixelChunks[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS"};
  for (const char* chunk : pixelChunks)
    if (message == QLatin1String("libpng warning: %1: CRC error").arg(QLatin1String(chunk))) return true;
  return message == QLatin1String("libpng warning: tRNS: invalid") ||
         message == QLatin1String("libpng warning: tRNS: out of place");
}

}  // namespace

bool IsDamageReport(QByteArrayView category, const QString& message) {
  if (category == "qt.gui.imageio.jpeg") return jpegDamage(message);
  if (category == kTiffErrorCategory) return true;
  if (category == kTiffWarningCategory) return tiffWarningDamage(message);
  if (category == "qt.gui.imageio") {
    if (message.startsWith(QLatin1String("XPM pixels missing"))) return true;
    if (pngChunkDamage(message)) return true;
    // Data to spare, and indices beyond the palette (the file's own pixels,
    // which the loader makes black), leave every pixel from the file.
    if (message.startsWith(QLatin1String("libpng warning: IDAT:")))
      return !message.contains(QLatin1String("Too much image data")) &&
             !message.contains(QLatin1String("Extra compressed data")) &&
             !message.contains(QLatin1String("palette index exceeding"));
  }
  // libmng's errors, which Qt's MNG reader passes on and then goes on from.
  if (category == "default") return message.startsWith(QLatin1String("MNG error "));
  return false;
}

}  // namespace decode
