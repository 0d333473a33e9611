/*
 * Hooks nine of the form's controls so that a change in one calls tellChanged, and reads the
 * page's inputs afresh from the form at each call of Now.
 */
#include "app/form/PreviewInputs.h"

#include "app/form/Form1.h"

#include <array>

namespace {

// The controls the page depends on.
std::array<Watched*, 9> watched(Form1& f) {
  return {&f.Picture2, &f.Text3, &f.Text4, &f.Text5, &f.Option1, &f.Option2, &f.Option3, &f.Command4, &f.Shape1};
}

}  // namespace

PreviewInputs::PreviewInputs(Form1& form) : form_(form) {
  // Watched, never driven: a change is only passed on.
  for (Watched* w : watched(form_)) w->setWatcher([this] { tellChanged(); });
}

PreviewInputs::~PreviewInputs() {
  // The watchers capture this object, so they come off before it goes; the form must still be
  // alive here.
  for (Watched* w : watched(form_)) w->setWatcher(nullptr);
}

preview::PageInputs PreviewInputs::Now() const {
  const Form1& f = form_;
  preview::PageInputs in;
  in.picture = f.Picture2.Picture();
  in.selection = {f.Shape1.Left(), f.Shape1.Top(), f.Shape1.Width(), f.Shape1.Height()};
  in.widthText = f.Text3.Text();
  in.heightText = f.Text4.Text();
  in.grid = convert::GridOf(in.widthText, in.heightText);
  in.mode = f.SelectedCharMode();
  in.customText = f.Text5.Text();
  in.convertEnabled = f.Command4.Enabled();
  // Both paths are read but not watched.
  in.picturePath = f.Text1.Text();
  in.pagePath = f.Text2.Text();
  in.pictureFile = f.PictureFile;
  return in;
}
