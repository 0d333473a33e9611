#include "core/decode/decoder_reports.h"

#include <QLoggingCategory>
#include <QMessageLogger>
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <tiffio.h>

namespace decode {
namespace {

// libtiff's messages, which it would print on standard error itself, go
// through Qt's message handler under these categories.
constexpr char kTiffError[] = "kamojira.tiff.error";
constexpr char kTiffWarning[] = "kamojira.tiff.warning";

thread_local DecoderWatch* watching = nullptr;

std::mutex installLock;
std::atomic<QtMessageHandler> previousHandler{nullptr};
QLoggingCategory::CategoryFilter previousFilter = nullptr;

void tiffMessage(const char* category, const char* module, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  QMessageLogger(nullptr, 0, nullptr, category).warning("%s: %s", module ? module : "", text);
}
void tiffError(const char* module, const char* format, va_list args) { tiffMessage(kTiffError, module, format, args); }
void tiffWarning(const char* module, const char* format, va_list args) {
  tiffMessage(kTiffWarning, module, format, args);
}

// The readers' own categories report whatever the user's logging rules say,
// since a damaged picture is known by them.
void readerCategoriesOn(QLoggingCategory* category) {
  if (previousFilter) previousFilter(category);
  if (qstrncmp(category->categoryName(), "qt.gui.imageio", 14) == 0) {
    category->setEnabled(QtInfoMsg, true);
    category->setEnabled(QtWarningMsg, true);
    category->setEnabled(QtCriticalMsg, true);
  }
}

}  // namespace

struct ReportSink {
  static void message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (watching) {
      const QByteArrayView category = context.category ? context.category : "";
      // libjpeg's words through Qt's reader are not heard: it passes on only
      // the first, and whether libjpeg-turbo speaks of a bad Huffman code at
      // all depends on how many bytes its source holds. The loader decodes a
      // JPEG's data once more itself for its verdict (VerifyJpegData).
      if (category != "qt.gui.imageio.jpeg" && IsDamageReport(category, text)) watching->damaged_ = true;
      if (text.contains(QLatin1String("out of memory"))) watching->outOfMemory_ = true;  // "QImage: out of memory, ..."
    }
    if (const QtMessageHandler next = previousHandler.load()) next(type, context, text);
  }
};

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
  if (category == kTiffError) return true;
  if (category == kTiffWarning) return tiffWarningDamage(message);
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

DecoderWatch::DecoderWatch() : outer_(watching) {
  {
    const std::lock_guard<std::mutex> guard(installLock);
    static const bool once = [] {
      TIFFSetErrorHandler(tiffError);
      TIFFSetWarningHandler(tiffWarning);
      previousFilter = QLoggingCategory::installFilter(readerCategoriesOn);
      return true;
    }();
    (void)once;
    // On top of whatever handler was installed since, every time.
    const QtMessageHandler before = qInstallMessageHandler(ReportSink::message);
    if (before != ReportSink::message) previousHandler = before;
  }
  watching = this;
}

DecoderWatch::~DecoderWatch() { watching = outer_; }

}  // namespace decode
