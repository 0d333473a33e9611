/*
 * Lays out the controls of the art choices in a column of fixed width and translates between their
 * state and an art::Choices value. Each control's change signal leads to changed(), which enables
 * or disables the field for the own ramp characters and then calls Changed. That callback carries
 * no value: a listener reads Choices(). SetChoices goes the other way and holds setting_ while it
 * moves the controls. The static text functions need no panel; they turn refusals into sentences
 * built from the same captions.
 */
#include "app/preview/ArtPanel.h"

#include "core/base/characters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace preview {

namespace {

// The captions; the panel's header (ArtPanel.h) gives their meanings.
const char* const kSamples[] = {"既定", "点", "平均"};                          // art::Sample's order
// RefusalText indexes this array with an art::Symbols value too, so an entry out of order would
// mislabel messages as well as the box.
const char* const kSymbols[] = {"濃淡", "ASCII", "ブロック", "半ブロック", "点字"};  // art::Symbols' order
const char* const kRamps[] = {"標準", "被覆率", "指定"};                        // art::Ramp's order
const char* const kGrounds[] = {"暗い", "明るい"};                              // art::Background's order
const char kHow[] =
    "保存（Ctrl+S）はこの調整で書き出します。同じものを kamojira-convert で書くコマンドもコピーできます。"
    "変換ボタンはいつも調整のないページを書きます。";

// N comes from the array itself, so the box gets one item a caption and the item's index is the
// enum's number, which Choices and SetChoices cast without a table.
template <size_t N>
QComboBox* combo(QWidget* parent, const char* const (&items)[N]) {
  auto* box = new QComboBox(parent);
  for (const char* item : items) box->addItem(QString::fromUtf8(item));
  return box;
}

// The window's captions of the modes, and the formats by the first words
// of their save dialog's descriptions.
QString modeName(page::CharMode mode) {
  switch (mode) {
    case page::CharMode::Monochrome: return QString::fromUtf8("白黒");
    case page::CharMode::Color: return QString::fromUtf8("カラー");
    case page::CharMode::ColorAnyChar: break;
  }
  return QString::fromUtf8("カラー任意文字");
}

// Cuts the description at the first full-width parenthesis. With none in it indexOf gives -1, for
// which QString::left returns the whole string.
QString formatName(formats::Kind kind) {
  const QString description = QString::fromUtf8(formats::InfoOf(kind).description);
  return description.left(description.indexOf(QString::fromUtf8("（")));
}

}  // namespace

// Names the refused choice first, then builds the sentence by who refuses it. The mode and format
// cases list the alternatives the refusal carries and return inside the switch; a refusal for
// missing colours goes on to the last line.
QString ArtPanel::RefusalText(const formats::ArtRefusal& r, page::CharMode mode) {
  using Choice = formats::ArtRefusal::Choice;
  QString choice;
  switch (r.choice) {
    case Choice::Symbols: {
      // section drops the option's first word and keeps the rest, so "a b" gives "b", which is
      // looked up. An unknown name falls back to Ramp, which keeps the index within kSymbols.
      const std::optional<art::Symbols> symbols = formats::SymbolsNamed(r.option.section(u' ', 1));
      choice = QString::fromUtf8("記号「%1」").arg(QString::fromUtf8(kSymbols[size_t(symbols.value_or(art::Symbols::Ramp))]));
      break;
    }
    case Choice::Ramp: choice = QString::fromUtf8("並び"); break;
    case Choice::Fill: choice = QString::fromUtf8("背景色"); break;
    case Choice::TextFlow: choice = QString::fromUtf8("文字を流す"); break;
    case Choice::Background: choice = QString::fromUtf8("明るい地"); break;
  }
  QStringList can;
  switch (r.by) {
    case formats::ArtRefusal::By::Mode:
      for (const page::CharMode m : r.modes) can << modeName(m);
      return QString::fromUtf8("%1は出力キャラクタが%2では描けません（%3で描けます）")
          .arg(choice, modeName(mode), can.join(QString::fromUtf8("・")));
    case formats::ArtRefusal::By::Format:
      for (const formats::Kind k : r.kinds) can << formatName(k);
      return QString::fromUtf8("%1はこの形式では書けません（%2に書けます）").arg(choice, can.join(QString::fromUtf8("・")));
    case formats::ArtRefusal::By::Colours: break;
  }
  return QString::fromUtf8("%1は色のない ANSI には書けません（環境変数 NO_COLOR が色を止めています）").arg(choice);
}

// Empty gives no text, as None does, and PreviewWindow::askForCells takes an empty text to mean
// that the ramp is no reason to refuse.
QString ArtPanel::RampText(formats::RampFault fault) {
  switch (fault) {
    case formats::RampFault::Refused: return QString::fromUtf8("並びに改行などの制御文字や非文字は使えません");
    case formats::RampFault::Columns: return QString::fromUtf8("並びには半角一文字分の文字だけが使えます");
    case formats::RampFault::None:
    case formats::RampFault::Empty: break;
  }
  return {};
}

