// Showing and hiding the preview window.
#include "app/form/Form1.h"
#include "app/form/PreviewInputs.h"
#include "app/preview/PreviewWindow.h"

#include <QAbstractButton>
#include <QSignalBlocker>
#include <memory>

void Form1::ShowPreview(bool shown) {
  // The window is made on the first show and then kept, so hiding it and showing it again reuses
  // the same one.
  if (shown && !preview_) {
    preview_ = new preview::PreviewWindow(*this, std::make_unique<PreviewInputs>(*this));
    preview_->Closed = [this] {
      const QSignalBlocker block(previewButton_);
      previewButton_->setChecked(false);
    };
    preview_->PlaceBeside(*this);
  }
  if (previewButton_->isChecked() != shown) {
    const QSignalBlocker block(previewButton_);
    previewButton_->setChecked(shown);
  }
  // Hiding before the first show ends here, as there is no window yet.
  if (!preview_) return;
  if (shown) {
    preview_->show();
    preview_->raise();
  } else {
    preview_->hide();
  }
}
