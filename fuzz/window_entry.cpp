// One fuzz input, run through the window as a user would: the bytes become a
// picture file, its path is typed and loaded; when a picture shows, a
// selection is dragged over it and a small page is converted from it.
//
// The whole input is the picture file. The last few bytes also choose what the
// user does next (read from the end, so that the picture's header keeps its
// meaning; most formats ignore or tolerate their last bytes):
//
//   last byte       mode (Option1, 2 or 3) and the aspect lock
//   2nd from last   the width typed, 3 to 16 columns
//   3rd from last   the drag: none, one left drag, a left drag then a right
//                   press (whole picture again), or a drag that ends outside;
//                   its bits 2 and 3 both set make a left drag a short one
//   4th to 7th      the drag's start, on the picture, and its end, over a
//                   little more than the picture (so some fall outside it);
//                   for a short drag the end lies within 12.8 pixels of the
//                   start, in tenths of a pixel, so that selections under a
//                   pixel and fractional ones cut at the picture's edge
//                   come up
//   8th from last   the custom text of the any-character mode
//   9th to 12th     the art choices (sample, symbols, background colour;
//                   ramp and levels; brightness and contrast; gamma, invert,
//                   the ground, the flow of the custom text), those the mode
//                   cannot draw left out; all neutral, no art is made
//
// The same bytes also go through the converter's ways in: the stream of rows,
// which must keep exactly the window's pixels, and the loader from memory
// (standard input), which must give the window's verdict and picture, also
// when it stops reading where the picture can go no further; a
// JPEG the window shows must be Qt's reader's picture, its bytes handed over
// as the loader hands them to libjpeg (checkVerdicts). The
// page the window writes is made again by the converter with the window's
// selection as its region, through the stream and from the whole picture:
// the same bytes (checkConverter). With art choices, the preview's cells of
// them (worked out beside the window's thread, from its summed-area table or
// the picture's rows) written as ANSI are the converter's ANSI with the same
// options, through both of its paths (checkArt).
//
// The window is made once per process and shown on Qt's offscreen platform;
// message boxes are counted, never shown. A picture may take 1 GiB at most,
// so that a small input that decodes to a huge picture costs no more than
// the loader's refusal. A picture that loads although its decoder said it
// made pixels up ends the run (abort), with the decoder's words. Each input
// starts from a cleared path field, so the picture of the input before is
// gone; the aspect lock and the mode are set from the input, so one input
// behaves the same whatever ran before it.
#include "fuzz/window_entry.h"

#include "app/form/Form1.h"
#include "app/controls/MessageBox.h"
#include "app/preview/PreviewWindow.h"
#include "core/formats/art_choices.h"
#include "core/base/numbers.h"
#include "cli/convert_one.h"
#include "core/decode/arriving.h"
#include "core/decode/decoder_reports.h"
#include "core/decode/picture.h"
#include "core/base/memory.h"
#include "core/decode/picture_stream.h"
#include "tests/small_reads.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QImageReader>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// What a picture may take (the loader refuses more before decoding it).
constexpr double kPictureMemory = 1024.0 * 1024 * 1024;

// The largest page a run converts; more only costs time.
constexpr int kMostRows = 40;
constexpr double kMostColumns = 64;
// The largest picture whose page the converter makes again.
constexpr double kMostCheckedPixels = 4.0 * 1024 * 1024;

struct Session {
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QTemporaryDir> scratch;
  std::unique_ptr<Form1> form;
  QString picturePath, pagePath;
  long messages = 0;
  QString lastRun;
  bool loading = false;
  QString damageReport;  // what a decoder said of the picture being loaded
};

Session* session = nullptr;

int qtArgc = 1;
char qtProgram[] = "kamojira-fuzz";
char* qtArgv[] = {qtProgram, nullptr};

void startSession() {
  // Headless, with the locale the tests use, whatever the caller's terminal says.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("LC_ALL", "C.UTF-8");
  session = new Session;
  session->app = std::make_unique<QApplication>(qtArgc, qtArgv);
  // Decoders warn about nearly every mutated input; printing that costs the
  // fuzzer more than the input itself. The replay driver keeps the warnings.
  static QtMessageHandler shown = nullptr;
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                                            const QString& text) {
    if (session && session->loading && session->damageReport.isEmpty() &&
        decode::IsDamageReport(context.category ? context.category : "", text))
      session->damageReport = text;
    if (shown) shown(type, context, text);
  });
#ifndef KAMOJIRA_FUZZ_QUIET
  shown = before;
#else
  (void)before;
