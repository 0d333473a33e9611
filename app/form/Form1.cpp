#include "app/form/Form1.h"

#include "app/controls/MessageBox.h"
#include "core/base/numbers.h"
#include "core/decode/picture.h"
#include "app/preview/PreviewWindow.h"

#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResizeEvent>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>

namespace {
const QColor kWorkspace = QColor::fromRgb(decode::kWorkspaceColour);
}  // namespace

#include "app/form/kamojira_icon.xpm"

QIcon Form1::WindowIcon() { return QIcon(QPixmap::fromImage(QImage(kamojira_icon_xpm))); }

QFont Form1::WindowFont(const QFont& base) {
  QFont f = base;
  // The first installed of the Japanese faces, named alone: with one family
  // Qt looks for other faces only when a character turns up that the face
  // lacks, not while the window starts. With neither installed, the list.
  // (The list of families, not hasFamily, which asks fontconfig to resolve
  // each name as an alias first.)
  const QStringList japanese{QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic")};
  const QStringList families = QFontDatabase::families();
  const auto installed = std::find_if(japanese.begin(), japanese.end(), [&families](const QString& family) {
    return families.contains(family, Qt::CaseInsensitive);
  });
  if (installed != japanese.end()) f.setFamily(*installed);
  else f.setFamilies(japanese + QStringList{base.family()});
  f.setPixelSize(12);
  return f;
}

Form1::FontFirst::FontFirst(QWidget* window) { window->setFont(WindowFont(window->font())); }

// Every control at its place, in pixels (the window definition's twips / 15).
Form1::Form1(QWidget* parent)
    : QWidget(parent),
      fontFirst_(this),
      Option3(this, 240, 80, 17, 17, QStringLiteral("Option3")),
      Option2(this, 176, 80, 17, 17, QStringLiteral("Option2")),
      Option1(this, 112, 80, 17, 17, QStringLiteral("Option1")),
      Picture1(this, 0, 136, 385, 201, /*border=*/true),
      Picture2(Picture1.surface(), 32, 40, 233, 113, /*border=*/false),
      Picture3(Picture1.surface(), 352, 176, 25, 17, /*border=*/false),
      HScroll1(Picture1.surface(), Qt::Horizontal, 16, 176, 329, ScrollBar::Thickness),
      VScroll1(Picture1.surface(), Qt::Vertical, 360, 0, ScrollBar::Thickness, 177),
      Shape1(Picture2, 32, 32, 89, 73),
      StatusBar1(this, StatusBar::DefaultHeight),
      Check1(this, 224, 56, 17, 17, QStringLiteral("Check1")),
      Text5(this, 352, 80, 33, 18),
      Text4(this, 168, 56, 41, 18),
      Text3(this, 112, 56, 41, 18),
      ProgressBar1(this, 72, 107, 369, 17),
      CommonDialog1(this),
      Command4(this, 8, 104, 57, 25, QStringLiteral("変換")),
      Command3(this, 408, 4, 41, 25, QStringLiteral("読込")),
      Command1(this, 360, 4, 41, 25, QStringLiteral("開く")),
      Text2(this, 112, 32, 241, 18),
      Text1(this, 112, 8, 241, 18),
      Label9(this, 264, 83, 89, 17, QStringLiteral("カラー任意文字")),
      Label8(this, 200, 83, 33, 17, QStringLiteral("カラー")),
      Label7(this, 136, 83, 33, 17, QStringLiteral("白黒")),
      Label6(this, 248, 59, 65, 17, QStringLiteral("縦横比固定")),
      Label5(this, 10, 34, 99, 17, QStringLiteral("出力HTMLファイル")),
      Label4(this, 8, 10, 105, 17, QStringLiteral("入力画像ファイル")),
      Label3(this, 8, 83, 97, 17, QStringLiteral("出力キャラクタ")),
      Label2(this, 8, 59, 65, 17, QStringLiteral("出力サイズ")),
      Label1(this, 152, 56, 17, 17, QStringLiteral("x"), Label::Center) {
  setWindowTitle(QStringLiteral("KAMOJIRA"));
  const QFont uiFont = font();  // WindowFont, given by fontFirst_
  setWindowIcon(WindowIcon());
  resize(kClientWidth, kClientHeight);
  StatusBar1.dock(width(), height());

  // Settings at start.
  Option3.setValue(OptionButton::True);
  Picture1.setBackColor(kWorkspace);
  Picture1.setOLEDropMode(1);
  Picture3.setVisible(false);
  HScroll1.setSmallChange(4);
  VScroll1.setSmallChange(4);
  Picture2.setBackColor(kWorkspace);
  Picture2.setAutoSize(true);
  Picture2.setOLEDropMode(1);
  Shape1.setVisible(false);
  Check1.setValue(1);
  Text5.setText(QStringLiteral("@"));
  Text5.setAlignment(TextBox::RightJustify);
  Text4.setText(QStringLiteral("0"));
  Text4.setAlignment(TextBox::RightJustify);
  Text4.setEnabled(false);
  Text3.setText(QStringLiteral("0"));
  Text3.setAlignment(TextBox::RightJustify);
  Text3.setEnabled(false);
  ProgressBar1.setVisible(false);
  Command4.setEnabled(false);
  Command3.setEnabled(false);
  // Captions in a slightly smaller face, so that each fits the width its label has.
  QFont captionFont = uiFont;
  captionFont.setPixelSize(11);
  for (Label* l : {&Label2, &Label3, &Label4, &Label5, &Label6, &Label7, &Label8, &Label9}) l->label()->setFont(captionFont);
  QFont xFont = uiFont;  // the large "x" between the two sizes
  xFont.setPixelSize(15);
  Label1.label()->setFont(xFont);

  // The scroll bars and the corner box lie above the picture.
  Picture3.widget()->raise();
  HScroll1.widget()->raise();
  VScroll1.widget()->raise();

  // Keyboard focus order.
  QWidget* const order[] = {Text1.widget(), Text2.widget(),   Command1.widget(), Command3.widget(),
                            Command4.widget(), Text3.widget(), Text4.widget(),   Text5.widget(),
                            Check1.widget(),   VScroll1.widget(), HScroll1.widget(), Option1.widget(),
                            Option2.widget(),  Option3.widget()};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  Text1.widget()->setFocus();

  // Events, wired after the settings so that none fires during construction.
  Option1.Click = [this] { Option1_Click(); };
  Option2.Click = [this] { Option2_Click(); };
  Option3.Click = [this] { Option3_Click(); };
  Check1.Click = [this] { Check1_Click(); };
  Text3.Change = [this] { Text3_Change(); };
  Text4.Change = [this] { Text4_Change(); };
  Text1.Change = [this] { Text1_Change(); };
  Text1.EnterPress = [this] { Text1_EnterPress(); };
  Command1.Click = [this] { Command1_Click(); };
  Command3.Click = [this] { Command3_Click(); };
  Command4.Click = [this] { Command4_Click(); };
  Picture1.OLEDragOver = [this](DataObject& d, int32_t& e, int16_t b, int16_t s, float x, float y, int16_t st) {
    Picture1_OLEDragOver(d, e, b, s, x, y, st);
  };
  Picture1.OLEDragDrop = [this](DataObject& d, int32_t& e, int16_t b, int16_t s, float x, float y) {
    Picture1_OLEDragDrop(d, e, b, s, x, y);
  };
  Picture2.OLEDragOver = [this](DataObject& d, int32_t& e, int16_t b, int16_t s, float x, float y, int16_t st) {
    Picture2_OLEDragOver(d, e, b, s, x, y, st);
  };
  Picture2.OLEDragDrop = [this](DataObject& d, int32_t& e, int16_t b, int16_t s, float x, float y) {
    Picture2_OLEDragDrop(d, e, b, s, x, y);
  };
  Picture2.MouseDown = [this](int16_t b, int16_t s, float x, float y) { Picture2_MouseDown(b, s, x, y); };
  Picture2.MouseMove = [this](int16_t b, int16_t s, float x, float y) { Picture2_MouseMove(b, s, x, y); };
  Picture2.MouseUp = [this](int16_t b, int16_t s, float x, float y) { Picture2_MouseUp(b, s, x, y); };
  StatusBar1.PanelDblClick = [this](int panel) { StatusBar1_PanelDblClick(int16_t(panel)); };
  HScroll1.Change = [this] { HScroll1_Change(); };
  VScroll1.Change = [this] { VScroll1_Change(); };
  // The wheel over the picture scrolls the view as over the viewport around it.
  Picture1.MouseWheel = [this](int16_t s, int32_t ax, int32_t ay, int32_t px, int32_t py) {
    Picture1_MouseWheel(s, ax, ay, px, py);
  };
  Picture2.MouseWheel = Picture1.MouseWheel;

  // The preview's button at the right end of the status bar, and Ctrl+P; the
  // preview itself is made when it is first shown.
  previewButton_ = StatusBar1.AddToggleButton(QStringLiteral("プレビュー"), captionFont);
  QObject::connect(previewButton_, &QAbstractButton::toggled, this, [this](bool on) { ShowPreview(on); });
  auto* previewKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
  QObject::connect(previewKey, &QShortcut::activated, this, [this] { previewButton_->toggle(); });

  Form_Load();
  loaded_ = true;
}

Form1::~Form1() {
  delete preview_;  // it watches the controls, which go next
  preview_ = nullptr;
  // The handlers must not run while the controls are taken down.
  for (auto* t : {&Text1, &Text2, &Text3, &Text4, &Text5}) t->Change = t->EnterPress = nullptr;
  HScroll1.Change = VScroll1.Change = nullptr;
  StatusBar1.PanelDblClick = nullptr;
  Option1.Click = Option2.Click = Option3.Click = nullptr;
}

void Form1::Form_Load() {
  StartUpLayout();
  KeepAspect = 1;
  LastWidth = WidthValue{};  // the number 0
  LastHeight = 0;
  Dragging = 0;
}

void Form1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  StatusBar1.dock(width(), height());
  if (loaded_) Form_Resize();
}

