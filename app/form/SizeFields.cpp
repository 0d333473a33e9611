// The output size: width and height fields coupled by the aspect lock through
// the selection's proportions (the rows are half of what the proportions alone
// give), the enabling of Convert, and the character mode.
#include "app/form/Form1.h"
#include "core/base/numbers.h"
#include "core/cells/aspect.h"

void Form1::Text3_Change() {
  if (Shape1.Width() == 0 || Shape1.Height() == 0) return;
  const QString t = Text3.Text();
  if (t.isEmpty()) {
    LastWidth = WidthValue{};
  } else {
    if (!settings::IsWholeNumberText(t)) {
      Text3.setText(LastWidth.Text());  // runs this handler again, which accepts it
      return;
    }
    LastWidth = WidthValue{true, t};
  }
  if (KeepAspect == 0) return;
  if (SyncingSize == 0) {
    SyncingSize = 1;
    Text4.setText(numbers::DoubleText(settings::HeightForWidth(Shape1.Width(), Shape1.Height(), LastWidth.Value())));
    SyncingSize = 0;
  }
  ConvertRule();
}

void Form1::Text4_Change() {
  if (Shape1.Width() == 0 || Shape1.Height() == 0) return;
  const QString t = Text4.Text();
  if (t.isEmpty()) {
    LastHeight = 0;
  } else {
    // A height beyond the 16-bit field is refused like any other bad text.
    const auto height = settings::IsWholeNumberText(t) ? numbers::TextToInteger(t) : std::nullopt;
    if (!height) {
      Text4.setText(numbers::IntegerText(LastHeight));
      return;
    }
    LastHeight = *height;
  }
  if (KeepAspect == 0) return;
  if (SyncingSize == 0) {
    SyncingSize = 1;
    Text3.setText(numbers::FloatText(float(settings::WidthForHeight(Shape1.Width(), Shape1.Height(), LastHeight))));
    SyncingSize = 0;
  }
  ConvertRule();
}

// Convert is enabled for a positive size, and only while a picture is shown.
void Form1::ConvertRule() { Command4.setEnabled(Picture2.HasPicture() && LastWidth.Value() * LastHeight > 0); }

void Form1::Check1_Click() {
  KeepAspect = Check1.Value();
  Text3_Change();
}

void Form1::Option1_Click() { UpdateCharFieldState(); }
void Form1::Option2_Click() { UpdateCharFieldState(); }
void Form1::Option3_Click() { UpdateCharFieldState(); }

void Form1::UpdateCharFieldState() { Text5.setEnabled(Option3.Value() == OptionButton::True); }
