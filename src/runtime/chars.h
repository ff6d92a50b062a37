// Exact conversions between binary floating point and decimal text: std::to_chars and
// std::from_chars where the standard library has them for floating point; otherwise the C
// library's, which are exact as well where the program is built without them (the libc++ of
// emscripten 3.1.6 has neither, and its C library, musl, converts exactly).
#pragma once

// The value, not negative, as fixed-point text with `precision` decimals, correctly rounded;
// returns the end. The text fits when [first, last) holds 330 + precision bytes.
char* fixedText(char* first, char* last, double value, int precision);

// The value as d.ddd...e+XX text with `precision` decimals after the first digit, correctly
// rounded; returns the end.
char* scientificText(char* first, char* last, double value, int precision);

// The nearest single to the decimal text [first, last) (digits, an optional e and exponent),
// subnormal ones included. False when the text is not such a number.
bool singleFromText(const char* first, const char* last, float& value);
