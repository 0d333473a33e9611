// The output size fields with their aspect lock, the enabling of Convert, and
// the character mode, driven the way the user drives them: typing into the
// fields, clicking the check box and the option buttons.
#include "app/form/Form1.h"
#include "tests/watchdog.h"
#include "app/controls/MessageBox.h"

#include <QtTest>

#include <memory>

namespace {

// How a text reaches a size field.
enum class Entry {
  Typed,   // the field's text selected, then typed key by key
  Pasted,  // the field's text replaced in one user edit
  Code,    // assigned from code, as the loader does
};

}  // namespace

Q_DECLARE_METATYPE(Entry)

class TestSettings : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void workedExamples_data();
  void workedExamples();
  void refusedTextsPutBackLastAccepted_data();
  void refusedTextsPutBackLastAccepted();
  void refusedHeightDerivesWidthAgain();
  void keystrokes_data();
  void keystrokes();
  void firstEditAfterStart_data();
  void firstEditAfterStart();
  void emptyingTheWidth();
  void emptyingTheHeight();
  void lockOffStoresButLeavesConvert();
  void lockOffKeepsConvertEnabled();
  void zeroSizeSelectionTakesAnyText_data();
  void zeroSizeSelectionTakesAnyText();
  void derivedWidthInExponentFormIsRefused_data();
  void derivedWidthInExponentFormIsRefused();
  void heightBeyondSixteenBits_data();
  void heightBeyondSixteenBits();
  void typedHeightBeyondSixteenBits();
  void derivedHeightBeyondSixteenBits_data();
  void derivedHeightBeyondSixteenBits();
  void exponentFormWidth_data();
  void exponentFormWidth();
  void modeButtonsSwitchTheCharField();

 private:
  FunctionWatch watch;  // each test function ends, or the program does
  void select(float width, float height);
  void enter(TextBox& field, const QString& text, Entry how);
  // The state the size fields leave behind, for comparing before and after.
  QString sizeState() const;

  std::unique_ptr<Form1> form;
  QStringList messages;
};

void TestSettings::initTestCase() {
  MessageBox::SetPresenter([this](QWidget*, const QString& text) { messages << text; });
}

// A 320 x 240 picture with the whole of it selected, the size fields enabled,
// as after a load, but with the fields still at their start texts.
void TestSettings::init() {
  watch.Start();
  messages.clear();
  form = std::make_unique<Form1>();
  QImage picture(320, 240, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  form->Picture2.setPicture(picture);
  form->LayoutScrollBars();
  select(320, 240);
  form->Text3.setEnabled(true);
  form->Text4.setEnabled(true);
}

void TestSettings::cleanup() {
  watch.Stop();
  if (form) QCOMPARE(form->SyncingSize, int16_t(0));  // never left set after an edit
  form.reset();
  QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'|')));  // refusals are silent
}

void TestSettings::select(float width, float height) {
  form->Shape1.setLeft(0);
  form->Shape1.setTop(0);
  form->Shape1.setWidth(width);
  form->Shape1.setHeight(height);
}

void TestSettings::enter(TextBox& field, const QString& text, Entry how) {
  switch (how) {
    case Entry::Typed:
      field.edit()->selectAll();
      if (text.isEmpty()) QTest::keyClick(field.edit(), Qt::Key_Delete);
      else QTest::keyClicks(field.edit(), text);
      break;
    case Entry::Pasted:
      field.edit()->selectAll();
      field.edit()->insert(text);
      break;
    case Entry::Code:
      field.setText(text);
      break;
  }
  QCOMPARE(field.edit()->text(), field.Text());  // the widget always shows the field's text
}

QString TestSettings::sizeState() const {
  const Form1& f = *form;
  return QStringLiteral("w '%1' h '%2' last %3%4/%5 convert %6 aspect %7")
      .arg(f.Text3.Text(), f.Text4.Text())
      .arg(f.LastWidth.isText ? QStringLiteral("text ") : QStringLiteral("number "))
      .arg(f.LastWidth.Text())
      .arg(f.LastHeight)
      .arg(f.Command4.Enabled())
      .arg(f.KeepAspect);
}

