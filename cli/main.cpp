// kamojira-convert: the window's pages from the command line, headless and in
// batches. For the same picture, selection, size and mode it writes exactly
// the bytes that the window's Convert writes.
#include "app/numbers.h"
#include "cli/page_run.h"
#include "source/output_path.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kUsageError = 2;

struct Task {
  QString picture;  // as given; "-" is standard input
  QString output;   // the page's path, or "-"
  QString clash;    // set when another picture of the run writes the same page
};

std::mutex outputLock;
bool progressShown = false;  // set before the workers start

void say(const QString& text) {
  const std::lock_guard<std::mutex> lock(outputLock);
  std::fprintf(stderr, "%s%s\n", progressShown ? "\r\033[K" : "", text.toLocal8Bit().constData());
}

// The help text, under the program's own name rather than the path it was started by.
QString helpText(const QCommandLineParser& parser) {
  QString help = parser.helpText();
  const QString started = QCoreApplication::arguments().value(0);
  if (!started.isEmpty()) help.replace(started, QStringLiteral("kamojira-convert"));
  return help;
}

int usageError(const QCommandLineParser& parser, const QString& message) {
  std::fprintf(stderr, "kamojira-convert: %s\n", message.toLocal8Bit().constData());
  const QString help = helpText(parser);
  std::fprintf(stderr, "%s\nTry 'kamojira-convert --help' for more.\n",
               help.left(help.indexOf(u'\n')).toLocal8Bit().constData());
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

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kamojira-convert"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KAMOJIRA_VERSION));
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a failed write, not the end of the run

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
                                      QStringLiteral("The custom text of the text mode (default \"@\")."),
                                      QStringLiteral("TEXT"), QStringLiteral("@"));
  const QCommandLineOption regionOption(QStringLiteral("region"),
                                        QStringLiteral("Only this part of the picture, in pixels, fitted into it."),
                                        QStringLiteral("LEFT,TOP,WIDTH,HEIGHT"));
  const QCommandLineOption outputOption({QStringLiteral("o"), QStringLiteral("output")},
                                        QStringLiteral("The page of a single picture; - for standard output."),
                                        QStringLiteral("PATH"));
  const QCommandLineOption outputDirOption(QStringLiteral("output-dir"),
                                           QStringLiteral("Each page in DIR, under the name the window proposes."),
                                           QStringLiteral("DIR"));
  const QCommandLineOption jobsOption({QStringLiteral("j"), QStringLiteral("jobs")},
                                      QStringLiteral("Pictures converted at once (default: the number of cores)."),
                                      QStringLiteral("N"));
  const QCommandLineOption quietOption({QStringLiteral("q"), QStringLiteral("quiet")},
                                       QStringLiteral("No progress line."));
  parser.addOptions({widthOption, heightOption, modeOption, textOption, regionOption, outputOption, outputDirOption,
                     jobsOption, quietOption});
  parser.addPositionalArgument(QStringLiteral("picture"),
                               QStringLiteral("Pictures to convert; - reads one from standard input."),
                               QStringLiteral("PICTURE..."));
  if (!parser.parse(app.arguments())) return usageError(parser, parser.errorText());
  if (parser.isSet(QStringLiteral("help"))) {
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
    if (!cli::IsWidthText(*request.width)) return usageError(parser, QStringLiteral("bad width: ") + *request.width);
  }
  if (parser.isSet(heightOption)) {
    request.height = parser.value(heightOption);
    if (!cli::IsHeightText(*request.height))
      return usageError(parser, QStringLiteral("bad height (a whole number up to 32767): ") + *request.height);
  }
  const QString mode = parser.value(modeOption);
  if (mode == QLatin1String("mono")) request.mode = page::CharMode::Monochrome;
  else if (mode == QLatin1String("color")) request.mode = page::CharMode::Color;
  else if (mode == QLatin1String("text")) request.mode = page::CharMode::ColorAnyChar;
  else return usageError(parser, QStringLiteral("unknown mode: ") + mode);
  request.customText = parser.value(textOption);
  if (parser.isSet(regionOption)) {
    request.region = parseRegion(parser.value(regionOption));
    if (!request.region) return usageError(parser, QStringLiteral("bad region: ") + parser.value(regionOption));
  }
  int jobs = std::max(1, QThread::idealThreadCount());
  if (parser.isSet(jobsOption)) {
    bool ok = false;
    jobs = parser.value(jobsOption).toInt(&ok);
    if (!ok || jobs < 1) return usageError(parser, QStringLiteral("bad number of jobs: ") + parser.value(jobsOption));
  }

  const QStringList pictures = parser.positionalArguments();
  if (pictures.isEmpty()) return usageError(parser, QStringLiteral("no picture given"));
  if (pictures.count(QStringLiteral("-")) > 1) return usageError(parser, QStringLiteral("standard input given twice"));
  if (parser.isSet(outputOption) && parser.isSet(outputDirOption))
    return usageError(parser, QStringLiteral("-o and --output-dir do not go together"));
  if (parser.isSet(outputOption) && pictures.size() > 1)
    return usageError(parser, QStringLiteral("-o names the page of a single picture"));
  const QString outputDir = parser.value(outputDirOption);
  if (parser.isSet(outputDirOption) && !QFileInfo(outputDir).isDir())
    return usageError(parser, QStringLiteral("no such folder: ") + outputDir);

  // Where each page goes, and which pictures a page must never replace.
  std::vector<Task> tasks;
  std::vector<source::FileIdentity> protect;
  std::set<QString> pages;
  for (const QString& picture : pictures) {
    Task task{picture, {}, {}};
    if (parser.isSet(outputOption)) {
      task.output = parser.value(outputOption);
    } else {
      const QString proposal = picture == QLatin1String("-") ? QStringLiteral("stdin.html")
                                                             : source::ProposeOutputPath(picture);
      if (parser.isSet(outputDirOption)) task.output = QDir(outputDir).filePath(QFileInfo(proposal).fileName());
      else task.output = picture == QLatin1String("-") ? QStringLiteral("-") : proposal;
    }
    if (task.output != QLatin1String("-")) {
      const QString key = QFileInfo(task.output).absoluteFilePath();
      if (!pages.insert(key).second) task.clash = QStringLiteral("another picture of this run writes the page %1").arg(task.output);
    }
    if (picture != QLatin1String("-")) protect.push_back(source::IdentityOf(picture));
    tasks.push_back(task);
  }
  QByteArray input;
  if (pictures.contains(QStringLiteral("-"))) {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      input.append(buffer, n);
    }
  }

  // The pictures, a few at a time; messages name their picture.
  std::atomic<size_t> next{0}, done{0};
  std::atomic<qint64> cells{0};
  std::atomic<bool> anyFailed{false};
  std::mutex waitLock;
  std::condition_variable finished;
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < tasks.size();) {
      const Task& task = tasks[i];
      const bool fromInput = task.picture == QLatin1String("-");
      const cli::PageResult result =
          task.clash.isEmpty()
              ? cli::ConvertPicture(fromInput ? QString() : task.picture, fromInput ? input : QByteArray(), task.output,
                                    request, protect, &cells)
              : cli::PageResult{false, task.clash, 0};
      if (!result.written) {
        anyFailed = true;
        say(QStringLiteral("kamojira-convert: %1: %2").arg(fromInput ? QStringLiteral("(standard input)") : task.picture,
                                                            result.cause));
      }
      done.fetch_add(1);
      finished.notify_all();
    }
  };
  const bool progress = !parser.isSet(quietOption) && ::isatty(STDERR_FILENO);
  progressShown = progress;
  std::vector<std::thread> workers;
  const size_t count = std::min<size_t>(size_t(jobs), tasks.size());
  for (size_t k = 0; k < count; ++k) workers.emplace_back(work);

  // One progress line, redrawn in place, when standard error is a terminal.
  {
    std::unique_lock<std::mutex> lock(waitLock);
    auto drawn = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    while (done.load() < tasks.size()) {
      finished.wait_for(lock, std::chrono::milliseconds(200));
      const auto now = std::chrono::steady_clock::now();
      if (progress && now - drawn >= std::chrono::milliseconds(200)) {  // five redraws a second at most
        drawn = now;
        const std::lock_guard<std::mutex> out(outputLock);
        std::fprintf(stderr, "\r\033[K%zu/%zu pictures, %s cells", done.load(), tasks.size(),
                     numbers::GroupedDigits(cells.load()).toLatin1().constData());
        std::fflush(stderr);
      }
    }
  }
  for (std::thread& t : workers) t.join();
  if (progress) std::fprintf(stderr, "\r\033[K");
  return anyFailed ? 1 : 0;
}
