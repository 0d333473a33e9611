#pragma once
// Where each picture of a batch writes its output, and which files no output
// of the batch may replace.
#include "cli/options.h"
#include "core/base/file_identity.h"

#include <QString>
#include <vector>

namespace cli {

// One picture of a batch and its output.
struct Task {
  QString picture;  // as given; "-" is standard input
  QString output;   // the output's path, or "-" for standard output
  QString clash;    // set when another picture of the run writes the same output
  output::Named named = output::Named::ByTheProgram;  // ByTheUser for -o's
};

// The batch's pictures in the order given, each with the output that -o names,
// or the name the window proposes (in --output-dir when given; standard
// output for standard input's picture and for ansi). A picture whose output
// an earlier one of the run writes has a clash instead of being converted.
std::vector<Task> TasksOf(const Options& options);

// The pictures of the batch, which no output of it may replace.
RunPictures PicturesOf(const Options& options);

}  // namespace cli
