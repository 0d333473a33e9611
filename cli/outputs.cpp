#include "cli/outputs.h"

#include "core/base/file_names.h"
#include "core/formats/format.h"
#include "core/output/output_names.h"

#include <QDir>
#include <QFileInfo>
#include <set>

namespace cli {

std::vector<Task> TasksOf(const Options& options) {
  const bool ansi = options.request.format == formats::Kind::Ansi;
  std::vector<Task> tasks;
  std::set<QString> outputs;  // the absolute paths written so far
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
      const QString key = QFileInfo(task.output).absoluteFilePath();
      if (!outputs.insert(key).second)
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
