// Number texts and numeric tests: what the size fields and Convert accept,
// and how numbers are written back into the fields and the status bar.
#include "core/base/numbers.h"
#include "tests/watchdog.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

// Checks the number texts in both directions: texts are judged numeric and read into doubles or
// 16-bit integers, and values are written back as text or rounded to 16 bits. The cases sit in
// tables, where a function ending in _data fills rows and its partner fetches one row at a time
// and compares it with what the numbers functions return. The last test repeats a sample of those
// calls under a comma locale, which CommaLocale sets up and takes down again. The metatype
// declared here lets a table column hold an optional result.
Q_DECLARE_METATYPE(std::optional<int16_t>)

namespace {

// Runs the checks under a locale whose decimal point is a comma: an installed
// one, or, when the system has none (a fresh system has only C), one of the
// test's own, built with localedef into its scratch folder, which LOCPATH
// points to while it lives: its numbers alone, a few milliseconds, nothing of
// the system's touched. Inactive (the test skips) where neither can be had.
class CommaLocale {
 public:
  // The old locale and LOCPATH are saved before anything is changed, because the destructor
  // restores both however far the setup got.
  CommaLocale() {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale may reuse the buffer it returned on its next call, so the name is copied before
    // tryNames calls it again.
    saved_ = previous ? previous : "C";
    savedPath_ = qgetenv("LOCPATH");
    // qgetenv gives an empty array both for an unset variable and for one set to nothing; this
    // flag tells the two apart when LOCPATH is put back.
    hadPath_ = qEnvironmentVariableIsSet("LOCPATH");
    if (!tryNames({"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) && built_.isValid()) {
      QFile source(built_.filePath(QStringLiteral("comma")));
      const QByteArray numbers = "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
      // write returns the number of bytes taken, so a short write counts as a failure and
      // localedef is not run on half a source.
      if (source.open(QIODevice::WriteOnly) && source.write(numbers) == numbers.size()) {
        // Closing flushes Qt's buffer to disk; localedef, a separate process, could otherwise read
        // an incomplete file.
        source.close();
        QProcess localedef;
        // -c: the other categories are missing on purpose.
        localedef.start(QStringLiteral("localedef"), {QStringLiteral("-c"), QStringLiteral("-i"), source.fileName(),
                                                      built_.filePath(QStringLiteral("kamojira-comma"))});
        if (!localedef.waitForStarted(5000)) {
          why_ = QStringLiteral("no localedef to build a locale with a decimal comma: ") + localedef.errorString();
        } else if (finishesInTime(localedef, 10, "localedef")) {
          // Set before the built locale is tried, so the reason is ready if tryNames fails. When
          // it succeeds the text stays but is not used, since the test asks for why() only when
          // active() is false.
          why_ = QStringLiteral("localedef built no locale with a decimal comma: ") +
                 QString::fromLocal8Bit(localedef.readAllStandardError());
          // LOCPATH names the folder that holds the locale, not the locale itself, and must be set
          // before setlocale looks up kamojira-comma in it.
          qputenv("LOCPATH", QFile::encodeName(built_.path()));
          tryNames({"kamojira-comma"});
        }
      }
    }
    // A name may load and still have no decimal comma, which leaves that locale in force although
    // tryNames goes on to fail. An inactive object must leave the numeric locale as it found it.
    if (!active_) std::setlocale(LC_NUMERIC, saved_.constData());
  }
  // The scratch folder is removed by built_'s own destructor, which runs after this body, so the
  // locale and LOCPATH have stopped referring to it by then.
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, saved_.constData());
    if (hadPath_) qputenv("LOCPATH", savedPath_);
    else qunsetenv("LOCPATH");
  }
  bool active() const { return active_; }
  QString why() const { return why_; }