#endif
  base::SetMemoryCeiling(kPictureMemory);
  session->scratch = std::make_unique<QTemporaryDir>();
  if (!session->scratch->isValid()) std::abort();
  // libFuzzer ends with exit(): the scratch folder goes with the process.
  static bool removalAtExit = false;
  if (!removalAtExit) {
    removalAtExit = true;
    std::atexit([] {
      if (session) session->scratch.reset();
    });
  }
  // No extension: the loader goes by the content.
  session->picturePath = session->scratch->filePath(QStringLiteral("picture"));
  session->pagePath = session->scratch->filePath(QStringLiteral("page.html"));
  MessageBox::SetPresenter([](QWidget*, const QString&) { ++session->messages; });
  session->form = std::make_unique<Form1>();
  session->form->show();
  QApplication::processEvents();
}

// The i-th byte from the end, 0 past the start.
uint8_t fromEnd(const uint8_t* data, size_t size, size_t i) { return i < size ? data[size - 1 - i] : 0; }

// A byte as a position on the picture, [0, extent), in half pixels: where a
// press can happen.
float inside(uint8_t b, float extent) { return std::floor(float(b) * extent / 128.0f) / 2.0f; }

// A byte as a position over [-extent / 6, 7 * extent / 6), in half pixels:
// where a drag can go, the mouse being held.
float around(uint8_t b, float extent) { return std::floor((float(b) - 32.0f) * extent / 96.0f) / 2.0f; }

// A byte as a signed offset in tenths of a pixel: a short drag's end.
float nearby(uint8_t b, float start) { return start + float(int8_t(b)) / 10.0f; }

void drag(Form1& f, float x0, float y0, float x1, float y1) {
  f.Picture2_MouseDown(1, 0, x0, y0);
  f.Picture2_MouseMove(1, 0, (x0 + x1) / 2, (y0 + y1) / 2);
  f.Picture2_MouseMove(1, 0, x1, y1);
  f.Picture2_MouseUp(1, 0, x1, y1);
}