// ---- Deriving one size from the other -------------------------------------------

void TestSettings::workedExamples_data() {
  QTest::addColumn<Entry>("how");
  QTest::addColumn<QSizeF>("selection");
  QTest::addColumn<bool>("editWidth");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::addColumn<bool>("convert");
  const std::pair<Entry, const char*> ways[] = {{Entry::Typed, "typed"}, {Entry::Code, "by code"}};
  for (const auto& entry : ways) {
    // Named copies rather than a structured binding: C++17 lets no lambda
    // capture a binding (GCC allows it anyway, Clang does not).
    const Entry how = entry.first;
    const char* const way = entry.second;
    auto row = [&](const char* name) { return &QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, way))); };
    *row("320x240 width 50") << how << QSizeF(320, 240) << true << "50" << "50" << "18" << true;
    *row("320x240 height 18") << how << QSizeF(320, 240) << false << "18" << "48" << "18" << true;
    // 7/10 as a float is just under 0.7: 6.99999988... rounds down to 6.
    *row("10x7 width 20") << how << QSizeF(10, 7) << true << "20" << "20" << "6" << true;
    *row("width too small for one row") << how << QSizeF(320, 240) << true << "2" << "2" << "0" << false;
    *row("tall selection") << how << QSizeF(240, 320) << true << "50" << "50" << "33" << true;
    *row("height 1 gives a width of 2") << how << QSizeF(320, 240) << false << "1" << "2" << "1" << true;
    *row("largest height") << how << QSizeF(3, 1) << false << "32767" << "196602" << "32767" << true;
    *row("fractional selection") << how << QSizeF(100.5, 33.25) << false << "40" << "241" << "40" << true;
  }
}

void TestSettings::workedExamples() {
  QFETCH(Entry, how);
  QFETCH(QSizeF, selection);
  QFETCH(bool, editWidth);
  QFETCH(QString, text);
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(bool, convert);
  Form1& f = *form;
  select(float(selection.width()), float(selection.height()));
  if (how == Entry::Code) {
    // The handlers run on assignment also while the fields are disabled.
    f.Text3.setEnabled(false);
    f.Text4.setEnabled(false);
  }
  enter(editWidth ? f.Text3 : f.Text4, text, how);

  QCOMPARE(f.Text3.Text(), width);
  QCOMPARE(f.Text4.Text(), height);
  QCOMPARE(f.Text3.edit()->text(), width);
  QCOMPARE(f.Text4.edit()->text(), height);
  QVERIFY(f.LastWidth.isText);
  QCOMPARE(f.LastWidth.Text(), width);
  QCOMPARE(f.LastHeight, int16_t(height.toInt()));
  QCOMPARE(f.Command4.Enabled(), convert);
  QCOMPARE(f.Command4.button()->isEnabled(), convert);
}

// ---- Refusals -------------------------------------------------------------------

void TestSettings::refusedTextsPutBackLastAccepted_data() {
  QTest::addColumn<bool>("editWidth");
  QTest::addColumn<QString>("text");
  const char* refused[] = {"+5", "-5", " 5", "5 ", "5.0", "5.", ".5", "1e2", "1E+02", "1,000", "abc", "-", "05",
                           "00", "-0", "0x5", "5e", "1000000000000000", "\uFF11\uFF12" /* full-width 12 */, "5\t"};
  for (bool width : {true, false})
    for (const char* t : refused)
      QTest::newRow(qPrintable(QStringLiteral("%1 \"%2\"").arg(width ? "width" : "height", QString::fromUtf8(t))))
          << width << QString::fromUtf8(t);
  QTest::newRow("width of 400 digits") << true << QString(400, u'9');
  QTest::newRow("height of 400 digits") << false << QString(400, u'9');
}

