#pragma once
// The window's side of the preview: the page's inputs read from Form1's
// controls, and their watch hooks turned into the source's change signal.
// It reads, never writes, and calls no handler.
#include "app/preview/PageInputs.h"

class Form1;

class PreviewInputs : public preview::PageInputsSource {
 public:
  explicit PreviewInputs(Form1& form);
  ~PreviewInputs() override;
  PreviewInputs(const PreviewInputs&) = delete;
  PreviewInputs& operator=(const PreviewInputs&) = delete;

  preview::PageInputs Now() const override;

 private:
  Form1& form_;
};
