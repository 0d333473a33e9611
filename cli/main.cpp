// kamojira-convert: the window's pages from the command line, headless and in
// batches. For the same picture, selection, size and mode it writes exactly
// the bytes that the window's Convert writes.
#include "cli/batch.h"
#include "cli/messages.h"
#include "cli/module.h"
#include "cli/options.h"
#include "cli/standard_input.h"
#include "core/base/file_names.h"
#include "core/cells/page.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char* argv[]) {
  // Standard error carries the converter's own lines and nothing else: what
  // the libraries print there goes nowhere.
  cli::Streams streams;
  streams.inputClosed = cli::HoldClosedStandardDescriptors();
  streams.messagesOnTerminal = ::isatty(STDERR_FILENO);
  cli::KeepStandardErrorForMessages();
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a failed write, not the end of the run

  // No application object: nothing the converter asks of Qt Core needs one,
  // and making one costs a start what a streamed run does not need (the
  // event dispatcher, the library paths, the logging rules). The locale is
  // taken as an application takes it.
  page::UseTheUsersLocale();
  QCoreApplication::setApplicationName(QStringLiteral("kamojira-convert"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KAMOJIRA_VERSION));

  // The arguments as given: a file name need not be UTF-8.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << base::FileNameFromBytes(argv[i]);
  streams.outputIsTerminal = ::isatty(STDOUT_FILENO);
  const cli::CommandLine line = cli::ReadCommandLine(arguments, streams.outputIsTerminal);
  if (!line.options) {
    if (!line.usageError.isEmpty()) cli::Say(line.usageError);
    else std::fputs(line.printed.constData(), stdout);
    return line.exitStatus;
  }
  // Only the PNG draws glyphs: it takes Qt Gui from the start, and the
  // QGuiApplication they need (cli/module.h).
  const std::unique_ptr<QCoreApplication> app = cli::MakeApplication(line.options->request.format == formats::Kind::Png);

  const cli::Ending ending = cli::RunBatch(*line.options, streams);
  if (ending.readerGone) {
    // As a program that writes into a closed pipe ends: quietly, by SIGPIPE.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  return ending.anyFailed ? 1 : 0;
}
