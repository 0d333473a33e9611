#include "app/controls/StatusBar.h"

#include <QMouseEvent>

namespace {

// A panel's label, which reports a double click to its bar.
class PanelLabel : public QLabel {
 public:
  PanelLabel(QWidget* parent, std::function<void()> doubleClicked)
      : QLabel(parent), doubleClicked_(std::move(doubleClicked)) {
    setTextFormat(Qt::PlainText);
    setIndent(2);
  }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && doubleClicked_) doubleClicked_();
  }

 private:
  std::function<void()> doubleClicked_;
};

}  // namespace

StatusBar::StatusBar(QWidget* window, float height) {
  auto* bar = new QStatusBar(window);
  bar->setSizeGripEnabled(true);
  for (int index = 1; index <= kPanels; ++index) {
    auto* label = new PanelLabel(bar, [this, index] {
      if (PanelDblClick) PanelDblClick(index);
    });
    bar->addWidget(label, index == 1 ? 1 : 0);  // panel 1 takes the room the others leave
    panels_.emplace_back(label);
  }
  attach(bar, 0, float(window->height()) - height, float(window->width()), height);
}

QToolButton* StatusBar::AddToggleButton(const QString& caption) {
  auto* bar = static_cast<QStatusBar*>(widget());
  auto* button = new QToolButton(bar);
  button->setText(caption);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setMaximumHeight(ToPixels(Height()) - 2);  // the bar keeps its height
  bar->addPermanentWidget(button);
  return button;
}

void StatusBar::dock(int windowWidth, int windowHeight) {
  Move(0, float(windowHeight) - Height(), float(windowWidth), Height());
}
