#pragma once
// Saving the art in one format, as a job of its own: the checks that may
// refuse it, the file, and the bytes made and written beside the window's
// thread while the window keeps taking events, a progress dialog showing
// when it lasts. It ends with the whole file in place, or nothing written.
#include "core/base/file_identity.h"
#include "core/formats/format.h"

#include <QString>
#include <atomic>
#include <functional>
#include <vector>

class QWidget;

namespace preview {

class SaveJob {
 public:
  // How a save ended.
  enum class Outcome {
    Saved,
    Declined,         // the user did not want a large picture
    Cancelled,        // from the progress dialog, or the window closed, or the program ending
    PictureTooLarge,  // a PNG of more than base::kLargestSide pixels on a side
    PictureEmpty,     // a PNG without pixels
    NoMemory,
    TooLargeForDisk,
    CannotCreate,  // the target cannot be made or written
    CannotSave,    // writing it failed
  };
  // A picture of more than this many pixels is saved only when Confirm says so.
  static constexpr double kAskAbovePixels = 100e6;

  // The bytes of `job` for the file `target`, which may not be one of `keep`.
  SaveJob(formats::Job job, QString target, std::vector<base::FileIdentity> keep);

  // Saves, the progress dialog over `window`; returns once the save has ended.
  Outcome Run(QWidget* window);
  // Whether the bytes are being written now.
  bool Writing() const { return writing_; }
  // Ends the writing under way, and nothing is written; from any thread.
  void Cancel() { cancelled_ = true; }

  // Asked before a picture of more than kAskAbovePixels is saved.
  std::function<bool(const formats::PictureSize& size)> Confirm;
  // Called once the writing has begun, on the window's thread.
  std::function<void()> Started;

 private:
  formats::Job job_;
  QString target_;
  std::vector<base::FileIdentity> keep_;
  bool writing_ = false;
  std::atomic<bool> cancelled_{false};
};

}  // namespace preview