ArtPanel::ArtPanel(QWidget* parent) : QWidget(parent) {
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  sample_ = combo(this, kSamples);
  symbols_ = combo(this, kSymbols);
  fill_ = new QCheckBox(QString::fromUtf8("背景色"), this);
  ramp_ = combo(this, kRamps);
  ownRamp_ = new QLineEdit(this);
  ownRamp_->setPlaceholderText(QString::fromUtf8(" .:-=+*#%@"));
  levels_ = new QCheckBox(QString::fromUtf8("自動"), this);
  brightness_ = new QSpinBox(this);
  contrast_ = new QSpinBox(this);
  for (QSpinBox* box : {brightness_, contrast_}) box->setRange(-100, 100);
  gamma_ = new QDoubleSpinBox(this);
  // The limits hold for SetChoices as well: setValue rounds to the decimals and stays in the
  // range, so a gamma of 1.234 comes back from Choices as 1.23, and 0.01 as 0.1.
  gamma_->setRange(0.1, 10);
  gamma_->setDecimals(2);
  gamma_->setSingleStep(0.1);
  gamma_->setValue(1);
  invert_ = new QCheckBox(QString::fromUtf8("反転"), this);
  ground_ = combo(this, kGrounds);
  flow_ = new QCheckBox(QString::fromUtf8("文字を流す"), this);
  form->addRow(QString::fromUtf8("標本"), sample_);
  form->addRow(QString::fromUtf8("記号"), symbols_);
  form->addRow(QString(), fill_);
  form->addRow(QString::fromUtf8("並び"), ramp_);
  form->addRow(QString(), ownRamp_);
  form->addRow(QString::fromUtf8("階調"), levels_);
  form->addRow(QString::fromUtf8("明るさ"), brightness_);
  form->addRow(QString::fromUtf8("コントラスト"), contrast_);
  form->addRow(QString::fromUtf8("ガンマ"), gamma_);
  form->addRow(QString(), invert_);
  form->addRow(QString::fromUtf8("地"), ground_);
  form->addRow(QString(), flow_);

  auto* reset = new QPushButton(QString::fromUtf8("元に戻す"), this);
  auto* copy = new QPushButton(QString::fromUtf8("コマンドをコピー"), this);
  auto* how = new QLabel(QString::fromUtf8(kHow), this);
  how->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(form);
  layout->addWidget(reset);
  layout->addWidget(copy);
  layout->addWidget(how);
  layout->addStretch(1);
  setFixedWidth(220);

  // Connected after the starting values are set, so filling the boxes and setting gamma above run
  // no handler.
  for (QComboBox* box : {sample_, symbols_, ramp_, ground_})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { changed(); });
  for (QCheckBox* box : {fill_, levels_, invert_, flow_}) connect(box, &QCheckBox::toggled, this, [this] { changed(); });
  for (QSpinBox* box : {brightness_, contrast_}) connect(box, &QSpinBox::valueChanged, this, [this] { changed(); });
  connect(gamma_, &QDoubleSpinBox::valueChanged, this, [this] { changed(); });
  connect(ownRamp_, &QLineEdit::textChanged, this, [this] { changed(); });
  connect(reset, &QPushButton::clicked, this, [this] { SetChoices({}); });
  connect(copy, &QPushButton::clicked, this, [this] {
    if (CopyCommand) CopyCommand();
  });
  // Changed cannot be set yet, so this only brings ownRamp_'s enabled state in line with the ramp
  // box.
  changed();
}

art::Choices ArtPanel::Choices() const {
  art::Choices c;
  c.sample = art::Sample(sample_->currentIndex());
  c.symbols = art::Symbols(symbols_->currentIndex());
  c.fill = fill_->isChecked();
  c.ramp = art::Ramp(ramp_->currentIndex());
  // The typed characters count only while Own is chosen. The field keeps its text under another
  // ramp, but that text does not reach the choices.
  if (c.ramp == art::Ramp::Own) c.ownRamp = base::CodePoints(ownRamp_->text());
  c.levelsAuto = levels_->isChecked();
  c.brightness = brightness_->value();
  c.contrast = contrast_->value();
  c.gamma = gamma_->value();
  c.invert = invert_->isChecked();
  c.background = art::Background(ground_->currentIndex());
  c.textFlow = flow_->isChecked();
  return c;
}

// Each setter may emit its own signal, and a listener would then read mixtures of old and new
// values; setting_ holds the callback back until all are in place. The own characters are replaced
// too, whichever ramp is chosen.
void ArtPanel::SetChoices(const art::Choices& c) {
  setting_ = true;
  sample_->setCurrentIndex(int(c.sample));
  symbols_->setCurrentIndex(int(c.symbols));
  fill_->setChecked(c.fill);
  ramp_->setCurrentIndex(int(c.ramp));
  ownRamp_->setText(QString::fromStdU32String(c.ownRamp));
  levels_->setChecked(c.levelsAuto);
  brightness_->setValue(c.brightness);
  contrast_->setValue(c.contrast);
  gamma_->setValue(c.gamma);
  invert_->setChecked(c.invert);
  ground_->setCurrentIndex(int(c.background));
  flow_->setChecked(c.textFlow);
  // Cleared before changed(), or the one closing notification would be held back as well.
  setting_ = false;
  changed();
}

void ArtPanel::changed() {
  ownRamp_->setEnabled(ramp_->currentIndex() == int(art::Ramp::Own));
  if (!setting_ && Changed) Changed();
}

}  // namespace preview
