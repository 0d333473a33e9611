#include "app/controls/Buttons.h"

#include <QSignalBlocker>

CommandButton::CommandButton(QWidget* container, float left, float top, float width, float height,
                             const QString& caption) {
  auto* b = new QPushButton(caption, container);
  b->setAutoDefault(false);
  attach(b, left, top, width, height);
  QObject::connect(b, &QPushButton::clicked, b, [this] { if (Click) Click(); });
}

void CommandButton::click() {
  if (Enabled() && Click) Click();
}

CheckBox::CheckBox(QWidget* container, float left, float top, float width, float height, const QString& caption) {
  auto* b = new QCheckBox(caption, container);
  attach(b, left, top, width, height);
  QObject::connect(b, &QCheckBox::clicked, b, [this](bool checked) {
    value_ = checked ? 1 : 0;
    if (Click) Click();
  });
}

void CheckBox::setValue(int16_t value) {
  const int16_t v = value ? 1 : 0;
  if (v == value_) return;
  value_ = v;
  {
    const QSignalBlocker block(box());
    box()->setChecked(v == 1);
  }
  if (Click) Click();
}

OptionButton::OptionButton(QWidget* container, float left, float top, float width, float height,
                           const QString& caption) {
  auto* b = new QRadioButton(caption, container);
  attach(b, left, top, width, height);
  QObject::connect(b, &QRadioButton::toggled, b, [this](bool on) {
    if (on && Click) Click();
  });
}

int16_t OptionButton::Value() const { return button()->isChecked() ? True : 0; }

void OptionButton::setValue(int16_t value) {
  if (value) button()->setChecked(true);  // the group clears the others; toggled raises Click
  else {
    const QSignalBlocker block(button());
    button()->setAutoExclusive(false);
    button()->setChecked(false);
    button()->setAutoExclusive(true);
  }
}
