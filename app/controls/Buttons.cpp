#include "app/controls/Buttons.h"

#include <QButtonGroup>
#include <QSignalBlocker>

namespace {

// The group of the option buttons placed directly on a container. Qt's own
// auto-exclusive grouping reaches into nested widgets (it looks for buttons
// among all descendants of the parent), so a group on an inner container would
// clear a button of the outer one; an explicit group per container keeps them apart.
QButtonGroup* optionGroup(QWidget* container) {
  static const QString name = QStringLiteral("kamojira-option-group");
  auto* group = container->findChild<QButtonGroup*>(name, Qt::FindDirectChildrenOnly);
  if (!group) {
    group = new QButtonGroup(container);
    group->setObjectName(name);
  }
  return group;
}

}  // namespace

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
  optionGroup(container)->addButton(b);
  attach(b, left, top, width, height);
  QObject::connect(b, &QRadioButton::toggled, b, [this](bool on) {
    tellWatcher();
    if (on && Click) Click();
  });
}

int16_t OptionButton::Value() const { return button()->isChecked() ? True : 0; }

void OptionButton::setValue(int16_t value) {
  if (value) button()->setChecked(true);  // the group clears the others; toggled raises Click
  else {
    // An exclusive group keeps its checked button checked; clear it outside the group's rule.
    const QSignalBlocker block(button());
    QButtonGroup* group = button()->group();
    if (group) group->setExclusive(false);
    const bool wasChecked = button()->isChecked();
    button()->setChecked(false);
    if (group) group->setExclusive(true);
    if (wasChecked) tellWatcher();
  }
}
