/*
 * Builds a plain-text QLabel held to its top edge and hands it to the Control base; alignments
 * other than 1 and 2 read as left.
 */
#include "app/controls/Label.h"

Label::Label(QWidget* container, float left, float top, float width, float height, const QString& caption,
             int alignment) {
  auto* l = new QLabel(caption, container);
  Qt::Alignment a = Qt::AlignLeft;
  if (alignment == RightJustify) a = Qt::AlignRight;
  if (alignment == Center) a = Qt::AlignHCenter;
  l->setAlignment(a | Qt::AlignTop);  // labels read from their top edge
  l->setTextFormat(Qt::PlainText);
  attach(l, left, top, width, height);
}
