#pragma once
// A batch run: the pictures converted a few at a time by workers, each
// failure told in a line that names its picture, and on a terminal the
// progress line and the summary.
#include "cli/options.h"

namespace cli {

// The standard streams as the program found them at its start.
struct Streams {
  bool inputClosed = false;         // standard input was closed
  bool messagesOnTerminal = false;  // standard error is a terminal
  bool outputIsTerminal = false;    // standard output is a terminal
};

// How a batch ended.
struct Ending {
  bool anyFailed = false;   // a picture was not converted
  bool readerGone = false;  // the reader of standard output has gone
};

// Runs the batch the options ask for: reads standard input when a picture
// comes from it, shares the memory between the pictures and converts them.
Ending RunBatch(const Options& options, const Streams& streams);

}  // namespace cli
