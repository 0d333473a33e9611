#include "source/decode/decoder_reports.h"

#include <QLoggingCategory>
#include <QMessageLogger>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <tiffio.h>

namespace source {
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
      if (IsDamageReport(category, text)) watching->damaged_ = true;
      else if (category == "qt.gui.imageio.jpeg") watching->jpegWarned_ = true;
      if (text.contains(QLatin1String("out of memory"))) watching->outOfMemory_ = true;  // "QImage: out of memory, ..."
    }
    if (const QtMessageHandler next = previousHandler.load()) next(type, context, text);
  }
};

bool IsDamageReport(QByteArrayView category, const QString& message) {
  if (category == "qt.gui.imageio.jpeg") {
    if (message.startsWith(QLatin1String("Corrupt JPEG data:")))
      return !message.contains(QLatin1String("extraneous bytes before marker")) &&
             !message.contains(QLatin1String("bad ICC marker"));
    return message.startsWith(QLatin1String("Premature end of JPEG file")) ||
           message.startsWith(QLatin1String("Inconsistent progression sequence"));
  }
  if (category == kTiffError) return true;
  if (category == kTiffWarning) return message.section(u':', 0, 0).contains(QLatin1String("Decode"));
  if (category == "qt.gui.imageio") {
    if (message.startsWith(QLatin1String("XPM pixels missing"))) return true;
    // Data to spare, and indices beyond the palette (the file's own pixels,
    // which the loader makes black), leave every pixel from the file.
    if (message.startsWith(QLatin1String("libpng warning: IDAT:")))
      return !message.contains(QLatin1String("Too much image data")) &&
             !message.contains(QLatin1String("Extra compressed data")) &&
             !message.contains(QLatin1String("palette index exceeding"));
  }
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

}  // namespace source
