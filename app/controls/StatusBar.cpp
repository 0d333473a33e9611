#include "app/controls/StatusBar.h"

StatusBar::StatusBar(QWidget* window, float height) {
  auto* bar = new QStatusBar(window);
  bar->setSizeGripEnabled(true);
  auto* panel1 = new QLabel(bar);
  panel1->setTextFormat(Qt::PlainText);
  panel1->setIndent(2);
  bar->addWidget(panel1, 1);
  panels_.emplace_back(panel1);
  attach(bar, 0, float(window->height()) - height, float(window->width()), height);
}

void StatusBar::dock(int windowWidth, int windowHeight) {
  Move(0, float(windowHeight) - Height(), float(windowWidth), Height());
}
