// The "%W.Pf" conversion of the result line and of every printed text: fixed notation, rounded
// to nearest with ties to even from the exact value, at most 18 significant digits.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// Only this many leading significant digits are taken from a value; further digits print as 0.
inline constexpr int kSignificantDigits = 18;
// Limits of a conversion, generous for the formats the program uses.
inline constexpr int kMaxWidth = 64;
inline constexpr int kMaxPrecision = 40;
// A double has at most 309 integer digits; with the sign, point, decimals and padding this fits.
inline constexpr std::size_t kMaxNumberText = 420;
// Room for any expanded text the program prints.
inline constexpr std::size_t kMaxExpandedText = 512;

// Writes value as %W.Pf into out (kMaxNumberText bytes) and returns the length.
std::size_t formatFixed(double value, int width, int precision, char* out);

// Copies format into out, replacing each %W.Pf by the next value; returns the length, cut at
// the size of out. A % that starts no such conversion, or one with no value left, is copied as
// it stands.
std::size_t expandFormat(std::string_view format, std::span<const double> values, std::span<char> out);
