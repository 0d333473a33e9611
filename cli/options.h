#pragma once
// The converter's command line: its options, read and checked, and what a
// run is asked for; or what the program says instead (the help, the version,
// a usage error).
#include "cli/convert_one.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

// The exit status of a command line that asks for something the converter
// does not do.
inline constexpr int kUsageError = 2;

// A run as the command line asks for it, every value checked.
struct Options {
  Request request;                    // how each picture is converted
  QStringList pictures;               // as given, at least one; "-" is standard input, at most once
  std::optional<QString> output;      // -o: the one picture's output, or "-" for standard output
  std::optional<QString> outputDir;   // --output-dir, a folder that exists (made when it was missing)
  int jobs = 1;                       // -j: pictures converted at once
  std::optional<double> memoryCeiling;  // --max-memory, in bytes
  bool quiet = false;                 // -q
};

// What a command line comes to: a run, or the end of the program.
struct CommandLine {
  std::optional<Options> options;  // the run, when the command line asks for one
  int exitStatus = 0;              // otherwise: 0 after --help or --version, kUsageError after a usage error
  QByteArray printed;              // otherwise: what goes to standard output (the help, the version)
  QString usageError;              // otherwise: the lines for standard error
};

// Reads the arguments (the program's name first). The version printed is
// QCoreApplication::applicationVersion(). What the options leave open is
// settled for a terminal on standard output (outputIsTerminal): ansi there
// when no format is given, as wide as the terminal when no size is, without
// colours when its TERM is dumb or unset and none are asked for.
CommandLine ReadCommandLine(const QStringList& arguments, bool outputIsTerminal);

}  // namespace cli
