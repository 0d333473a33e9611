// Loading the picture named by the path field.
#include "app/Form1.h"
#include "source/output_path.h"

#include <QImageReader>

namespace {

// The largest side the view and the selection's 16-bit arithmetic handle.
constexpr int kLargestSide = 32767;

// Decodes the first frame, upright by its EXIF orientation; a null image when
// the file is missing, unreadable, no picture or larger than the view handles.
// The reader's allocation limit guards against headers that claim huge sizes.
QImage LoadPicture(const QString& path) {
  QImageReader::setAllocationLimit(int(qint64(kLargestSide) * kLargestSide * 4 / (1024 * 1024)) + 1);
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > kLargestSide || size.height() > kLargestSide)) return {};
  QImage image;
  if (!reader.read(&image)) return {};
  if (image.width() > kLargestSide || image.height() > kLargestSide) return {};
  return image;
}

}  // namespace

void Form1::LoadSourceImage() {
  const QString path = Text1.Text();
  QImage picture;
  if (path.size() <= source::kLongestPath) {
    Text2.setText(source::ProposeOutputPath(path));
    picture = LoadPicture(path);
  }

  if (picture.isNull()) {
    Text2.setText(QString());
    StatusBar1.Panels(1).setText(QString());
    MsgBox(QStringLiteral("ファイルから画像を読込めませんでした。"));
    return;
  }

  Picture2.setPicture(picture);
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
  SyncingSize = 0;
  Command3.setEnabled(!Text1.Text().isEmpty());
}

void Form1::Command3_Click() { LoadSourceImage(); }
