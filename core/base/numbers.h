#pragma once
// Number texts and numeric tests as the window's handlers use them.
// Everything here uses "." as the decimal point, whatever the locale.
#include <QString>
#include <cstdint>
#include <optional>

namespace numbers {

// Whether a text reads as a number: blanks around it, a leading sign, digits
// with "," group separators, a decimal point and an exponent (E or D) pass.
// A value too large for a double does not read as a number.
bool IsNumeric(const QString& text);

// The value of a text that IsNumeric accepts; 0 for any other text.
double Value(const QString& text);

// A double with at most 15 significant digits, C's "%.15G" shape
// ("50", "0.5", "1E+15"); never "-0".
QString DoubleText(double value);

// A single-precision number with at most 7 significant digits ("1E+07").
QString FloatText(float value);

// A 16-bit integer as its decimal digits.
QString IntegerText(int16_t value);

// A count with "," between each group of three digits ("288,147").
QString GroupedDigits(qint64 value);

// x rounded to the nearest whole number, halves to the even neighbour, when
// the result fits a signed 16-bit integer.
std::optional<int16_t> Round16(double x);

// Round16, with values beyond the 16-bit range held at its ends.
int16_t Round16Saturated(double x);

// A text converted to a 16-bit integer (rounded as Round16); nothing when the
// text is not numeric or its value does not fit.
std::optional<int16_t> TextToInteger(const QString& text);

}  // namespace numbers