 private:
  // Takes the first name that both loads and really has a comma, checked through localeconv rather
  // than assumed from the name. setlocale returns null for an unknown name and changes nothing.
  // The single = in the return is an assignment: it records the success and returns true.
  bool tryNames(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (std::setlocale(LC_NUMERIC, name) && *std::localeconv()->decimal_point == ',') return active_ = true;
    }
    return false;
  }
  QByteArray saved_, savedPath_;
  bool hadPath_ = false;
  bool active_ = false;
  QTemporaryDir built_;
  QString why_;
};

}  // namespace

class TestNumbers : public QObject {
  Q_OBJECT

 private slots:
  // QTest calls init before and cleanup after each table row, not once per function, so the watch
  // starts afresh for every row. cleanup also runs after a failed or skipped row.
  void init() { watch.Start(); }
  void cleanup() { watch.Stop(); }
  void isNumeric_data();
  void isNumeric();
  void value_data();
  void value();
  void doubleText_data();
  void doubleText();
  void floatText_data();
  void floatText();
  void integerText_data();
  void integerText();
  void groupedDigits_data();
  void groupedDigits();
  void round16_data();
  void round16();
  void textToInteger_data();
  void textToInteger();
  void decimalPointIgnoresLocale_data();
  void decimalPointIgnoresLocale();

 private:
  FunctionWatch watch;
};

void TestNumbers::isNumeric_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("numeric");

  QTest::newRow("digits") << "50" << true;
  QTest::newRow("zero") << "0" << true;
  QTest::newRow("blanks around") << "  12 " << true;
  QTest::newRow("tab around") << "\t7\t" << true;
  QTest::newRow("plus sign") << "+3" << true;
  QTest::newRow("minus sign") << "-3" << true;
  QTest::newRow("sign after blank") << " -3" << true;
  QTest::newRow("decimal point") << "2.5" << true;
  QTest::newRow("leading point") << ".5" << true;
  QTest::newRow("trailing point") << "5." << true;
  QTest::newRow("exponent E") << "1E+15" << true;
  QTest::newRow("exponent e") << "1e3" << true;
  QTest::newRow("exponent negative") << "25e-1" << true;
  QTest::newRow("exponent D") << "1D3" << true;
  QTest::newRow("exponent d") << "2d-2" << true;
  // Commas are accepted as group separators after a digit; the row ",5" below shows that one may
  // not come first.
  QTest::newRow("group separators") << "5,000" << true;
  QTest::newRow("group separators and point") << "1,234,567.5" << true;
  QTest::newRow("largest double") << "1.7976931348623157E+308" << true;
  QTest::newRow("huge but finite") << "1e308" << true;

  QTest::newRow("empty") << "" << false;
  QTest::newRow("blanks only") << "   " << false;
  QTest::newRow("lone minus") << "-" << false;
  QTest::newRow("lone plus") << "+" << false;
  QTest::newRow("lone point") << "." << false;
  QTest::newRow("sign and point") << "-." << false;
  QTest::newRow("letters") << "abc" << false;
  QTest::newRow("digits then letters") << "12px" << false;
  QTest::newRow("exponent without digits") << "1e" << false;
  QTest::newRow("exponent sign only") << "1e+" << false;
  QTest::newRow("exponent alone") << "e5" << false;
  QTest::newRow("two signs") << "--1" << false;
  QTest::newRow("two points") << "1.2.3" << false;
  QTest::newRow("blank inside") << "1 000" << false;
  QTest::newRow("separator first") << ",5" << false;
  // Well formed, but refused for its size: the largest double is about 1.798E+308, so 1e308 passes
  // while 1e309 and -2e308 do not.
  QTest::newRow("overflows a double") << "1e309" << false;
  QTest::newRow("overflows negative") << "-2e308" << false;
  // C's strtod would accept inf, nan and 0x10, so these three rows fail if the check merely hands
  // the text to it.
  QTest::newRow("infinity word") << "inf" << false;
  QTest::newRow("nan word") << "nan" << false;
  QTest::newRow("hex") << "0x10" << false;
}

void TestNumbers::isNumeric() {
  QFETCH(QString, text);
  QFETCH(bool, numeric);
  QCOMPARE(numbers::IsNumeric(text), numeric);
  if (!numeric) QCOMPARE(numbers::Value(text), 0.0);  // a refused text has no value
}

