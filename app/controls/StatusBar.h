#pragma once
#include "app/controls/Control.h"

#include <QLabel>
#include <QStatusBar>
#include <QToolButton>
#include <vector>

// A status bar docked along the bottom edge of its window, with two panels:
// panel 1 (the selection) and panel 2 (the page last written). Each is a
// permanent label, not a passing message. Panel 1 keeps its whole text; when
// the bar is short of room, panel 2 gives way and shows its text cut in the
// middle ("出力しました: very…name.html (1,234 バイト)"), its ends kept.
class StatusBar : public Control {
 public:
  static constexpr int DefaultHeight = 17;
  static constexpr int kPanels = 2;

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
    // Plain text shown when the mouse rests on the panel; lines end in "\n".
    QString ToolTipText() const { return toolTip_; }
    void setToolTipText(const QString& text);
    // The text as the panel shows it at its present width: whole, or cut in
    // the middle with "…" on a panel that gives way.
    QString ShownText() const;
    QLabel* label() const { return label_; }

   private:
    QLabel* label_;
    QString toolTip_;
  };

  StatusBar(QWidget* window, float height);
  Panel& Panels(int index) { return panels_.at(static_cast<size_t>(index - 1)); }
  // A double click on a panel, with its number from 1.
  std::function<void(int)> PanelDblClick;
  // A checkable button at the right end, after the panels, in place of the
  // size grip. It never takes the keyboard focus, so the window's tab order
  // stays as it is.
  QToolButton* AddToggleButton(const QString& caption, const QFont& font);
  // Re-docks along the bottom of the window (the window's resize calls it).
  void dock(int windowWidth, int windowHeight);

 private:
  std::vector<Panel> panels_;
};
