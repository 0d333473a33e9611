// Naming a picture by the file dialog or by dropping a file on the view.
#include "app/form/Form1.h"
#include "core/decode/picture_types.h"

namespace {

// The filter's entry of the supported pictures: every type the image readers
// decode here. Its description names the first five patterns and, when there
// are more, ends in "…", so that the list of types stays one short line.
QString SupportedPicturesEntry() {
  constexpr int kNamed = 5;
  const QStringList patterns = decode::PictureNamePatterns();
  QString description = QStringLiteral("対応画像ファイル (") + patterns.mid(0, kNamed).join(QStringLiteral(", "));
  if (patterns.size() > kNamed) description += QStringLiteral(", …");
  return description + QStringLiteral(")|") + patterns.join(u';') + u'|';
}

}  // namespace

void Form1::Command1_Click() {
  CommonDialog1.CancelError = true;
  CommonDialog1.Flags = CommonDialog::HideReadOnly;
  CommonDialog1.Filter = QStringLiteral("すべてのファイル (*.*)|*.*|") + SupportedPicturesEntry() +
                         QStringLiteral(
                             "ビットマップファイル (*.bmp)|*.bmp|"
                             "GIFファイル (*.gif)|*.gif|"
                             "JPGファイル (*.jpg)|*.jpg");
  CommonDialog1.FilterIndex = 2;
  if (!CommonDialog1.ShowOpen()) {
    Command3.setEnabled(false);  // cancelled or failed
    return;
  }
  Text1.setText(CommonDialog1.FileName);
  LoadSourceImage();
}

// The viewport's background and the picture take a drop alike: a list of
// files is welcome as a copy, and the first file of it is loaded.
void Form1::Picture1_OLEDragOver(DataObject& Data, int32_t& Effect, int16_t, int16_t, float, float, int16_t) {
  Effect = Data.GetFormat(DataObject::FileListFormat) ? 1 : 0;
}

void Form1::Picture1_OLEDragDrop(DataObject& Data, int32_t&, int16_t, int16_t, float, float) {
  if (!Data.GetFormat(DataObject::FileListFormat)) return;
  Text1.setText(Data.Files(1));
  LoadSourceImage();
}

void Form1::Picture2_OLEDragOver(DataObject& Data, int32_t& Effect, int16_t Button, int16_t Shift, float X, float Y,
                                 int16_t State) {
  Picture1_OLEDragOver(Data, Effect, Button, Shift, X, Y, State);
}

void Form1::Picture2_OLEDragDrop(DataObject& Data, int32_t& Effect, int16_t Button, int16_t Shift, float X, float Y) {
  Picture1_OLEDragDrop(Data, Effect, Button, Shift, X, Y);
}