void TestNumbers::value_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<double>("value");

  QTest::newRow("whole") << "50" << 50.0;
  QTest::newRow("blanks around") << " 5 " << 5.0;
  QTest::newRow("negative") << "-3" << -3.0;
  QTest::newRow("fraction") << "0.5" << 0.5;
  QTest::newRow("leading point") << ".25" << 0.25;
  QTest::newRow("exponent") << "1E+15" << 1e15;
  // D marks an exponent just as E does: 15 times 10 to the -1 is 1.5.
  QTest::newRow("exponent D") << "15D-1" << 1.5;
  QTest::newRow("group separators") << "5,000" << 5000.0;
  QTest::newRow("separators and fraction") << "1,234.5" << 1234.5;
  QTest::newRow("huge") << "1e308" << 1e308;
}

void TestNumbers::value() {
  QFETCH(QString, text);
  QFETCH(double, value);
  // QCOMPARE allows doubles a tiny relative difference, about one part in 10^12, so this is not a
  // bit-for-bit check.
  QCOMPARE(numbers::Value(text), value);
}

void TestNumbers::doubleText_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("text");

  QTest::newRow("whole") << 50.0 << "50";
  QTest::newRow("zero") << 0.0 << "0";
  // Negative zero compares equal to zero but carries a sign bit, which plain C formatting would
  // show as "-0".
  QTest::newRow("negative zero") << -0.0 << "0";
  QTest::newRow("negative") << -7.0 << "-7";
  QTest::newRow("half") << 0.5 << "0.5";
  QTest::newRow("no trailing zeros") << 2.25 << "2.25";
  QTest::newRow("15 digits") << 123456789012345.0 << "123456789012345";
  // Fifteen significant digits are the limit of the plain form. 123456789012345 just fits, while
  // 10^15 needs sixteen and takes an exponent, written with a sign and at least two digits.
  QTest::newRow("10^15") << 1e15 << "1E+15";
  QTest::newRow("above 10^15") << 1234567890123456.0 << "1.23456789012346E+15";
  QTest::newRow("large exponent") << 1e308 << "1E+308";
  // The sum is stored as about 0.30000000000000004; the stray digit lies beyond the fifteenth and
  // rounds away.
  QTest::newRow("rounded to 15 digits") << 0.1 + 0.2 << "0.3";
  QTest::newRow("small") << 0.0001 << "0.0001";
  QTest::newRow("smaller") << 0.00001 << "1E-05";
}

void TestNumbers::doubleText() {
  QFETCH(double, value);
  QFETCH(QString, text);
  QCOMPARE(numbers::DoubleText(value), text);
}

// The same form as for doubles, but with seven significant digits, so the exponent starts at 10^7.
void TestNumbers::floatText_data() {
  QTest::addColumn<float>("value");
  QTest::addColumn<QString>("text");

  QTest::newRow("whole") << 89.0f << "89";
  QTest::newRow("zero") << 0.0f << "0";
  QTest::newRow("negative zero") << -0.0f << "0";
  QTest::newRow("negative") << -12.0f << "-12";
  QTest::newRow("fraction") << 0.5f << "0.5";
  QTest::newRow("7 digits") << 9999999.0f << "9999999";
  QTest::newRow("10^7") << 10000000.0f << "1E+07";
  QTest::newRow("not exact in binary") << 6.999999f << "6.999999";
  QTest::newRow("a tenth") << 0.1f << "0.1";
  QTest::newRow("rounds to 7 digits") << 1.23456789f << "1.234568";
  // Floats between 2^23 and 2^24 are whole numbers, so this literal is already 10000000 before
  // FloatText receives it: the tie between 9999999 and 10000000 goes to the even one.
  QTest::newRow("rounds up to 10^7") << 9999999.5f << "1E+07";
}

void TestNumbers::floatText() {
  QFETCH(float, value);
  QFETCH(QString, text);
  QCOMPARE(numbers::FloatText(value), text);
}

