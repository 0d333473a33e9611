// The main window as it opens: every control at its place with its settings,
// the window fields after Form_Load, the focus order, and the labels being inert.
#include "app/form/Form1.h"
#include "tests/watchdog.h"
#include "app/controls/MessageBox.h"

#include <QtTest>

#include <memory>

// Builds the main window afresh for every test function and checks it as it opens, then after
// showing, focusing and clicking. init() creates the form and cleanup() destroys it, so no test
// sees another's changes. Error messages go into a shared list instead of a box, and cleanup()
// fails a test that left one there. The table-driven tests hold control names as text and turn
// them into controls through control(); the label test compares whole-window states through
// snapshot().
class TestForm : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void windowItself();
  void startStateBeforeAndAfterShow_data();
  void startStateBeforeAndAfterShow();
  void windowFieldsAfterLoad();
  void controlPlaces_data();
  void controlPlaces();
  void viewportAfterStartUpLayout();
  void captions_data();
  void captions();
  void focusOrder();
  void clickingALabelChangesNothing_data();
  void clickingALabelChangesNothing();
  void optionButtonsSwitchTheCharField();

 private:
  FunctionWatch watch;  // each test function ends, or the program does
  // Everything a label click could disturb, in one comparable text.
  QString snapshot() const;
  Control* control(const QString& name);

  // Owned by the test and alive only from init() to cleanup(). Control pointers taken from it must
  // not be kept beyond one test function.
  std::unique_ptr<Form1> form;
  // Filled by the presenter that initTestCase() installs, in the order the messages come.
  QStringList messages;
};

void TestForm::initTestCase() {
  // Installed once for the whole run. The lambda writes to the member list, which init() empties,
  // so it need not be set again for each form.
  MessageBox::SetPresenter([this](QWidget*, const QString& text) { messages << text; });
}

void TestForm::init() {
  watch.Start();
  // Emptied before the form is built, so a message raised during construction is still in the list
  // when cleanup() looks at it.
  messages.clear();
  form = std::make_unique<Form1>();
}

void TestForm::cleanup() {
  watch.Stop();
  // The form goes before the check for two reasons: a message raised while it is destroyed still
  // counts, and a failing QVERIFY2 returns from the function at once, which would otherwise leave
  // the form alive.
  form.reset();
  QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'|')));  // nothing here reports an error
}

// Finds a control by its name in the data tables and returns null for an unknown one.
// controlPlaces() and captions() check for null first; focusOrder() and the label test use the
// result directly, so the names they use must be in this table.
Control* TestForm::control(const QString& name) {
  Form1& f = *form;
  // Holds addresses inside the current form, so it is built on every call. A static table would
  // point into a form that cleanup() has already destroyed.
  const std::pair<const char*, Control*> all[] = {
      {"Option3", &f.Option3}, {"Option2", &f.Option2}, {"Option1", &f.Option1}, {"Picture1", &f.Picture1},
      {"Check1", &f.Check1},   {"Text5", &f.Text5},     {"Text4", &f.Text4},     {"Text3", &f.Text3},
      {"ProgressBar1", &f.ProgressBar1}, {"Command4", &f.Command4}, {"Command3", &f.Command3},
      {"Command1", &f.Command1}, {"Text2", &f.Text2},   {"Text1", &f.Text1},     {"Label9", &f.Label9},
      {"Label8", &f.Label8},   {"Label7", &f.Label7},   {"Label6", &f.Label6},   {"Label5", &f.Label5},
      {"Label4", &f.Label4},   {"Label3", &f.Label3},   {"Label2", &f.Label2},   {"Label1", &f.Label1},
      {"StatusBar1", &f.StatusBar1}};
  for (const auto& [n, c] : all)
    if (name == QLatin1String(n)) return c;
  return nullptr;
}