// Whole texts replacing the field's, each refused: the field shows the last
// accepted text again. The restored text is accepted once more, which derives
// the other size again; starting from a size derived from the edited field
// that gives the same, so nothing moves.
void TestSettings::refusedTextsPutBackLastAccepted() {
  QFETCH(bool, editWidth);
  QFETCH(QString, text);
  Form1& f = *form;
  TextBox& field = editWidth ? f.Text3 : f.Text4;
  enter(field, editWidth ? QStringLiteral("50") : QStringLiteral("18"), Entry::Code);
  const QString width = f.Text3.Text(), height = f.Text4.Text();
  QCOMPARE(width, editWidth ? QStringLiteral("50") : QStringLiteral("48"));
  QCOMPARE(height, QStringLiteral("18"));
  const QString before = sizeState();

  for (Entry how : {Entry::Pasted, Entry::Code}) {
    enter(field, text, how);
    QCOMPARE(sizeState(), before);
    QCOMPARE(f.Text3.edit()->text(), width);
    QCOMPARE(f.Text4.edit()->text(), height);
  }
}

// A refused height puts back the last height, and that run derives the width
// from it: a width typed before is replaced by the derived one.
void TestSettings::refusedHeightDerivesWidthAgain() {
  Form1& f = *form;
  enter(f.Text3, QStringLiteral("50"), Entry::Typed);
  QCOMPARE(f.Text4.Text(), QStringLiteral("18"));
  enter(f.Text4, QStringLiteral("x"), Entry::Pasted);
  QCOMPARE(f.Text4.Text(), QStringLiteral("18"));
  QCOMPARE(f.Text3.Text(), QStringLiteral("48"));
  QCOMPARE(f.LastWidth.Text(), QStringLiteral("48"));
  QVERIFY(f.Command4.Enabled());

  // The same for the width: a refusal derives the height from the restored width.
  select(320, 120);
  enter(f.Text3, QStringLiteral("x"), Entry::Pasted);
  QCOMPARE(f.Text3.Text(), QStringLiteral("48"));
  QCOMPARE(f.Text4.Text(), QStringLiteral("9"));
}

void TestSettings::keystrokes_data() {
  QTest::addColumn<bool>("editWidth");
  QTest::addColumn<QString>("start");  // assigned by code first, with the lock on
  QTest::addColumn<int>("cursor");     // -1 for the end
  QTest::addColumn<QString>("keys");   // "\b" is Backspace
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::newRow("5 after the 0") << true << "0" << -1 << "5" << "0" << "0";
  QTest::newRow("5 before the 0") << true << "0" << 0 << "5" << "50" << "18";
  QTest::newRow("minus before the width") << true << "50" << 0 << "-" << "50" << "18";
  QTest::newRow("minus after the width") << true << "50" << -1 << "-" << "50" << "18";
  QTest::newRow("letter") << true << "50" << 1 << "x" << "50" << "18";
  QTest::newRow("decimal point") << true << "50" << -1 << "." << "50" << "18";
  QTest::newRow("blank") << true << "50" << -1 << " " << "50" << "18";
  QTest::newRow("separator") << true << "5000" << 1 << "," << "5000" << "1875";
  QTest::newRow("digits one by one") << true << "0" << 0 << "12" << "120" << "45";
  QTest::newRow("backspace") << true << "50" << -1 << "\b" << "5" << "1";
  QTest::newRow("backspace to a leading zero") << true << "105" << 1 << "\b" << "105" << "39";
  QTest::newRow("height: 5 after the 0") << false << "0" << -1 << "5" << "0" << "0";
  QTest::newRow("height: 5 before the 0") << false << "0" << 0 << "5" << "133" << "50";
  QTest::newRow("height: minus") << false << "18" << 0 << "-" << "48" << "18";
  QTest::newRow("height: decimal point") << false << "18" << -1 << "." << "48" << "18";
}

