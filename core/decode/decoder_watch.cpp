#include "core/decode/decoder_watch.h"

#include "core/decode/decoder_reports.h"

#include <QLoggingCategory>
#include <QMessageLogger>
#include <QString>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <tiffio.h>

namespace decode {
namespace {

thread_local DecoderWatch* watching = nullptr;

std::mutex installLock;
std::atomic<QtMessageHandler> previousHandler{nullptr};
QLoggingCategory::CategoryFilter previousFilter = nullptr;

void tiffMessage(const char* category, const char* module, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  QMessageLogger(nullptr, 0, nullptr, category).warning("%s: %s", module ? module : "", text);
}
void tiffError(const char* module, const char* format, va_list args) {
  tiffMessage(kTiffErrorCategory, module, format, args);
}
void tiffWarning(const char* module, const char* format, va_list args) {
  tiffMessage(kTiffWarningCategory, module, format, args);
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
