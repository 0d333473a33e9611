// kamojira-convert: the window's pages from the command line, headless and in
// batches. For the same picture, selection, size and mode it writes exactly
// the bytes that the window's Convert writes.
#include "core/base/numbers.h"
#include "cli/messages.h"
#include "cli/page_run.h"
#include "cli/standard_input.h"
#include "cli/workers.h"
#include "core/formats/format.h"
#include "core/base/file_names.h"
#include "core/output/output_names.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <set>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kUsageError = 2;

struct Task {
  QString picture;  // as given; "-" is standard input
  QString output;   // the page's path, or "-"
  QString clash;    // set when another picture of the run writes the same page
  double plannedCells = 0;
};

// The help text, under the program's own name rather than the path it was started by.
QString helpText(const QCommandLineParser& parser) {
  QString help = parser.helpText();
  const QString started = QCoreApplication::arguments().value(0);
  if (!started.isEmpty()) help.replace(started, QStringLiteral("kamojira-convert"));
  return help;
}

int usageError(const QCommandLineParser& parser, const QString& message) {
  const QString help = helpText(parser);
  cli::Say(QStringLiteral("kamojira-convert: %1\n%2\nTry 'kamojira-convert --help' for more.")
               .arg(message, help.left(help.indexOf(u'\n'))));
  return kUsageError;
}

std::optional<sampling::Selection> parseRegion(const QString& text) {
  const QStringList parts = text.split(u',');
  if (parts.size() != 4) return std::nullopt;
  float v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    v[i] = QLocale::c().toFloat(parts[i].trimmed(), &ok);
    if (!ok || !std::isfinite(v[i])) return std::nullopt;
  }
  if (!(v[2] > 0 && v[3] > 0)) return std::nullopt;
  return sampling::Selection{v[0], v[1], v[2], v[3]};
}

// A size in bytes: a number with K, M or G (powers of 1024), or plain bytes.
std::optional<double> parseSize(QString text) {
  text = text.trimmed().toUpper();
  if (text.endsWith(u'B')) text.chop(1);
  if (text.endsWith(u'I')) text.chop(1);
  double unit = 1;
  if (text.endsWith(u'K')) unit = 1024;
  else if (text.endsWith(u'M')) unit = 1024.0 * 1024;
  else if (text.endsWith(u'G')) unit = 1024.0 * 1024 * 1024;
  if (unit != 1) text.chop(1);
  bool ok = false;
  const double v = QLocale::c().toDouble(text, &ok) * unit;
  if (!ok || !(v > 0) || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Whether a text can stand in one cell of a row: no line feed or other
// control character, C1 (U+0080 to U+009F, such as U+0085, the next line) too.
bool isCellText(const QString& text) {
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control) return false;
  return true;
}

// The width of the terminal on standard output: its own, else COLUMNS, else 80.
int terminalColumns() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  bool ok = false;
  const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
  return ok && columns > 0 ? columns : 80;
}

// The format -f names in the arguments, read before the application is made:
// the PNG draws glyphs, which takes a QGuiApplication.
bool asksForPng(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.addOption(QCommandLineOption({QStringLiteral("f"), QStringLiteral("format")}, QString(), QStringLiteral("F")));
  parser.parse(arguments);  // the options it does not know are the real parser's business
  return parser.value(QStringLiteral("format")) == QLatin1String("png");
}

// Creates a folder and the folders above it as needed; false when it cannot.
bool makeFolders(const QByteArray& path) {
  struct stat st {};
  if (::stat(path.constData(), &st) == 0) return S_ISDIR(st.st_mode);
  const qsizetype slash = path.lastIndexOf('/', path.size() - 2);
  if (slash > 0 && !makeFolders(path.left(slash))) return false;
  return ::mkdir(path.constData(), 0777) == 0 || errno == EEXIST;
}

// The progress of a batch: pictures done of all, the share of all cells, the
// rate. The share never goes back: a picture's cells count as done once it is
// done, however it ended.
class Progress {
 public:
  Progress(std::vector<Task>& tasks, const cli::PageRequest& request) : tasks_(tasks), request_(request) {}