// The converter's ways over the same bytes: when the stream of rows takes the
// picture, the window must have taken it too, and the pixels it keeps must be
// the window's; the loader reading the bytes from memory, as the converter
// reads standard input, must give the window's verdict and picture (a JPEG's
// verdict does not depend on how its bytes arrive); a JPEG the window shows
// is the picture Qt's reader decodes. Any other outcome stops the run.
void checkStream(const uint8_t* data, size_t size, const QImage& window) {
  decode::OpenedStream opened =
      decode::OpenPictureStream(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  if (opened.wholePicture || !opened.stream) return;
  // The converter refuses a stream whose decoder would hold more than the
  // memory a picture may take here (every coefficient of a large JPEG).
  if (opened.workingBytes > kPictureMemory) return;
  const QSize picture = opened.stream->Size();
  // At most 48 rows and columns, spread over the picture, the last ones too.
  const auto spread = [](int n) {
    std::vector<int32_t> v;
    for (int k = 0; k < 48 && n > 0; ++k) {
      const int32_t i = int32_t(int64_t(k) * (n - 1) / 47);
      if (v.empty() || i > v.back()) v.push_back(i);
    }
    return v;
  };
  const std::vector<int32_t> rows = spread(picture.height()), columns = spread(picture.width());
  sampling::SampledPicture sampled;
  const decode::LoadError error = opened.stream->Read(rows, columns, decode::kWorkspaceColour, &sampled);
  if (error != decode::LoadError::None) {
    if (!window.isNull()) std::abort();  // a picture the window takes and the stream refuses
    return;
  }
  // The window refuses a picture larger than the memory it may take; the
  // stream, which holds a few rows, does not.
  if (window.isNull() && double(picture.width()) * picture.height() * 8 > 512.0 * 1024 * 1024) return;
  if (window.isNull() || window.size() != picture) std::abort();  // the stream takes what the window refuses
  for (const int32_t y : rows)
    for (const int32_t x : columns)
      if (sampling::Row(sampled.kept, sampled.rowSlot[size_t(y)])[sampled.columnSlot[size_t(x)]] != window.pixel(x, y))
        std::abort();
}

QByteArray contentsOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The converter's request for the window's job: its size texts, mode and
// custom text, and its selection as the region.
cli::Request windowRequest() {
  const Form1& f = *session->form;
  cli::Request request;
  request.width = f.Text3.Text();
  request.height = f.Text4.Text();
  request.mode = f.SelectedCharMode();
  request.customText = f.Text5.Text();
  request.region = sampling::Selection{f.Shape1.Left(), f.Shape1.Top(), f.Shape1.Width(), f.Shape1.Height()};
  return request;
}

// The machine's memory may move between the window's load and the
// converter's run (its other processes): a run refused for it says nothing of
// the page or the cells.
bool refusedMemory(const cli::Result& r) {
  return !r.written && r.cause.startsWith(QLatin1String("too large for the memory available"));
}

// The converter, given the window's selection as its region and the window's
// size texts, mode and custom text, writes the window's page through both of
// its paths. The stream may refuse a JPEG the window takes (checkStream),
// never a PNG.
void checkConverter(const uint8_t* data, size_t size, const QByteArray& windowPage) {
  const cli::Request request = windowRequest();
  const QString page = session->scratch->filePath(QStringLiteral("converter.html"));
  base::MemoryBudget budget(base::AvailableMemory());
  const std::optional<cli::Result> streamed =
      cli::ConvertAsStream(session->picturePath, {}, page, request, {}, nullptr, budget);
  if (streamed && !refusedMemory(*streamed)) {
    const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    if (streamed->written ? contentsOf(page) != windowPage : !jpeg) {
      std::fprintf(stderr, "the stream's page is not the window's: %s\n", qPrintable(streamed->cause));
      std::abort();
    }
    QFile::remove(page);
  }
  const cli::Result whole = cli::ConvertWhole(session->picturePath, {}, page, request, {}, nullptr, budget);
  if (refusedMemory(whole)) return;
  if (!whole.written || contentsOf(page) != windowPage) {
    const sampling::Selection& r = *request.region;
    std::fprintf(stderr, "the whole picture's page is not the window's: %s (selection %g, %g, %g x %g)\n",
                 qPrintable(whole.cause), double(r.left), double(r.top), double(r.width), double(r.height));
    std::abort();
  }
  QFile::remove(page);
}

// The art choices of four bytes, the ones the mode cannot draw left out.
art::Choices choicesOf(const uint8_t* data, size_t size, page::CharMode mode) {
  const uint8_t a = fromEnd(data, size, 8), b = fromEnd(data, size, 9), c = fromEnd(data, size, 10),
                d = fromEnd(data, size, 11);
  art::Choices choices;
  choices.sample = art::Sample(a % 3);
  choices.symbols = art::Symbols(a / 3 % 5);
  choices.fill = a & 0x80;
  choices.ramp = art::Ramp(b % 3);
  if (choices.ramp == art::Ramp::Own) choices.ownRamp = (b & 4) ? U" -<&>" : U"#";
  choices.levelsAuto = b & 8;
  choices.brightness = (b & 16) ? int(int8_t(c)) * 100 / 128 : 0;
  choices.contrast = (b & 32) ? int(int8_t(c ^ 0x5A)) * 100 / 128 : 0;
  choices.gamma = (d & 0xF0) ? 0.1 + (d >> 4) * 0.6 : 1;
  choices.invert = d & 1;
  choices.background = (d & 2) ? art::Background::Light : art::Background::Dark;
  choices.textFlow = d & 4;
  for (int k = 0; k < 5; ++k) {
    const std::optional<formats::ArtRefusal> r =
        formats::RefusalOf(choices, mode, formats::Kind::Ansi, formats::Colors::Full);
    if (!r) break;
    switch (r->choice) {
      case formats::ArtRefusal::Choice::TextFlow: choices.textFlow = false; break;
      case formats::ArtRefusal::Choice::Symbols: choices.symbols = art::Symbols::Ramp; break;
      case formats::ArtRefusal::Choice::Ramp: choices.ramp = art::Ramp::Page; break;
      case formats::ArtRefusal::Choice::Fill: choices.fill = false; break;
      case formats::ArtRefusal::Choice::Background: choices.background = art::Background::Dark; break;
    }
  }
  return choices;
}

// The preview's cells of the input's art choices, written as ANSI, are the
// converter's ANSI for the same options, streamed and from the whole picture.
void checkArt(const uint8_t* data, size_t size) {
  Form1& f = *session->form;
  const art::Choices choices = choicesOf(data, size, f.SelectedCharMode());
  if (choices.Neutral() || !f.Command4.Enabled()) return;
  if (!f.Preview()) f.ShowPreview(true);
  preview::PreviewWindow& p = *f.Preview();
  p.SetChoices(choices);
  p.Refresh();
  // The cells are worked out beside the window's thread: their answer waited for, 20 s at most.
  QElapsedTimer waited;
  waited.start();
  while (p.Pending() && waited.elapsed() < 20000) {
    QApplication::processEvents(QEventLoop::AllEvents);
    if (p.Pending()) QThread::usleep(200);
  }
  const preview::Art& shown = p.art();
  if (p.Pending() || !shown.HasCells() || !shown.artCells) {
    std::fprintf(stderr, "the preview made no art of its choices: %s\n", qPrintable(shown.reason));
    std::abort();
  }
  formats::Job job;
  job.kind = formats::Kind::Ansi;
  job.colors = formats::Colors::Full;
  job.cells = shown.job;
  job.cellText = shown.cellText;
  job.choices = shown.choices;
  job.artCells = shown.artCells.get();
  QByteArray previewBytes;
  formats::Write(
      job,
      [&](const char* bytes, size_t n) {
        previewBytes.append(bytes, qsizetype(n));
        return false;
      },
      [](size_t) {});

  cli::Request request = windowRequest();
  request.format = formats::Kind::Ansi;
  request.colors = formats::Colors::Full;
  request.choices = choices;
  const QString art = session->scratch->filePath(QStringLiteral("converter.ans"));
  base::MemoryBudget budget(base::AvailableMemory());
  const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  if (const std::optional<cli::Result> streamed =
          cli::ConvertAsStream(session->picturePath, {}, art, request, {}, nullptr, budget)) {
    if (refusedMemory(*streamed)) return;
    if (streamed->written ? contentsOf(art) != previewBytes : !jpeg) {
      std::fprintf(stderr, "the stream's art is not the preview's: %s\n", qPrintable(streamed->cause));
      std::abort();
    }
    QFile::remove(art);
  }
  const cli::Result whole = cli::ConvertWhole(session->picturePath, {}, art, request, {}, nullptr, budget);
  if (refusedMemory(whole)) return;
  if (!whole.written || contentsOf(art) != previewBytes) {
    std::fprintf(stderr, "the whole picture's art is not the preview's: %s (%s)\n", qPrintable(whole.cause),
                 qPrintable(formats::ArtArguments(choices).join(u' ')));
    std::abort();
  }
  QFile::remove(art);
  session->lastRun += QStringLiteral(", art %1").arg(formats::ArtArguments(choices).join(u' '));
}

void checkVerdicts(const uint8_t* data, size_t size, const QImage& window) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  checkStream(data, size, window);
  const decode::LoadedPicture fromMemory = decode::LoadPicture(bytes, decode::kWorkspaceColour);
  if (fromMemory.error == decode::LoadError::NoMemory) return;  // the machine's memory moved in between
  if (fromMemory.image.isNull() != window.isNull() || fromMemory.image != window) {
    std::fprintf(stderr, "the window's picture and the loader's from memory differ: %s\n",
                 decode::ErrorText(fromMemory.error));
    std::abort();
  }
  // Standard input, read a piece at a time, stops where the picture can go
  // no further: the bytes up to there give the whole file's verdict and picture.
  decode::ArrivingPicture arriving;
  for (size_t at = 0; at < size;) {
    at = std::min(size, at + 256);
    if (arriving.Look(data, qsizetype(at)) == decode::ArrivingPicture::State::Arriving) continue;
    const decode::LoadedPicture cut = decode::LoadPicture(bytes.left(arriving.End()), decode::kWorkspaceColour);
    if (cut.error != decode::LoadError::NoMemory && (cut.error != fromMemory.error || cut.image != fromMemory.image)) {
      std::fprintf(stderr, "standard input's picture, read to byte %lld of %zu, is not the file's: %s, the file's %s\n",
                   static_cast<long long>(arriving.End()), size, decode::ErrorText(cut.error),
                   decode::ErrorText(fromMemory.error));
      std::abort();
    }
    break;
  }
  if (window.isNull() || !bytes.startsWith("\xFF\xD8")) return;
  small_reads::SmallReads small(bytes);
  QImageReader reader(&small, "jpeg");
  reader.setAutoTransform(true);
  const QImage qt = reader.read();
  if (qt.isNull() || decode::OnBackColour(qt, decode::kWorkspaceColour) != window) {
    std::fprintf(stderr, "the loader's JPEG is not Qt's reader's: %s\n", qPrintable(reader.errorString()));
    std::abort();
  }
}