// Two snapshots are equal only if every listed value is equal, so one comparison covers the
// options, the check box, the size and character fields, the buttons, the status text and the
// remembered sizes. A new field that a click could change has to be added here to be noticed.
QString TestForm::snapshot() const {
  const Form1& f = *form;
  // Each arg() call fills the lowest-numbered marker still left, so the calls below must stay in
  // the order of the numbers. Markers 11 to 13 stand together without a separator and give the
  // Enabled states of Command1, Command3 and Command4.
  return QStringLiteral("opt %1 %2 %3 chk %4 t5 %5/%6 t3 %7/%8 t4 %9/%10 cmd %11%12%13 status '%14' aspect %15 last %16/%17")
      .arg(f.Option1.Value())
      .arg(f.Option2.Value())
      .arg(f.Option3.Value())
      .arg(f.Check1.Value())
      .arg(f.Text5.Text())
      .arg(f.Text5.Enabled())
      .arg(f.Text3.Text())
      .arg(f.Text3.Enabled())
      .arg(f.Text4.Text())
      .arg(f.Text4.Enabled())
      .arg(f.Command1.Enabled())
      .arg(f.Command3.Enabled())
      .arg(f.Command4.Enabled())
      .arg(const_cast<Form1&>(f).StatusBar1.Panels(1).Text())
      .arg(f.KeepAspect)
      .arg(f.LastWidth.Text())
      .arg(f.LastHeight);
}

void TestForm::windowItself() {
  QCOMPARE(form->windowTitle(), QStringLiteral("KAMOJIRA"));
  QCOMPARE(form->size(), QSize(455, 359));
  QCOMPARE(form->ScaleWidth(), 455.0f);
  QCOMPARE(form->ScaleHeight(), 359.0f);
  const QIcon icon = form->windowIcon();
  QVERIFY(!icon.isNull());
  // Asks for the listed sizes as well as the pixmap below, because pixmap() can also shrink a
  // larger image to 32 x 32 and would then hide that the icon has no such size of its own.
  QVERIFY2(icon.availableSizes().contains(QSize(32, 32)), "the window's own 32 x 32 icon");
  const QImage image = icon.pixmap(QSize(32, 32)).toImage();
  QCOMPARE(image.size(), QSize(32, 32));
  QVERIFY2(!image.hasAlphaChannel(), "24-bit colour, no transparency");
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  QCOMPARE(form->size(), QSize(455, 359));  // showing does not resize it
  QCOMPARE(form->windowTitle(), QStringLiteral("KAMOJIRA"));
}

void TestForm::startStateBeforeAndAfterShow_data() {
  QTest::addColumn<bool>("shown");
  QTest::newRow("constructed") << false;
  QTest::newRow("shown") << true;
}