QString Form1::WidthValue::Text() const { return isText ? text : QStringLiteral("0"); }

double Form1::WidthValue::Value() const { return isText ? numbers::Value(text) : 0.0; }

page::CharMode Form1::SelectedCharMode() const {
  if (Option1.Value()) return page::CharMode::Monochrome;
  if (Option2.Value()) return page::CharMode::Color;
  return page::CharMode::ColorAnyChar;
}

QString Form1::SelectionStatusText() const {
  using numbers::FloatText;
  return QStringLiteral("左上点 (") + FloatText(Shape1.Top()) + QStringLiteral(", ") + FloatText(Shape1.Left()) +
         QStringLiteral(")  ﾃﾞﾙﾀ ") + FloatText(Shape1.Width()) + QStringLiteral(" x ") + FloatText(Shape1.Height());
}

QString Form1::DragStatusText(float X, float Y) const {
  using numbers::FloatText;
  return QStringLiteral("始点 (") + FloatText(DragStartX) + QStringLiteral(", ") + numbers::IntegerText(DragStartY) +
         QStringLiteral(")  ﾃﾞﾙﾀ ") + FloatText(X - DragStartX) + QStringLiteral(" x ") +
         FloatText(Y - float(DragStartY));
}

void Form1::MsgBox(const QString& text) { MessageBox::Show(this, text); }