  // The cells each picture will take, from the size its header gives; before
  // the pictures are converted.
  void Plan() {
    for (Task& task : tasks_) {
      if (task.picture == QLatin1String("-") || !task.clash.isEmpty()) continue;
      const auto size = decode::PictureSize(task.picture);
      if (!size) continue;
      const cli::PagePlan plan = cli::PlanFor(request_, float(size->width()), float(size->height()));
      if (plan.grid) task.plannedCells = plan.grid->columns * double(plan.grid->rows);
    }
    for (const Task& task : tasks_) total_ += task.plannedCells;
  }

  void Finished(size_t task, qint64 written) {
    const double rest = tasks_[task].plannedCells - double(written);
    const std::lock_guard<std::mutex> guard(lock_);
    settled_ += std::max(0.0, rest);
  }

  QString Line(size_t done, qint64 written, double seconds) {
    const std::lock_guard<std::mutex> guard(lock_);
    QString line = QStringLiteral("%1/%2 pictures").arg(done).arg(tasks_.size());
    const double cells = double(written) + settled_;
    if (total_ > 0) {
      shown_ = std::max(shown_, std::min(99.0, std::floor(100 * cells / total_)));
      if (done == tasks_.size()) shown_ = 100;
      line += QStringLiteral(", %1 %").arg(shown_, 0, 'f', 0);
    }
    if (seconds > 0)
      line += QStringLiteral(", %1 cells/s").arg(numbers::GroupedDigits(qint64(double(written) / seconds)));
    return line;
  }

 private:
  std::vector<Task>& tasks_;
  const cli::PageRequest& request_;
  std::mutex lock_;
  double total_ = 0, settled_ = 0, shown_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  // Standard error carries the converter's own lines and nothing else: what
  // the libraries print there goes nowhere.
  const bool inputClosed = cli::HoldClosedStandardDescriptors();
  const bool terminal = ::isatty(STDERR_FILENO);
  cli::KeepStandardErrorForMessages();
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a failed write, not the end of the run