void TestSettings::keystrokes() {
  QFETCH(bool, editWidth);
  QFETCH(QString, start);
  QFETCH(int, cursor);
  QFETCH(QString, keys);
  QFETCH(QString, width);
  QFETCH(QString, height);
  Form1& f = *form;
  TextBox& field = editWidth ? f.Text3 : f.Text4;
  enter(field, start, Entry::Code);
  field.edit()->setFocus();
  field.edit()->setCursorPosition(cursor < 0 ? int(start.size()) : cursor);
  for (QChar k : keys) {
    if (k == u'\b') QTest::keyClick(field.edit(), Qt::Key_Backspace);
    else QTest::keyClicks(field.edit(), QString(k));
  }
  QCOMPARE(f.Text3.Text(), width);
  QCOMPARE(f.Text4.Text(), height);
  QCOMPARE(f.Text3.edit()->text(), width);
  QCOMPARE(f.Text4.edit()->text(), height);
  QCOMPARE(f.LastWidth.Text(), width);
  QCOMPARE(f.LastHeight, int16_t(height.toInt()));
  QCOMPARE(f.Command4.Enabled(), width.toInt() > 0 && height.toInt() > 0);
}

// Right after start the previous width is the number 0 and the previous height 0.
void TestSettings::firstEditAfterStart_data() {
  QTest::addColumn<bool>("editWidth");
  QTest::newRow("width") << true;
  QTest::newRow("height") << false;
}

void TestSettings::firstEditAfterStart() {
  QFETCH(bool, editWidth);
  Form1& f = *form;
  QVERIFY(!f.LastWidth.isText);
  TextBox& field = editWidth ? f.Text3 : f.Text4;
  enter(field, QStringLiteral("x"), Entry::Typed);
  QCOMPARE(f.Text3.Text(), QStringLiteral("0"));
  QCOMPARE(f.Text4.Text(), QStringLiteral("0"));
  QCOMPARE(f.LastWidth.Value(), 0.0);
  QCOMPARE(f.LastHeight, int16_t(0));
  QVERIFY(!f.Command4.Enabled());
}

// ---- Emptying a field -----------------------------------------------------------

void TestSettings::emptyingTheWidth() {
  Form1& f = *form;
  enter(f.Text3, QStringLiteral("50"), Entry::Typed);
  QVERIFY(f.Command4.Enabled());

  enter(f.Text3, QString(), Entry::Typed);
  QCOMPARE(f.Text3.Text(), QString());  // stays empty
  QCOMPARE(f.Text3.edit()->text(), QString());
  QVERIFY(!f.LastWidth.isText);  // the number 0
  QCOMPARE(f.Text4.Text(), QStringLiteral("0"));
  QCOMPARE(f.LastHeight, int16_t(0));
  QVERIFY(!f.Command4.Enabled());

  // A refused edit now shows the number 0's text.
  enter(f.Text3, QStringLiteral("-"), Entry::Typed);
  QCOMPARE(f.Text3.Text(), QStringLiteral("0"));
  QCOMPARE(f.Text3.edit()->text(), QStringLiteral("0"));
  QCOMPARE(f.LastWidth.Value(), 0.0);
  QCOMPARE(f.Text4.Text(), QStringLiteral("0"));
  QVERIFY(!f.Command4.Enabled());
}

void TestSettings::emptyingTheHeight() {
  Form1& f = *form;
  enter(f.Text3, QStringLiteral("50"), Entry::Typed);
  enter(f.Text4, QString(), Entry::Typed);
  QCOMPARE(f.Text4.Text(), QString());
  QCOMPARE(f.LastHeight, int16_t(0));
  QCOMPARE(f.Text3.Text(), QStringLiteral("0"));  // derived from a height of 0
  QCOMPARE(f.LastWidth.Text(), QStringLiteral("0"));
  QVERIFY(!f.Command4.Enabled());

  enter(f.Text4, QStringLiteral("a"), Entry::Typed);
  QCOMPARE(f.Text4.Text(), QStringLiteral("0"));
  QCOMPARE(f.LastHeight, int16_t(0));
}

// ---- The aspect lock ------------------------------------------------------------