// Runs the same checks on a form that was only constructed and on one that is on screen, so the
// start state may not depend on being shown. Many values are read twice, from the control and from
// the Qt widget behind it, to catch the two drifting apart.
void TestForm::startStateBeforeAndAfterShow() {
  QFETCH(bool, shown);
  Form1& f = *form;
  if (shown) {
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
  }

  QCOMPARE(f.Text1.Text(), QString());
  QCOMPARE(f.Text2.Text(), QString());
  QCOMPARE(f.Text1.edit()->text(), QString());
  QCOMPARE(f.Text3.Text(), QStringLiteral("0"));
  QCOMPARE(f.Text4.Text(), QStringLiteral("0"));
  QCOMPARE(f.Text3.edit()->text(), QStringLiteral("0"));
  QCOMPARE(f.Text4.edit()->text(), QStringLiteral("0"));
  QVERIFY(!f.Text3.Enabled());
  QVERIFY(!f.Text4.Enabled());
  QVERIFY(!f.Text3.edit()->isEnabled());
  QVERIFY(!f.Text4.edit()->isEnabled());
  QCOMPARE(f.Text5.Text(), QStringLiteral("@"));
  QVERIFY(f.Text5.Enabled());
  QVERIFY(f.Text5.edit()->isEnabled());
  // The size fields and the custom text read from the right.
  for (TextBox* t : {&f.Text3, &f.Text4, &f.Text5}) QVERIFY(t->edit()->alignment() & Qt::AlignRight);

  QCOMPARE(f.Check1.Value(), int16_t(1));
  QVERIFY(f.Check1.box()->isChecked());
  QCOMPARE(f.Option3.Value(), OptionButton::True);
  QCOMPARE(f.Option2.Value(), int16_t(0));
  QCOMPARE(f.Option1.Value(), int16_t(0));
  QCOMPARE(f.SelectedCharMode(), page::CharMode::ColorAnyChar);

  QVERIFY(f.Command1.Enabled());
  QVERIFY(f.Command1.button()->isEnabled());
  QVERIFY(!f.Command3.Enabled());
  QVERIFY(!f.Command3.button()->isEnabled());
  QVERIFY(!f.Command4.Enabled());
  QVERIFY(!f.Command4.button()->isEnabled());

  QCOMPARE(f.StatusBar1.Panels(1).Text(), QString());

  // Hidden at start, in the layer and on screen.
  QVERIFY(!f.ProgressBar1.Visible());
  QVERIFY(!f.Shape1.Visible());
  QVERIFY(!f.HScroll1.Visible());
  QVERIFY(!f.VScroll1.Visible());
  QVERIFY(!f.Picture3.Visible());
  // The loop asks isHidden() and not !isVisible(): in the "constructed" row the window itself is
  // not shown, so no child is visible and !isVisible() would pass for any control. isHidden() is
  // true here only if the widget itself is hidden.
  for (Control* c : {static_cast<Control*>(&f.ProgressBar1), static_cast<Control*>(&f.HScroll1),
                     static_cast<Control*>(&f.VScroll1), static_cast<Control*>(&f.Picture3)})
    QVERIFY(c->widget()->isHidden());
  QVERIFY(f.Shape1.outlineRegion().isEmpty());

  // Nothing loaded.
  QVERIFY(!f.Picture2.HasPicture());
  QCOMPARE(f.Picture2.Left(), 0.0f);
  QCOMPARE(f.Picture2.Top(), 0.0f);
  QCOMPARE(f.Picture2.Width(), 0.0f);
  QCOMPARE(f.Picture2.Height(), 0.0f);

  // isVisible() needs the whole chain of parents to be shown, so this can be asked only in the
  // "shown" row.
  if (shown) {
    for (Control* c : {static_cast<Control*>(&f.Text1), static_cast<Control*>(&f.Command1),
                       static_cast<Control*>(&f.Picture1), static_cast<Control*>(&f.StatusBar1),
                       static_cast<Control*>(&f.Label7), static_cast<Control*>(&f.Option3)})
      QVERIFY(c->widget()->isVisible());
  }
}

void TestForm::windowFieldsAfterLoad() {
  const Form1& f = *form;
  QCOMPARE(f.KeepAspect, int16_t(1));
  // Text() gives "0" for the number as well as for the text, so only isText tells the two apart.
  QVERIFY(!f.LastWidth.isText);  // the number 0, not the text "0"
  QCOMPARE(f.LastWidth.Value(), 0.0);
  QCOMPARE(f.LastWidth.Text(), QStringLiteral("0"));
  QCOMPARE(f.LastHeight, int16_t(0));
  QCOMPARE(f.Dragging, int16_t(0));
  QCOMPARE(f.SyncingSize, int16_t(0));
  QCOMPARE(f.DragStartY, int16_t(0));
}

