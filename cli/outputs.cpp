#include "cli/outputs.h"

#include "core/base/file_names.h"
#include "core/formats/format.h"
#include "core/output/output_names.h"

#include <QDir>
#include <QFileInfo>
#include <set>

namespace cli {

namespace {

// The file an output names, however its path is spelled: its folder as the
// system resolves it ("." and "..", doubled slashes and a symbolic link to a
// folder all lead to one place), and its own name. A folder not made yet
// (--output-dir's) keeps its absolute spelling, the same for every output in it.
QString fileOf(const QString& output) {
  const QFileInfo info(output);
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return QDir::cleanPath(folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName());
}

}  // namespace

std::vector<Task> TasksOf(const Options& options) {
  const bool ansi = options.request.format == formats::Kind::Ansi;
  std::vector<Task> tasks;
  std::set<QString> outputs;  // the files written so far
  for (const QString& picture : options.pictures) {
    Task task{picture, {}, {}};
    if (options.output) {
      task.output = *options.output;
      task.named = output::Named::ByTheUser;
    } else {
      const bool fromInput = picture == QLatin1String("-");
      const QString proposal =
          formats::OutputName(fromInput ? QStringLiteral("stdin.html") : output::ProposeOutputPath(picture),
                              fromInput ? QString() : picture, formats::InfoOf(options.request.format));
      if (options.outputDir) task.output = QDir(*options.outputDir).filePath(QFileInfo(proposal).fileName());
      else task.output = picture == QLatin1String("-") || ansi ? QStringLiteral("-") : proposal;
    }
    if (task.output != QLatin1String("-")) {
      if (!outputs.insert(fileOf(task.output)).second)
        task.clash = QStringLiteral("another picture of this run writes the page %1")
                         .arg(base::PrintableFileName(task.output));
    }
    tasks.push_back(task);
  }
  return tasks;
}

RunPictures PicturesOf(const Options& options) {
  RunPictures pictures;
  for (const QString& picture : options.pictures)
    if (picture != QLatin1String("-")) {
      pictures.files.push_back(base::IdentityOf(picture));
      pictures.names << picture;
    }
  return pictures;
}

}  // namespace cli