void TestSettings::lockOffStoresButLeavesConvert() {
  Form1& f = *form;
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(f.windowHandle()));
  QVERIFY(!f.Command4.Enabled());

  QTest::mouseClick(f.Check1.box(), Qt::LeftButton, {}, QPoint(8, 8));
  QCOMPARE(f.Check1.Value(), int16_t(0));
  QCOMPARE(f.KeepAspect, int16_t(0));

  enter(f.Text3, QStringLiteral("50"), Entry::Typed);
  QCOMPARE(f.LastWidth.Text(), QStringLiteral("50"));
  QCOMPARE(f.Text4.Text(), QStringLiteral("0"));  // nothing derived
  enter(f.Text4, QStringLiteral("30"), Entry::Typed);
  QCOMPARE(f.LastHeight, int16_t(30));
  QCOMPARE(f.Text3.Text(), QStringLiteral("50"));
  QVERIFY(!f.Command4.Enabled());  // both positive, but the rule is not applied

  // Refusals still work with the lock off.
  enter(f.Text3, QStringLiteral("5.5"), Entry::Pasted);
  QCOMPARE(f.Text3.Text(), QStringLiteral("50"));
  enter(f.Text4, QStringLiteral("-1"), Entry::Pasted);
  QCOMPARE(f.Text4.Text(), QStringLiteral("30"));

  // Ticking the box again derives the height from the width and applies the rule.
  QTest::mouseClick(f.Check1.box(), Qt::LeftButton, {}, QPoint(8, 8));
  QCOMPARE(f.Check1.Value(), int16_t(1));
  QCOMPARE(f.KeepAspect, int16_t(1));
  QCOMPARE(f.Text3.Text(), QStringLiteral("50"));
  QCOMPARE(f.Text4.Text(), QStringLiteral("18"));
  QCOMPARE(f.LastHeight, int16_t(18));
  QVERIFY(f.Command4.Enabled());
}

void TestSettings::lockOffKeepsConvertEnabled() {
  Form1& f = *form;
  enter(f.Text3, QStringLiteral("50"), Entry::Typed);
  QVERIFY(f.Command4.Enabled());
  f.Check1.box()->click();
  QCOMPARE(f.KeepAspect, int16_t(0));
  QVERIFY(f.Command4.Enabled());  // unticking changes nothing but the lock

  enter(f.Text3, QString(), Entry::Typed);
  QVERIFY(!f.LastWidth.isText);
  QCOMPARE(f.Text4.Text(), QStringLiteral("18"));
  QVERIFY(f.Command4.Enabled());  // stays as it was though the width is now 0
  enter(f.Text4, QStringLiteral("0"), Entry::Typed);
  QCOMPARE(f.LastHeight, int16_t(0));
  QVERIFY(f.Command4.Enabled());

  f.Check1.box()->click();  // the rule again: the empty width derives a height of 0
  QCOMPARE(f.Text4.Text(), QStringLiteral("0"));
  QCOMPARE(f.Text3.Text(), QString());
  QVERIFY(!f.Command4.Enabled());
}

// ---- A selection of no size -----------------------------------------------------

void TestSettings::zeroSizeSelectionTakesAnyText_data() {
  QTest::addColumn<QSizeF>("selection");
  QTest::newRow("no width") << QSizeF(0, 240);
  QTest::newRow("no height") << QSizeF(320, 0);
  QTest::newRow("neither") << QSizeF(0, 0);
}

void TestSettings::zeroSizeSelectionTakesAnyText() {
  QFETCH(QSizeF, selection);
  Form1& f = *form;
  enter(f.Text3, QStringLiteral("50"), Entry::Typed);
  select(float(selection.width()), float(selection.height()));
  const auto stored = [&] {
    return QStringLiteral("%1/%2/%3/%4").arg(f.LastWidth.Text()).arg(f.LastHeight).arg(f.Command4.Enabled()).arg(f.KeepAspect);
  };
  const QString before = stored();

  enter(f.Text3, QStringLiteral("-1.5x"), Entry::Typed);
  QCOMPARE(f.Text3.Text(), QStringLiteral("-1.5x"));
  QCOMPARE(f.Text4.Text(), QStringLiteral("18"));
  enter(f.Text4, QStringLiteral("99999"), Entry::Pasted);
  QCOMPARE(f.Text4.Text(), QStringLiteral("99999"));
  QCOMPARE(f.Text3.Text(), QStringLiteral("-1.5x"));
  enter(f.Text3, QString(), Entry::Code);
  QCOMPARE(f.Text3.Text(), QString());
  QCOMPARE(f.Text4.Text(), QStringLiteral("99999"));
  QCOMPARE(stored(), before);

  // Ticking the box runs the width handler, which again does nothing.
  f.Check1.box()->click();
  f.Check1.box()->click();
  QCOMPARE(f.Text4.Text(), QStringLiteral("99999"));
  QCOMPARE(stored(), before);
}

