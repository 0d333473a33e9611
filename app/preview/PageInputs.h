#pragma once
// What the page depends on, as the preview reads it: a snapshot of the
// window's inputs at one moment, and a source that gives it and tells when it
// may have changed. The window hands the preview a source; the preview never
// reads the window itself.
#include "core/base/file_identity.h"
#include "core/cells/job.h"
#include "core/cells/page.h"
#include "core/cells/sampling.h"
#include "core/decode/picture.h"

#include <QImage>
#include <QString>
#include <functional>
#include <optional>

namespace preview {

struct PageInputs {
  QImage picture;  // null while no picture is loaded
  sampling::Selection selection;
  QString widthText, heightText;      // the size fields
  std::optional<convert::Grid> grid;  // of the size texts: none unless both are positive numbers
  page::CharMode mode = page::CharMode::ColorAnyChar;
  QString customText;  // as typed
  bool convertEnabled = false;

  // What a save names and protects: the picture's path and the page's, and
  // the file the picture came from, which no output may replace.
  QString picturePath, pagePath;
  base::FileIdentity pictureFile;

  // What Convert hands the writer for the grid (a grid there must be).
  sampling::PageJob Job() const {
    return convert::JobOf(*grid, selection, mode, customText, decode::PixelsOf(picture));
  }
};

class PageInputsSource {
 public:
  virtual ~PageInputsSource() = default;
  // The inputs now.
  virtual PageInputs Now() const = 0;
  // Called after any of the inputs the art depends on may have changed,
  // whoever changed it; it must change nothing in return.
  std::function<void()> Changed;

 protected:
  void tellChanged() const {
    if (Changed) Changed();
  }
};

}  // namespace preview