void TestNumbers::integerText_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<QString>("text");

  QTest::newRow("zero") << 0 << "0";
  QTest::newRow("positive") << 25 << "25";
  QTest::newRow("negative") << -1 << "-1";
  QTest::newRow("largest") << 32767 << "32767";
  QTest::newRow("smallest") << -32768 << "-32768";
}

void TestNumbers::integerText() {
  QFETCH(int, value);
  QFETCH(QString, text);
  // The column holds int, and the cast loses nothing because the rows stay within -32768 to 32767.
  QCOMPARE(numbers::IntegerText(int16_t(value)), text);
}

// An R() row expects an empty optional, meaning that no 16-bit integer fits. Halves go to the even
// neighbour, and the range applies to the rounded number, not to x itself.
void TestNumbers::round16_data() {
  QTest::addColumn<double>("x");
  QTest::addColumn<std::optional<int16_t>>("result");
  QTest::addColumn<int>("saturated");  // Round16Saturated: the result, or the range's end beyond it
  using R = std::optional<int16_t>;

  QTest::newRow("whole") << 7.0 << R(7) << 7;
  QTest::newRow("below half") << 2.4999 << R(2) << 2;
  QTest::newRow("above half") << 2.5001 << R(3) << 3;
  QTest::newRow("0.5 to even") << 0.5 << R(0) << 0;
  QTest::newRow("1.5 to even") << 1.5 << R(2) << 2;
  QTest::newRow("2.5 to even") << 2.5 << R(2) << 2;
  QTest::newRow("3.5 to even") << 3.5 << R(4) << 4;
  QTest::newRow("-0.5 to even") << -0.5 << R(0) << 0;
  QTest::newRow("-1.5 to even") << -1.5 << R(-2) << -2;
  QTest::newRow("-2.5 to even") << -2.5 << R(-2) << -2;
  QTest::newRow("-0.6") << -0.6 << R(-1) << -1;
  QTest::newRow("largest") << 32767.0 << R(32767) << 32767;
  QTest::newRow("rounds down to largest") << 32767.4 << R(32767) << 32767;
  QTest::newRow("32766.5 to even") << 32766.5 << R(32766) << 32766;
  // The two ends differ because of the even rule: 32767.5 goes to 32768, which is out of range,
  // while -32768.5 below goes to -32768, which still fits.
  QTest::newRow("32767.5 rounds past") << 32767.5 << R() << 32767;
  QTest::newRow("32768") << 32768.0 << R() << 32767;
  QTest::newRow("smallest") << -32768.0 << R(-32768) << -32768;
  QTest::newRow("-32768.5 to even fits") << -32768.5 << R(-32768) << -32768;
  QTest::newRow("-32768.6 rounds past") << -32768.6 << R() << -32768;
  QTest::newRow("-32769") << -32769.0 << R() << -32768;
  // Converting a double this large to an integer type is undefined in C++, so the range has to be
  // tested while the value is still a double.
  QTest::newRow("huge") << 1e300 << R() << 32767;
  QTest::newRow("hugely negative") << -1e300 << R() << -32768;
  QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << R() << 32767;
  QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << R() << -32768;
  // NaN is neither above nor below the range, so clamping alone does not settle it; the saturating
  // form must give the lower end, -32768.
  QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << R() << int(INT16_MIN);
}

// Round16 and its saturating form, which the view and the selection use for
// values beyond the 16-bit range.
void TestNumbers::round16() {
  QFETCH(double, x);
  QFETCH(std::optional<int16_t>, result);
  QFETCH(int, saturated);
  // An empty optional equals only another empty one, so a refused value cannot pass as 0.
  QCOMPARE(numbers::Round16(x), result);
  QCOMPARE(int(numbers::Round16Saturated(x)), saturated);
}