// ---- Numbers at the edges -------------------------------------------------------

// A height whose derived width is 10,000,000 or more: the width comes out in
// exponent form, which the width field refuses.
void TestSettings::derivedWidthInExponentFormIsRefused_data() {
  QTest::addColumn<QSizeF>("selection");
  QTest::addColumn<QString>("width");  // after typing a height of 1
  QTest::newRow("just below") << QSizeF(9999999, 2) << "9999999";
  QTest::newRow("exactly 10,000,000") << QSizeF(5000000, 1) << "50";
  QTest::newRow("20,000,000") << QSizeF(1e7, 1) << "50";
}

void TestSettings::derivedWidthInExponentFormIsRefused() {
  QFETCH(QSizeF, selection);
  QFETCH(QString, width);
  Form1& f = *form;
  select(float(selection.width()), float(selection.height()));
  enter(f.Text3, QStringLiteral("50"), Entry::Code);
  QCOMPARE(f.Text4.Text(), QStringLiteral("0"));  // far too wide for a row
  QVERIFY(!f.Command4.Enabled());

  enter(f.Text4, QStringLiteral("1"), Entry::Typed);
  QCOMPARE(f.Text4.Text(), QStringLiteral("1"));  // the height keeps the new value
  QCOMPARE(f.LastHeight, int16_t(1));
  QCOMPARE(f.Text3.Text(), width);
  QCOMPARE(f.Text3.edit()->text(), width);
  QCOMPARE(f.LastWidth.Text(), width);
  QVERIFY(f.Command4.Enabled());
}

void TestSettings::heightBeyondSixteenBits_data() {
  QTest::addColumn<QString>("height");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("width");
  QTest::newRow("32767") << "32767" << "32767" << "87378";
  // A refused height is put back, and the width derived from it again.
  QTest::newRow("32768") << "32768" << "18" << "48";
  QTest::newRow("40000") << "40000" << "18" << "48";
  QTest::newRow("65536") << "65536" << "18" << "48";
  QTest::newRow("1E+15") << "1E+15" << "18" << "48";
}

// The height is a 16-bit field: what it cannot hold is refused like a bad text.
void TestSettings::heightBeyondSixteenBits() {
  QFETCH(QString, height);
  QFETCH(QString, shown);
  QFETCH(QString, width);
  Form1& f = *form;
  enter(f.Text3, QStringLiteral("50"), Entry::Code);
  enter(f.Text4, height, Entry::Pasted);
  QCOMPARE(f.Text4.Text(), shown);
  QCOMPARE(f.Text4.edit()->text(), shown);
  QCOMPARE(f.LastHeight, int16_t(shown.toInt()));
  QCOMPARE(f.Text3.Text(), width);
  QCOMPARE(f.LastWidth.Text(), width);
  QVERIFY(f.Command4.Enabled());
}

void TestSettings::typedHeightBeyondSixteenBits() {
  Form1& f = *form;
  enter(f.Text4, QStringLiteral("40000"), Entry::Typed);
  // "4000" was the last height accepted on the way.
  QCOMPARE(f.Text4.Text(), QStringLiteral("4000"));
  QCOMPARE(f.LastHeight, int16_t(4000));
  QCOMPARE(f.Text3.Text(), QStringLiteral("10666"));
  QVERIFY(f.Command4.Enabled());
}

