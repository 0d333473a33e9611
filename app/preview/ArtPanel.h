#pragma once
// The preview's art panel: every art choice beside the view, the same ones
// the converter's options make (core/formats/art_choices.h names them), and
// how to write what they make: the preview's save, or the converter's
// command line, which the panel copies. Its captions are the window's short
// Japanese ones:
//
//   標本 the sample (既定 default, 点 point, 平均 average)
//   記号 the symbols (濃淡 the ramp, ASCII, ブロック blocks, 半ブロック half, 点字 braille)
//   背景色 a background colour in every cell
//   並び the ramp (標準 the page's, 被覆率 by coverage, 指定 the characters given)
//   階調 自動 the levels stretched automatically
//   明るさ brightness, コントラスト contrast, ガンマ gamma, 反転 invert
//   地 the ground (暗い dark, 明るい light)
//   文字を流す the custom text flowing a character a cell
#include "core/art/art.h"
#include "core/formats/art_choices.h"

#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace preview {

class ArtPanel : public QWidget {
 public:
  explicit ArtPanel(QWidget* parent);

  // The choices the controls say now; every control to these.
  art::Choices Choices() const;
  void SetChoices(const art::Choices& choices);

  // The preview's words for what a mode or a format cannot carry, naming
  // what can, in the panel's and the window's captions; and for an own
  // ramp's characters that cannot stand in a cell (empty for none).
  static QString RefusalText(const formats::ArtRefusal& refusal, page::CharMode mode);
  static QString RampText(formats::RampFault fault);

  // A choice changed (by the user or SetChoices).
  std::function<void()> Changed;
  // The button that copies the converter's command line was pressed.
  std::function<void()> CopyCommand;

 private:
  void changed();

  QComboBox* sample_ = nullptr;
  QComboBox* symbols_ = nullptr;
  QCheckBox* fill_ = nullptr;
  QComboBox* ramp_ = nullptr;
  QLineEdit* ownRamp_ = nullptr;
  QCheckBox* levels_ = nullptr;
  QSpinBox* brightness_ = nullptr;
  QSpinBox* contrast_ = nullptr;
  QDoubleSpinBox* gamma_ = nullptr;
  QCheckBox* invert_ = nullptr;
  QComboBox* ground_ = nullptr;
  QCheckBox* flow_ = nullptr;
  bool setting_ = false;  // SetChoices is moving the controls: one Changed at its end
};

}  // namespace preview