const char* const kCustomTexts[] = {"@", "<*>", "", "猫", "&amp;", "\xF0\x9F\x90\xB1 ", "ab\"c'd", "\t"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!session) startSession();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!session) startSession();
  Form1& f = *session->form;
  session->lastRun.clear();

  {
    QFile file(session->picturePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) std::abort();
  }

  const uint8_t modeByte = fromEnd(data, size, 0);
  const uint8_t widthByte = fromEnd(data, size, 1);
  const uint8_t dragByte = fromEnd(data, size, 2);

  // The same start for every input: lock and mode from the input, no picture.
  f.Check1.setValue(int16_t((modeByte & 0x80) ? 0 : 1));
  OptionButton* const modes[] = {&f.Option1, &f.Option2, &f.Option3};
  modes[(modeByte & 0x7F) % 3]->setValue(OptionButton::True);
  f.Text5.setText(QString::fromUtf8(kCustomTexts[fromEnd(data, size, 7) % std::size(kCustomTexts)]));
  f.Text1.setText(QString());

  // Type the path and press Load.
  f.Text1.setText(session->picturePath);
  const long messagesBefore = session->messages;
  session->loading = true;
  session->damageReport.clear();
  f.Command3.click();
  QApplication::processEvents();  // the window draws the new picture
  session->loading = false;
  if (f.Picture2.HasPicture() && !session->damageReport.isEmpty()) {
    std::fprintf(stderr, "a picture loaded although its decoder said: %s\n", qPrintable(session->damageReport));
    std::abort();
  }
  checkVerdicts(data, size, f.Picture2.HasPicture() ? f.Picture2.Picture() : QImage());
  if (!f.Picture2.HasPicture()) {
    session->lastRun = QStringLiteral("no picture, %1 message(s)").arg(session->messages - messagesBefore);
    return 0;
  }

  const float w = f.Picture2.ScaleWidth(), h = f.Picture2.ScaleHeight();
  const float x0 = inside(fromEnd(data, size, 3), w), y0 = inside(fromEnd(data, size, 4), h);
  const bool shortDrag = (dragByte & 0x0C) == 0x0C;
  const float x1 = shortDrag ? nearby(fromEnd(data, size, 5), x0) : around(fromEnd(data, size, 5), w);
  const float y1 = shortDrag ? nearby(fromEnd(data, size, 6), y0) : around(fromEnd(data, size, 6), h);
  switch (dragByte % 4) {
    case 0:
      break;
    case 1:
      drag(f, x0, y0, x1, y1);
      break;
    case 2:
      drag(f, x0, y0, x1, y1);
      f.Picture2_MouseDown(2, 0, x1, y1);
      f.Picture2_MouseUp(2, 0, x1, y1);
      break;
    case 3:  // out past the far corner, where the view scrolls
      drag(f, x0, y0, w + x1, h + y1);
      break;
  }
  QApplication::processEvents();  // the selection's outline

  session->lastRun = QStringLiteral("%1 x %2, selection %3, mode %4, lock %5")
                         .arg(w)
                         .arg(h)
                         .arg(f.StatusBar1.Panels(1).Text())
                         .arg(int(f.SelectedCharMode()))
                         .arg(f.KeepAspect);

  // A small page: a few columns, at most kMostRows rows.
  f.Text3.setText(QString::number(3 + widthByte % 14));
  const QString rows = f.Text4.Text();
  if (!numbers::IsNumeric(rows) || numbers::Value(rows) > kMostRows) f.Text4.setText(QString::number(kMostRows));
  session->lastRun += QStringLiteral(", size %1 x %2").arg(f.Text3.Text(), f.Text4.Text());
  if (!numbers::IsNumeric(f.Text3.Text()) || numbers::Value(f.Text3.Text()) > kMostColumns) return 0;
  if (!numbers::IsNumeric(f.Text4.Text()) || numbers::Value(f.Text4.Text()) > kMostRows) return 0;
  if (!f.Command4.Enabled()) return 0;

  f.Text2.setText(session->pagePath);
  f.Command4.click();
  session->lastRun += QStringLiteral(", page %1 bytes, %2 message(s)")
                          .arg(QFileInfo(session->pagePath).size())
                          .arg(session->messages - messagesBefore);
  // Within a few megapixels: the converter decodes the picture again beside the window's.
  if (session->messages == messagesBefore && double(w) * h <= kMostCheckedPixels) {
    checkConverter(data, size, contentsOf(session->pagePath));
    checkArt(data, size);
  }
  QFile::remove(session->pagePath);
  return 0;
}

QString LastFuzzRun() { return session ? session->lastRun : QString(); }

void EndFuzzSession() {
  if (!session) return;
  MessageBox::SetPresenter({});
  session->form.reset();
  session->scratch.reset();
  session->app.reset();
  delete session;
  session = nullptr;
}
