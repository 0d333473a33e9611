#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// The file-open dialog. Filter is "|"-separated pairs of a description and
// its patterns ("*.bmp;*.gif"); FilterIndex counts from 1; FileName is the
// chosen path and is kept between uses, and so is FilterIndex, the entry
// chosen last. ShowOpen returns false when the user cancels and CancelError
// is set.
class CommonDialog {
 public:
  static constexpr int HideReadOnly = 4;

  // One entry of the filter: what the list shows, and its patterns.
  struct FilterEntry {
    QString description;
    QStringList patterns;
  };
  // What a presenter is asked to show.
  struct OpenRequest {
    QList<FilterEntry> entries;
    int filterIndex = 1;  // from 1
    QString fileName;
    int flags = 0;
    bool save = false;  // ShowSave: a file to write, which may not exist yet
    // The entry the user chose, from 1; set by the presenter (0: as asked).
    mutable int chosenFilter = 0;
  };
  // Gives the chosen path, or nothing when the user cancelled.
  using Presenter = std::function<std::optional<QString>(QWidget* parent, const OpenRequest&)>;

  explicit CommonDialog(QWidget* parent) : parent_(parent) {}

  bool CancelError = false;
  int Flags = 0;
  QString Filter;
  int FilterIndex = 1;
  QString FileName;

  bool ShowOpen();
  // The same for a file to save: FileName is the name proposed and then the
  // one chosen; the dialog asks before an existing file is replaced.
  bool ShowSave();

  // Splits a Filter text into its entries; an odd piece at the end is a
  // description without patterns.
  static QList<FilterEntry> ParseFilter(const QString& filter);
  // The entry as a Qt name filter that shows exactly the description: the
  // patterns go into a last parenthesised group, which the dialog hides.
  // "*.*" means every file.
  static QString QtNameFilter(const FilterEntry& entry);

  void setPresenter(Presenter p) { presenter_ = std::move(p); }

 private:
  bool show(bool save);
  QWidget* parent_;
  Presenter presenter_;
};
