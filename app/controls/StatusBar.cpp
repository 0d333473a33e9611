#include "app/controls/StatusBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {

// A panel's label, which reports a double click to its bar. One that gives
// way may be narrower than its text, which it then shows cut in the middle.
class PanelLabel : public QLabel {
 public:
  PanelLabel(QWidget* parent, bool givesWay, std::function<void()> doubleClicked)
      : QLabel(parent), givesWay_(givesWay), doubleClicked_(std::move(doubleClicked)) {
    setTextFormat(Qt::PlainText);
    setIndent(2);
  }

  QString shownText() const {
    return givesWay_ ? fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect().width()) : text();
  }

  QSize minimumSizeHint() const override {
    QSize size = QLabel::minimumSizeHint();
    if (givesWay_) size.setWidth(std::min(size.width(), textRoom(QStringLiteral("…"))));
    return size;
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!givesWay_) return QLabel::paintEvent(event);
    QPainter painter(this);
    style()->drawItemText(&painter, textRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
  }

  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && doubleClicked_) doubleClicked_();
  }

 private:
  // Where the text goes: inside the margins, after the indent.
  QRect textRect() const { return contentsRect().adjusted(indent(), 0, 0, 0); }

  // The width the label needs to show `text` whole.
  int textRoom(const QString& text) const {
    const QMargins m = contentsMargins();
    return fontMetrics().horizontalAdvance(text) + indent() + m.left() + m.right();
  }

  bool givesWay_;
  std::function<void()> doubleClicked_;
};

}  // namespace

StatusBar::StatusBar(QWidget* window, float height) {
  auto* bar = new QStatusBar(window);
  bar->setSizeGripEnabled(true);
  for (int index = 1; index <= kPanels; ++index) {
    auto* label = new PanelLabel(bar, /*givesWay=*/index == 2, [this, index] {
      if (PanelDblClick) PanelDblClick(index);
    });
    bar->addWidget(label, index == 1 ? 1 : 0);  // panel 1 takes the room the others leave
    panels_.emplace_back(label);
  }
  attach(bar, 0, float(window->height()) - height, float(window->width()), height);
}

QString StatusBar::Panel::ShownText() const { return static_cast<const PanelLabel*>(label_)->shownText(); }

void StatusBar::Panel::setToolTipText(const QString& text) {
  toolTip_ = text;
  // As rich text with the characters escaped, so that a path holding "<"
  // shows as it is, and without wrapping, so that a long path stays one line.
  QString html = text.toHtmlEscaped();
  html.replace(u'\n', QStringLiteral("<br>"));
  label_->setToolTip(text.isEmpty() ? QString() : QStringLiteral("<p style=\"white-space:pre\">") + html + QStringLiteral("</p>"));
}

QToolButton* StatusBar::AddToggleButton(const QString& caption, const QFont& font) {
  auto* bar = static_cast<QStatusBar*>(widget());
  // In the size grip's place, as narrow as its caption: the panels keep the room they had.
  bar->setSizeGripEnabled(false);
  auto* button = new QToolButton(bar);
  button->setFont(font);
  button->setText(caption);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedSize(button->fontMetrics().horizontalAdvance(caption) + 6, ToPixels(Height()) - 2);
  bar->addPermanentWidget(button);
  return button;
}

void StatusBar::dock(int windowWidth, int windowHeight) {
  Move(0, float(windowHeight) - Height(), float(windowWidth), Height());
}