void TestForm::controlPlaces_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("place");  // pixels, relative to the window
  QTest::newRow("Option3") << "Option3" << QRect(240, 80, 17, 17);
  QTest::newRow("Option2") << "Option2" << QRect(176, 80, 17, 17);
  QTest::newRow("Option1") << "Option1" << QRect(112, 80, 17, 17);
  QTest::newRow("Check1") << "Check1" << QRect(224, 56, 17, 17);
  QTest::newRow("Text5") << "Text5" << QRect(352, 80, 33, 18);
  QTest::newRow("Text4") << "Text4" << QRect(168, 56, 41, 18);
  QTest::newRow("Text3") << "Text3" << QRect(112, 56, 41, 18);
  QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(72, 107, 369, 17);
  QTest::newRow("Command4") << "Command4" << QRect(8, 104, 57, 25);
  QTest::newRow("Command3") << "Command3" << QRect(408, 4, 41, 25);
  QTest::newRow("Command1") << "Command1" << QRect(360, 4, 41, 25);
  QTest::newRow("Text2") << "Text2" << QRect(112, 32, 241, 18);
  QTest::newRow("Text1") << "Text1" << QRect(112, 8, 241, 18);
  QTest::newRow("Label9") << "Label9" << QRect(264, 83, 89, 17);
  QTest::newRow("Label8") << "Label8" << QRect(200, 83, 33, 17);
  QTest::newRow("Label7") << "Label7" << QRect(136, 83, 33, 17);
  QTest::newRow("Label6") << "Label6" << QRect(248, 59, 65, 17);
  QTest::newRow("Label5") << "Label5" << QRect(10, 34, 99, 17);
  QTest::newRow("Label4") << "Label4" << QRect(8, 10, 105, 17);
  QTest::newRow("Label3") << "Label3" << QRect(8, 83, 97, 17);
  QTest::newRow("Label2") << "Label2" << QRect(8, 59, 65, 17);
  QTest::newRow("Label1") << "Label1" << QRect(152, 56, 17, 17);
  // The bar fills the bottom 17 pixels of the 359 pixel window: 359 - 17 = 342. Here the row name
  // differs from the control name, and it is the column that control() looks up.
  QTest::newRow("StatusBar1 along the bottom") << "StatusBar1" << QRect(0, 342, 455, 17);
}

void TestForm::controlPlaces() {
  QFETCH(QString, name);
  QFETCH(QRect, place);
  Control* c = control(name);
  QVERIFY(c);
  QCOMPARE(QRectF(c->Left(), c->Top(), c->Width(), c->Height()), QRectF(place));
  // Widget geometry is relative to the parent, so the places in the table mean window pixels only
  // while the form is the direct parent.
  QCOMPARE(c->widget()->parentWidget(), form.get());
  QCOMPARE(c->widget()->geometry(), place);
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  // Asked again after showing, since a layout pass on show could move a control that was right
  // before.
  QCOMPARE(c->widget()->geometry(), place);
}

void TestForm::viewportAfterStartUpLayout() {
  Form1& f = *form;
  // Full width, down to the status bar: 359 - 136 - 17.
  QCOMPARE(f.Picture1.Left(), 0.0f);
  // The top edge at 136 plus the height of 206 gives 342, the row where the status bar starts, so
  // the two meet without gap or overlap.
  QCOMPARE(f.Picture1.Top(), 136.0f);
  QCOMPARE(f.Picture1.Width(), 455.0f);
  QCOMPARE(f.Picture1.Height(), 206.0f);
  QCOMPARE(f.Picture1.widget()->geometry(), QRect(0, 136, 455, 206));
  // The picture box and the bars live inside the viewport's inner area.
  QCOMPARE(f.Picture2.widget()->parentWidget(), f.Picture1.surface());
  QCOMPARE(f.HScroll1.widget()->parentWidget(), f.Picture1.surface());
  QCOMPARE(f.VScroll1.widget()->parentWidget(), f.Picture1.surface());
  QCOMPARE(f.Picture3.widget()->parentWidget(), f.Picture1.surface());
  QCOMPARE(f.HScroll1.SmallChange(), int16_t(4));
  QCOMPARE(f.VScroll1.SmallChange(), int16_t(4));
  QCOMPARE(f.HScroll1.Height(), 17.0f);
  QCOMPARE(f.VScroll1.Width(), 17.0f);
  QCOMPARE(f.HScroll1.Min(), int16_t(0));
  QCOMPARE(f.VScroll1.Min(), int16_t(0));
  QVERIFY(f.Picture2.AutoSize());

  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  QCOMPARE(f.Picture1.widget()->geometry(), QRect(0, 136, 455, 206));
}

