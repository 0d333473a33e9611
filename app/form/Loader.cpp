// Loading the picture named by the path field.
#include "app/form/Form1.h"
#include "core/output/output_names.h"
#include "core/decode/picture.h"

void Form1::LoadSourceImage() {
  const QString path = Text1.Text();
  decode::LoadedPicture picture;
  if (path.size() <= output::kLongestPath) {
    Text2.setText(output::ProposeOutputPath(path));
    picture = decode::LoadPicture(path, Picture2.BackColor().rgb());
  }

  if (picture.image.isNull()) {
    Text2.setText(QString());
    StatusBar1.Panels(1).setText(QString());
    MsgBox(QStringLiteral("ファイルから画像を読込めませんでした。"));
    return;
  }

  Picture2.setPicture(picture.image);
  PictureFile = picture.file;
  ForgetPageWritten();  // the page last written was another picture's
  Text3.setEnabled(true);
  Text4.setEnabled(true);
  Picture2.setTop(0);
  Picture2.setLeft(0);
  LayoutScrollBars();
  Command3.setEnabled(false);
  SelectWholePicture();
  StatusBar1.Panels(1).setText(SelectionStatusText());
  // The width is set to 50 under the aspect lock, whatever the check box says;
  // "0" first, so that "50" is a change even when the field already reads 50.
  const int16_t savedKeepAspect = KeepAspect;
  KeepAspect = 1;
  Text3.setText(QStringLiteral("0"));
  Text3.setText(QStringLiteral("50"));
  KeepAspect = savedKeepAspect;
}

void Form1::Text1_Change() {
  Text3.setEnabled(false);
  Text4.setEnabled(false);
  Command4.setEnabled(false);
  Picture2.setPicture(QImage());
  PictureFile = {};
  SyncingSize = 0;
  Command3.setEnabled(!Text1.Text().isEmpty());
}

// As a click on 読込: nothing happens while the button is disabled.
void Form1::Text1_EnterPress() { Command3.click(); }

void Form1::Command3_Click() { LoadSourceImage(); }
