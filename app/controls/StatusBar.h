#pragma once
#include "app/controls/Control.h"

#include <QLabel>
#include <QStatusBar>
#include <vector>

// A status bar docked along the bottom edge of its window. The system writes
// the text of panel 1, which is a permanent label (not a passing message).
class StatusBar : public Control {
 public:
  static constexpr int DefaultHeight = 17;

  class Panel {
   public:
    explicit Panel(QLabel* label) : label_(label) {}
    QString Text() const { return label_->text(); }
    // Shows at once, even while a handler is still running.
    void setText(const QString& text) {
      if (label_->text() == text) return;
      label_->setText(text);
      label_->repaint();
    }
    QLabel* label() const { return label_; }

   private:
    QLabel* label_;
  };

  StatusBar(QWidget* window, float height);
  Panel& Panels(int index) { return panels_.at(static_cast<size_t>(index - 1)); }
  // Re-docks along the bottom of the window (the window's resize calls it).
  void dock(int windowWidth, int windowHeight);

 private:
  std::vector<Panel> panels_;
};