void TestForm::captions_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("caption");
  QTest::newRow("Command4") << "Command4" << QStringLiteral("変換");
  QTest::newRow("Command3") << "Command3" << QStringLiteral("読込");
  QTest::newRow("Command1") << "Command1" << QStringLiteral("開く");
  QTest::newRow("Label7") << "Label7" << QStringLiteral("白黒");
  QTest::newRow("Label8") << "Label8" << QStringLiteral("カラー");
  QTest::newRow("Label9") << "Label9" << QStringLiteral("カラー任意文字");
  QTest::newRow("Label6") << "Label6" << QStringLiteral("縦横比固定");
  QTest::newRow("Label5") << "Label5" << QStringLiteral("出力HTMLファイル");
  QTest::newRow("Label4") << "Label4" << QStringLiteral("入力画像ファイル");
  QTest::newRow("Label3") << "Label3" << QStringLiteral("出力キャラクタ");
  QTest::newRow("Label2") << "Label2" << QStringLiteral("出力サイズ");
  QTest::newRow("Label1") << "Label1" << QStringLiteral("x");
}

void TestForm::captions() {
  QFETCH(QString, name);
  QFETCH(QString, caption);
  Control* c = control(name);
  QVERIFY(c);
  // The widget's type picks the branch: labels are also checked for fit, anything else must be a
  // push button. Label7, for example, has 33 pixels for its two characters, less any margin the
  // label keeps.
  if (auto* label = qobject_cast<QLabel*>(c->widget())) {
    QCOMPARE(label->text(), caption);
    // As plain text a caption is shown as written; Qt's automatic format could take some strings
    // for markup.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Whole in the width its label has, in the face it is drawn in.
    QVERIFY2(label->fontMetrics().horizontalAdvance(caption) <= label->contentsRect().width(),
             qPrintable(QStringLiteral("%1 wide in %2").arg(label->fontMetrics().horizontalAdvance(caption)).arg(label->contentsRect().width())));
  } else {
    auto* button = qobject_cast<QPushButton*>(c->widget());
    QVERIFY(button);
    QCOMPARE(button->text(), caption);
  }
  if (name == QLatin1String("Label1")) QVERIFY(form->Label1.label()->alignment() & Qt::AlignHCenter);
}