void TestNumbers::groupedDigits_data() {
  QTest::addColumn<qint64>("value");
  QTest::addColumn<QString>("text");
  // The qint64 casts are needed because QTest checks that each value has exactly its column's
  // type, and a bare 999 is an int.
  QTest::newRow("below a thousand") << qint64(999) << "999";
  QTest::newRow("a thousand") << qint64(1000) << "1,000";
  QTest::newRow("a page") << qint64(288147) << "288,147";
  QTest::newRow("a large page") << qint64(180001587) << "180,001,587";
  QTest::newRow("zero") << qint64(0) << "0";
  QTest::newRow("negative") << qint64(-1234567) << "-1,234,567";
}

void TestNumbers::groupedDigits() {
  QFETCH(qint64, value);
  QFETCH(QString, text);
  QCOMPARE(numbers::GroupedDigits(value), text);
}

// Reading and rounding are tested together: "2.5" reads as 2.5 and then goes to the even 2. A text
// that is not a number and a number outside 16 bits both give an empty result, never 0 or a
// clamped end.
void TestNumbers::textToInteger_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<std::optional<int16_t>>("result");
  using R = std::optional<int16_t>;

  QTest::newRow("whole") << "25" << R(25);
  QTest::newRow("blanks and sign") << " -4 " << R(-4);
  QTest::newRow("halves to even") << "2.5" << R(2);
  QTest::newRow("exponent") << "1E+3" << R(1000);
  QTest::newRow("separators") << "12,345" << R(12345);
  QTest::newRow("largest") << "32767" << R(32767);
  QTest::newRow("too large") << "32768" << R();
  QTest::newRow("smallest") << "-32768" << R(-32768);
  QTest::newRow("too small") << "-32769" << R();
  QTest::newRow("far too large") << "1e308" << R();
  QTest::newRow("empty") << "" << R();
  QTest::newRow("not numeric") << "x" << R();
}

void TestNumbers::textToInteger() {
  QFETCH(QString, text);
  QFETCH(std::optional<int16_t>, result);
  QCOMPARE(numbers::TextToInteger(text), result);
}

// The texts are the same whatever locale the user runs, both for C's own
// number formatting and for Qt's default locale.
void TestNumbers::decimalPointIgnoresLocale_data() {
  QTest::addColumn<bool>("cLocale");
  QTest::newRow("C numeric locale with a comma") << true;
  QTest::newRow("Qt default locale German") << false;
}

void TestNumbers::decimalPointIgnoresLocale() {
  QFETCH(bool, cLocale);
  // Built for both rows, so the German row also runs under the C comma locale where one is
  // available; only the first row needs it and skips without it.
  CommaLocale comma;
  // A default-constructed QLocale is a copy of the current default, so it must be taken before
  // setDefault below.
  const QLocale savedDefault;
  if (cLocale) {
    if (!comma.active()) QSKIP(qPrintable(comma.why()));
  } else {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }
  // A failing QCOMPARE returns from the function at once; without this guard the German default
  // would carry over into whatever runs next.
  const auto restore = qScopeGuard([&] { QLocale::setDefault(savedDefault); });

  QCOMPARE(numbers::DoubleText(0.5), QStringLiteral("0.5"));
  QCOMPARE(numbers::DoubleText(1e15), QStringLiteral("1E+15"));
  QCOMPARE(numbers::FloatText(6.5f), QStringLiteral("6.5"));
  QCOMPARE(numbers::FloatText(10000000.0f), QStringLiteral("1E+07"));
  QCOMPARE(numbers::IntegerText(-5), QStringLiteral("-5"));
  QVERIFY(numbers::IsNumeric(QStringLiteral("2.5")));
  QCOMPARE(numbers::Value(QStringLiteral("2.5")), 2.5);
  // A reader that followed the comma locale would take the comma as the decimal point and give
  // 1.25 instead of 1250.5.
  QCOMPARE(numbers::Value(QStringLiteral("1,250.5")), 1250.5);
  // The result 2 shows that the fraction was read: stopping at the point would leave 1, whereas
  // 1.5 goes to the even 2.
  QCOMPARE(numbers::TextToInteger(QStringLiteral("1.5")), std::optional<int16_t>(2));
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestNumbers)
#include "test_numbers.moc"