  // The arguments as given: a file name need not be UTF-8.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << base::FileNameFromBytes(argv[i]);
  // Only the PNG draws glyphs: it alone takes a QGuiApplication, on the
  // offscreen platform, so that no display is needed or used.
  std::unique_ptr<QCoreApplication> app;
  if (asksForPng(arguments)) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  QCoreApplication::setApplicationName(QStringLiteral("kamojira-convert"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KAMOJIRA_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Turns pictures into HTML pages drawn with text characters, exactly as the KAMOJIRA window does."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption widthOption({QStringLiteral("w"), QStringLiteral("width")},
                                       QStringLiteral("Columns (default 50; the rows follow the picture's proportions)."),
                                       QStringLiteral("N"));
  const QCommandLineOption heightOption({QStringLiteral("H"), QStringLiteral("height")},
                                        QStringLiteral("Rows, at most 32767 (alone, the columns follow from them)."),
                                        QStringLiteral("N"));
  const QCommandLineOption modeOption({QStringLiteral("m"), QStringLiteral("mode")},
                                      QStringLiteral("mono, color, or text (colour with the custom text; the default)."),
                                      QStringLiteral("MODE"), QStringLiteral("text"));
  const QCommandLineOption textOption({QStringLiteral("t"), QStringLiteral("text")},
                                      QStringLiteral("The custom text of the text mode (default \"@\"), put in the page as HTML."),
                                      QStringLiteral("TEXT"), QStringLiteral("@"));
  const QCommandLineOption regionOption(QStringLiteral("region"),
                                        QStringLiteral("Only this part of the picture, in pixels, fitted into it."),
                                        QStringLiteral("LEFT,TOP,WIDTH,HEIGHT"));
  const QCommandLineOption outputOption({QStringLiteral("o"), QStringLiteral("output")},
                                        QStringLiteral("The page of a single picture; - for standard output (ansi there on a terminal, unless -f says otherwise)."),
                                        QStringLiteral("PATH"));
  const QCommandLineOption outputDirOption(QStringLiteral("output-dir"),
                                           QStringLiteral("Each page in DIR (made when missing), under the name the window proposes."),
                                           QStringLiteral("DIR"));
  const QCommandLineOption jobsOption({QStringLiteral("j"), QStringLiteral("jobs")},
                                      QStringLiteral("Pictures converted at once (default: the number of cores)."),
                                      QStringLiteral("N"));
  const QCommandLineOption memoryOption(QStringLiteral("max-memory"),
                                        QStringLiteral("The memory the pictures may take at once (K, M, G); default: what the system has available."),
                                        QStringLiteral("SIZE"));
  const QCommandLineOption quietOption({QStringLiteral("q"), QStringLiteral("quiet")},
                                       QStringLiteral("No progress line and no summary."));
  const QCommandLineOption formatOption(
      {QStringLiteral("f"), QStringLiteral("format")},
      QStringLiteral("page (the window's page; the default), web (a page that keeps the picture's proportions), "
                     "ansi (for terminals; to standard output unless -o names a file), text, svg or png."),
      QStringLiteral("FORMAT"), QStringLiteral("page"));
  const QCommandLineOption colorsOption(
      QStringLiteral("colors"),
      QStringLiteral("The colours of ansi: full (24-bit), 256, 16 or none. Default: none when NO_COLOR is set, "
                     "full when COLORTERM is truecolor or 24bit, 256 when TERM ends in 256color, else 16."),
      QStringLiteral("COLORS"));
  parser.addOptions({widthOption, heightOption, modeOption, textOption, regionOption, formatOption, colorsOption,
                     outputOption, outputDirOption, jobsOption, memoryOption, quietOption});
  parser.addPositionalArgument(QStringLiteral("picture"),
                               QStringLiteral("Pictures to convert; - reads one from standard input."),
                               QStringLiteral("PICTURE..."));
  if (!parser.parse(arguments)) return usageError(parser, parser.errorText());
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
    std::fputs(helpText(parser).toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    std::printf("kamojira-convert %s\n", KAMOJIRA_VERSION);
    return 0;
  }

  cli::PageRequest request;
  if (parser.isSet(widthOption)) {
    request.width = parser.value(widthOption);
    if (!cli::IsWidthText(*request.width))
      return usageError(parser, QStringLiteral("bad width (a whole number above 0): ") + *request.width);
  }
  if (parser.isSet(heightOption)) {
    request.height = parser.value(heightOption);
    if (!cli::IsHeightText(*request.height))
      return usageError(parser, QStringLiteral("bad height (a whole number from 1 to 32767): ") + *request.height);
  }
  const QString mode = parser.value(modeOption);
  if (mode == QLatin1String("mono")) request.mode = page::CharMode::Monochrome;
  else if (mode == QLatin1String("color")) request.mode = page::CharMode::Color;
  else if (mode == QLatin1String("text")) request.mode = page::CharMode::ColorAnyChar;
  else return usageError(parser, QStringLiteral("unknown mode: ") + mode);
  request.customText = parser.value(textOption);
  if (!isCellText(request.customText))
    return usageError(parser, QStringLiteral("the text holds a line feed or another control character"));
  if (parser.isSet(regionOption)) {
    request.region = parseRegion(parser.value(regionOption));
    if (!request.region) return usageError(parser, QStringLiteral("bad region: ") + parser.value(regionOption));
  }
  if (parser.isSet(formatOption)) {
    const formats::Info* format = formats::Find(parser.value(formatOption));
    if (!format) return usageError(parser, QStringLiteral("unknown format: ") + parser.value(formatOption));
    request.format = format->kind;
  }
  request.colors = formats::DefaultColors();
  if (parser.isSet(colorsOption)) {
    const QString colors = parser.value(colorsOption);
    if (colors == QLatin1String("full")) request.colors = formats::Colors::Full;
    else if (colors == QLatin1String("256")) request.colors = formats::Colors::Palette256;
    else if (colors == QLatin1String("16")) request.colors = formats::Colors::Basic16;
    else if (colors == QLatin1String("none")) request.colors = formats::Colors::None;
    else return usageError(parser, QStringLiteral("unknown colours (full, 256, 16 or none): ") + colors);
  }
  int jobs = std::max(1, QThread::idealThreadCount());
  if (parser.isSet(jobsOption)) {
    bool ok = false;
    jobs = parser.value(jobsOption).toInt(&ok);
    if (!ok || jobs < 1) return usageError(parser, QStringLiteral("bad number of jobs: ") + parser.value(jobsOption));
  }
  std::optional<double> ceiling;
  if (parser.isSet(memoryOption)) {
    ceiling = parseSize(parser.value(memoryOption));
    if (!ceiling) return usageError(parser, QStringLiteral("bad memory size: ") + parser.value(memoryOption));
    base::SetMemoryCeiling(*ceiling);
  }

  const QStringList pictures = parser.positionalArguments();
  if (pictures.isEmpty()) return usageError(parser, QStringLiteral("no picture given"));
  if (pictures.count(QStringLiteral("-")) > 1) return usageError(parser, QStringLiteral("standard input given twice"));
  if (parser.isSet(outputOption) && parser.isSet(outputDirOption))
    return usageError(parser, QStringLiteral("-o and --output-dir do not go together"));
  if (parser.isSet(outputOption) && pictures.size() > 1)
    return usageError(parser, QStringLiteral("-o names the page of a single picture"));
  const QString outputDir = parser.value(outputDirOption);
  if (parser.isSet(outputDirOption)) {
    const QByteArray folder = base::FileNameBytes(outputDir);
    struct stat st {};
    if (folder.isEmpty() || (::stat(folder.constData(), &st) == 0 && !S_ISDIR(st.st_mode)))
      return usageError(parser, QStringLiteral("not a folder: ") + base::PrintableFileName(outputDir));
    if (!makeFolders(folder))
      return usageError(parser, QStringLiteral("cannot make the folder %1: %2")
                                    .arg(base::PrintableFileName(outputDir), QString::fromLocal8Bit(std::strerror(errno))));
  }

  // A page of tags is no use on a terminal: what goes there with no -f is ansi.
  const bool outputIsTerminal = ::isatty(STDOUT_FILENO);
  const bool toStandardOutput =
      parser.isSet(outputOption) ? parser.value(outputOption) == QLatin1String("-")
                                 : !parser.isSet(outputDirOption) && pictures.contains(QStringLiteral("-"));
  if (!parser.isSet(formatOption) && toStandardOutput && outputIsTerminal) request.format = formats::Kind::Ansi;
  const bool ansi = request.format == formats::Kind::Ansi;
  // ansi for a terminal, without a size: as wide as the terminal, the rows under the aspect lock.
  if (ansi && outputIsTerminal && !request.width && !request.height &&
      (toStandardOutput || (!parser.isSet(outputOption) && !parser.isSet(outputDirOption)))) {
    const int textColumns = request.mode == page::CharMode::ColorAnyChar
                                ? std::max(1, formats::TextColumns(page::ShownText(request.customText)))
                                : 1;
    request.width = QString::number(std::max(1, terminalColumns() / textColumns));
  }

  // Where each page goes, and which pictures a page must never replace.
  std::vector<Task> tasks;
  std::vector<base::FileIdentity> protect;
  std::set<QString> pages;
  for (const QString& picture : pictures) {
    Task task{picture, {}, {}, 0};
    if (parser.isSet(outputOption)) {
      task.output = parser.value(outputOption);
    } else {
      const bool fromInput = picture == QLatin1String("-");
      const QString proposal = formats::OutputName(fromInput ? QStringLiteral("stdin.html") : output::ProposeOutputPath(picture),
                                                   fromInput ? QString() : picture, formats::InfoOf(request.format));
      if (parser.isSet(outputDirOption)) task.output = QDir(outputDir).filePath(QFileInfo(proposal).fileName());
      else task.output = picture == QLatin1String("-") || ansi ? QStringLiteral("-") : proposal;
    }
    if (task.output != QLatin1String("-")) {
      const QString key = QFileInfo(task.output).absoluteFilePath();
      if (!pages.insert(key).second)
        task.clash = QStringLiteral("another picture of this run writes the page %1").arg(base::PrintableFileName(task.output));
    }
    if (picture != QLatin1String("-")) protect.push_back(base::IdentityOf(picture));
    tasks.push_back(task);
  }
  cli::StandardInput input;
  if (pictures.contains(QStringLiteral("-"))) {
    input.Read(base::AvailableMemory(), inputClosed);
    // Its bytes are memory the pictures take: what the system has counts
    // them once they are read, the ceiling from here on.
    if (ceiling) base::SetMemoryCeiling(std::max(1.0, *ceiling - double(input.Bytes().size())));
  }

  // One budget for the whole batch, what the system has once standard input is read.
  base::MemoryBudget budget(base::AvailableMemory());

  // The pictures, a few at a time; messages name their picture. What goes to
  // standard output goes there one picture after another, in order.
  const auto toOutput = [](const Task& task) { return task.output == QLatin1String("-"); };
  if (std::count_if(tasks.begin(), tasks.end(), toOutput) > 1) jobs = 1;
  // The progress line would run through art drawn on the same terminal.
  const bool artOnTerminal = outputIsTerminal && std::any_of(tasks.begin(), tasks.end(), toOutput);
  const bool progressShown = !parser.isSet(quietOption) && terminal && !artOnTerminal;
  Progress progress(tasks, request);
  std::atomic<size_t> next{0}, done{0}, written{0};
  std::atomic<qint64> cells{0};
  std::atomic<bool> anyFailed{false}, readerGone{false};
  std::mutex bytesLock;
  double bytes = 0;
  std::mutex waitLock;
  std::condition_variable finished;
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < tasks.size();) {
      const Task& task = tasks[i];
      const bool fromInput = task.picture == QLatin1String("-");
      cli::PageResult result;
      if (!task.clash.isEmpty()) result.cause = task.clash;
      else if (fromInput && !input.Cause().isEmpty()) result.cause = input.Cause();
      else {
        try {
          result = cli::ConvertPicture(fromInput ? QString() : task.picture, fromInput ? input.Bytes() : QByteArray(),
                                       task.output, request, protect, &cells, budget);
        } catch (const std::bad_alloc&) {
          result.cause = QStringLiteral("too large for the memory available");
        }
      }
      if (result.written) {
        written.fetch_add(1);
        const std::lock_guard<std::mutex> guard(bytesLock);
        bytes += result.bytes;
      } else if (result.readerGone) {
        readerGone = true;  // the reader of standard output has gone: nothing to say
      } else {
        anyFailed = true;
        cli::Say(QStringLiteral("kamojira-convert: %1: %2")
                     .arg(fromInput ? QStringLiteral("(standard input)") : base::PrintableFileName(task.picture),
                          result.cause));
      }
      progress.Finished(i, result.cells);
      {
        // Under the lock, so that the progress line cannot miss the last one.
        const std::lock_guard<std::mutex> guard(waitLock);
        done.fetch_add(1);
      }
      finished.notify_all();
    }
  };
  const auto started = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  // One progress line, redrawn in place, when standard error is a terminal.
  if (progressShown) {
    cli::ShowProgress(progress.Line(0, 0, 0));
    progress.Plan();
  }
  // As many workers as asked for and as fit beside the pictures; when none
  // can be made, the pictures one after another here.
  const size_t wanted = std::min<size_t>(size_t(jobs), tasks.size());
  std::vector<std::thread> workers =
      cli::StartWorkers(cli::WorkersThatFit(wanted, base::AvailableMemory(), cli::WorkerBytes()), work);
  if (workers.empty()) work();
  {
    std::unique_lock<std::mutex> lock(waitLock);
    auto drawn = std::chrono::steady_clock::now();
    while (done.load() < tasks.size()) {
      finished.wait_for(lock, std::chrono::milliseconds(200));
      const auto now = std::chrono::steady_clock::now();
      if (progressShown && now - drawn >= std::chrono::milliseconds(200)) {  // five redraws a second at most
        drawn = now;
        cli::ShowProgress(progress.Line(done.load(), cells.load(), seconds()));
      }
    }
  }
  for (std::thread& t : workers) t.join();
  if (progressShown) {
    cli::ShowProgress(progress.Line(done.load(), cells.load(), seconds()));
    cli::ShowProgress(QString());
    cli::Say(QStringLiteral("%1 of %2 pages written, %3 bytes, %4 s")
                 .arg(written.load())
                 .arg(tasks.size())
                 .arg(numbers::GroupedDigits(qint64(bytes)))
                 .arg(seconds(), 0, 'f', 1));
  }
  if (readerGone) {
    // As a program that writes into a closed pipe ends: quietly, by SIGPIPE.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  return anyFailed ? 1 : 0;
}