// Tab walks the controls in their TabIndex order; disabled and hidden ones,
// labels, the status bar and the progress bar are passed over.
void TestForm::focusOrder() {
  Form1& f = *form;
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  f.activateWindow();
  // Qt reports no focus widget for a window that is not active, so the walk can start only after
  // this wait. The focus itself may arrive a little later, hence the retrying compare below.
  QVERIFY(QTest::qWaitForWindowActive(&f));
  // The window opens with the focus in the first place of the order.
  QTRY_COMPARE(QApplication::focusWidget(), f.Text1.widget());

  // Tabs until the focus is back on Text1; the three option buttons are one
  // stop of the walk (Qt gives the group a single tab stop).
  auto walk = [&] {
    QStringList out;
    // The longest order expected has eleven stops, so 40 leaves ample room while still ending a
    // walk that never returns. Such a walk fails the compare with its stops listed and a closing
    // note.
    for (int i = 0; i < 40; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* w = QApplication::focusWidget();
      // Returning here leaves the focus on Text1, which is where the second walk has to begin.
      if (w == f.Text1.widget()) return out;
      QString n = QStringLiteral("?");
      for (const char* c : {"Check1", "Text5", "Text4", "Text3", "Command4", "Command3", "Command1", "Text2"})
        if (control(QLatin1String(c))->widget() == w) n = QLatin1String(c);
      for (OptionButton* o : {&f.Option1, &f.Option2, &f.Option3})
        if (o->widget() == w) n = QStringLiteral("option group");
      if (w == f.HScroll1.widget()) n = QStringLiteral("HScroll1");
      if (w == f.VScroll1.widget()) n = QStringLiteral("VScroll1");
      // A stop that is none of the known controls is listed with its class name, so a failed
      // compare shows which widget slipped into the order.
      if (n == u'?' && w) n = QStringLiteral("? ") + w->metaObject()->className();
      out << n;
    }
    out << QStringLiteral("never back at Text1");
    return out;
  };

  // At start Load, Convert and the size fields are disabled, the bars hidden.
  QCOMPARE(walk(), (QStringList{"Text2", "Command1", "Text5", "Check1", "option group"}));

  // With everything enabled and both bars shown, the full order.
  for (Control* c : {static_cast<Control*>(&f.Command3), static_cast<Control*>(&f.Command4),
                     static_cast<Control*>(&f.Text3), static_cast<Control*>(&f.Text4)})
    c->setEnabled(true);
  // At 2000 x 2000 the picture exceeds the 455 x 206 viewport both ways, so the layout has to show
  // both bars. Hidden bars would be skipped by Tab, which is why their visibility is checked
  // before the walk.
  f.Picture2.setPicture(QImage(2000, 2000, QImage::Format_RGB32));
  f.LayoutScrollBars();
  QVERIFY(f.HScroll1.Visible() && f.VScroll1.Visible());
  QCOMPARE(walk(), (QStringList{"Text2", "Command1", "Command3", "Command4", "Text3", "Text4", "Text5", "Check1",
                                "VScroll1", "HScroll1", "option group"}));
}

void TestForm::clickingALabelChangesNothing_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("白黒") << "Label7";
  QTest::newRow("カラー") << "Label8";
  QTest::newRow("カラー任意文字") << "Label9";
  QTest::newRow("縦横比固定") << "Label6";
  QTest::newRow("出力サイズ") << "Label2";
}

void TestForm::clickingALabelChangesNothing() {
  QFETCH(QString, name);
  Form1& f = *form;
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  // Option2 selected first, so that a label acting on any of the three would show.
  f.Option2.button()->click();
  // Taken after Option2 is selected, so the effects of that click belong to the state that must
  // stay the same.
  const QString before = snapshot();
  QWidget* label = control(name)->widget();
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 8));
  // Qt delivers the second press of a double click as an event of its own, which a widget can
  // handle apart from a single click, so both are tried.
  QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(5, 8));
  QCOMPARE(snapshot(), before);
}

// Going to Option1 and back to Option3 shows that the character field is only disabled, not
// cleared: the "@" is there in both states.
void TestForm::optionButtonsSwitchTheCharField() {
  Form1& f = *form;
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));

  // The point (8, 8) is the middle of the 17 x 17 button.
  QTest::mouseClick(f.Option1.button(), Qt::LeftButton, {}, QPoint(8, 8));
  QCOMPARE(f.Option1.Value(), OptionButton::True);
  QCOMPARE(f.Option2.Value(), int16_t(0));
  QCOMPARE(f.Option3.Value(), int16_t(0));
  QCOMPARE(f.SelectedCharMode(), page::CharMode::Monochrome);
  QVERIFY(!f.Text5.Enabled());
  QVERIFY(!f.Text5.edit()->isEnabled());
  QCOMPARE(f.Text5.Text(), QStringLiteral("@"));

  QTest::mouseClick(f.Option3.button(), Qt::LeftButton, {}, QPoint(8, 8));
  QCOMPARE(f.Option3.Value(), OptionButton::True);
  QCOMPARE(f.Option1.Value(), int16_t(0));
  QVERIFY(f.Text5.Enabled());
  QCOMPARE(f.Text5.Text(), QStringLiteral("@"));
}

// Runs the private slots in the order the class declares them, with init() and cleanup() around
// each data row as well, so every row gets its own form.
QTEST_MAIN(TestForm)
#include "test_form.moc"
