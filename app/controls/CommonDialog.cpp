/*
 * Shows a file dialog for opening or saving and keeps the answer for the next use. Both public
 * calls go through show(), which copies the properties into a request, hands it to the presenter
 * if one is set or else to Qt's dialog, and stores a result only when a path comes back. The
 * filter text is split into entries, and each becomes one Qt name filter at the same position, so
 * an index means the same in both lists.
 */
#include "app/controls/CommonDialog.h"

#include <QFileDialog>
#include <QFileInfo>

QList<CommonDialog::FilterEntry> CommonDialog::ParseFilter(const QString& filter) {
  QList<FilterEntry> entries;
  if (filter.isEmpty()) return entries;
  const QStringList pieces = filter.split(u'|');
  for (qsizetype i = 0; i < pieces.size(); i += 2) {
    FilterEntry e;
    e.description = pieces[i];
    // "A|*.bmp;*.gif|B" gives A with two patterns and B with none, which QtNameFilter then turns
    // into "B (*)".
    if (i + 1 < pieces.size()) e.patterns = pieces[i + 1].split(u';', Qt::SkipEmptyParts);
    entries << e;
  }
  return entries;
}

QString CommonDialog::QtNameFilter(const FilterEntry& entry) {
  QStringList patterns;
  for (QString p : entry.patterns) {
    p = p.trimmed();
    if (p == QLatin1String("*.*") || p == QLatin1String("*")) {
      patterns << QStringLiteral("*");
      continue;
    }
    // Matching ignores case, as users of picture files expect (PHOTO.JPG).
    patterns << p;
    if (p.toUpper() != p) patterns << p.toUpper();
  }
  if (patterns.isEmpty()) patterns << QStringLiteral("*");
  return entry.description + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

namespace {

std::optional<QString> showQtDialog(QWidget* parent, const CommonDialog::OpenRequest& request) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // a missing file too: the loader reports it; a new one is saved
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  if (request.flags & CommonDialog::HideReadOnly) dialog.setOption(QFileDialog::ReadOnly, false);
  QStringList filters;
  for (const auto& e : request.entries) filters << CommonDialog::QtNameFilter(e);
  dialog.setNameFilters(filters);
  if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
    dialog.selectNameFilter(filters[request.filterIndex - 1]);
  if (!request.fileName.isEmpty()) {
    const QFileInfo info(request.fileName);
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The entry chosen, by its whole text or, as the dialog gives it back with
  // the patterns hidden, by its description alone.
  const QString picked = dialog.selectedNameFilter();
  // The first match wins, so of two entries with the same description the earlier is reported.
  // Without a match chosenFilter stays 0 and show() leaves FilterIndex alone.
  for (qsizetype i = 0; i < filters.size() && !request.chosenFilter; ++i)
    if (picked == filters[i] || picked == request.entries[i].description.trimmed()) request.chosenFilter = int(i) + 1;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first();
}

}  // namespace

bool CommonDialog::ShowOpen() { return show(false); }

bool CommonDialog::ShowSave() { return show(true); }

bool CommonDialog::show(bool save) {
  OpenRequest request;
  request.save = save;
  request.entries = ParseFilter(Filter);
  request.filterIndex = FilterIndex;
  request.fileName = FileName;
  request.flags = Flags;
  const std::optional<QString> chosen = presenter_ ? presenter_(parent_, request) : showQtDialog(parent_, request);
  // A cancel leaves FileName and FilterIndex as they were. With CancelError clear the result is
  // still true, so it alone does not tell a cancel from a choice.
  if (!chosen) return !CancelError;
  FileName = *chosen;
  if (request.chosenFilter > 0) FilterIndex = request.chosenFilter;
  return true;
}