// A width whose derived height does not fit 16 bits: the height field refuses
// the derived text and shows the previous height again; the width stays.
void TestSettings::derivedHeightBeyondSixteenBits_data() {
  QTest::addColumn<QSizeF>("selection");
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");  // "" for the height before the edit
  QTest::newRow("largest that fits") << QSizeF(1, 1) << "65534" << "32767";
  QTest::newRow("rounded down into range") << QSizeF(1, 1) << "65535" << "32767";
  QTest::newRow("one over") << QSizeF(1, 1) << "65536" << "";
  QTest::newRow("tall selection") << QSizeF(1, 100) << "1000" << "";
  QTest::newRow("far over") << QSizeF(1, 100) << "999999999999999" << "";
}

void TestSettings::derivedHeightBeyondSixteenBits() {
  QFETCH(QSizeF, selection);
  QFETCH(QString, width);
  QFETCH(QString, height);
  Form1& f = *form;
  select(float(selection.width()), float(selection.height()));
  enter(f.Text3, QStringLiteral("50"), Entry::Code);
  const QString previous = f.Text4.Text();
  QCOMPARE(previous, QString::number(int(selection.height() / selection.width() * 50 / 2)));
  if (height.isEmpty()) height = previous;

  enter(f.Text3, width, Entry::Pasted);
  QCOMPARE(f.Text3.Text(), width);
  QCOMPARE(f.LastWidth.Text(), width);
  QCOMPARE(f.Text4.Text(), height);
  QCOMPARE(f.Text4.edit()->text(), height);
  QCOMPARE(f.LastHeight, int16_t(height.toInt()));
  QVERIFY(f.Command4.Enabled());
}

// "1E+15" is how the double text writes 10^15, so the width field takes it;
// the height it derives does not fit and the height stays as it was.
void TestSettings::exponentFormWidth_data() {
  QTest::addColumn<Entry>("how");
  QTest::addColumn<QString>("width");
  QTest::newRow("1E+15 pasted") << Entry::Pasted << "1E+15";
  QTest::newRow("1E+15 by code") << Entry::Code << "1E+15";
  QTest::newRow("1E+300 pasted") << Entry::Pasted << "1E+300";
  QTest::newRow("15 digits") << Entry::Pasted << "999999999999999";
}

void TestSettings::exponentFormWidth() {
  QFETCH(Entry, how);
  QFETCH(QString, width);
  Form1& f = *form;
  enter(f.Text3, QStringLiteral("50"), Entry::Code);
  enter(f.Text3, width, how);
  QCOMPARE(f.Text3.Text(), width);
  QVERIFY(f.LastWidth.isText);
  QCOMPARE(f.LastWidth.Text(), width);
  QCOMPARE(f.Text4.Text(), QStringLiteral("18"));
  QCOMPARE(f.LastHeight, int16_t(18));
  QVERIFY(f.Command4.Enabled());

  // From there the usual edits still work.
  enter(f.Text3, QStringLiteral("8"), Entry::Typed);
  QCOMPARE(f.Text4.Text(), QStringLiteral("3"));
}

// ---- The character mode ---------------------------------------------------------

void TestSettings::modeButtonsSwitchTheCharField() {
  Form1& f = *form;
  enter(f.Text5, QStringLiteral("ab"), Entry::Typed);  // never validated
  const QString sizes = sizeState();

  f.Option1.button()->click();
  QVERIFY(!f.Text5.Enabled());
  QCOMPARE(f.Text5.Text(), QStringLiteral("ab"));
  QCOMPARE(f.SelectedCharMode(), page::CharMode::Monochrome);
  f.Option2.button()->click();
  QVERIFY(!f.Text5.Enabled());
  QCOMPARE(f.Text5.Text(), QStringLiteral("ab"));
  QCOMPARE(f.SelectedCharMode(), page::CharMode::Color);
  f.Option3.button()->click();
  QVERIFY(f.Text5.Enabled());
  QVERIFY(f.Text5.edit()->isEnabled());
  QCOMPARE(f.Text5.Text(), QStringLiteral("ab"));
  QCOMPARE(f.SelectedCharMode(), page::CharMode::ColorAnyChar);

  // The custom text may be anything, also empty.
  enter(f.Text5, QString(), Entry::Typed);
  f.Option1.button()->click();
  QCOMPARE(f.Text5.Text(), QString());
  QCOMPARE(sizeState(), sizes);  // the mode leaves the sizes alone
}

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
