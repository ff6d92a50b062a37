// Decimal values as the number reader forms them, significand x 10^exponent, taken exactly:
// rounded once to extended, or truncated to a single.
#pragma once

#include "extended/extended.h"

#include <cstdint>

// The decimal digits of value (0 for 0).
int decimalDigitCount(std::uint64_t value);

// significand x 10^exponent (significand non-zero, at most 19 digits) rounded to nearest
// extended, ties to even. A value beyond the extended range comes back as infinity with
// `overflow` set; one below half the smallest denormal as zero.
Extended decimalToExtended(std::uint64_t significand, std::int64_t exponent, bool& overflow);

// significand x 10^exponent truncated toward zero to a single's 24 significant bits, for an
// integer value (exponent >= 0) within the single range.
float decimalTruncatedToSingle(std::uint64_t significand, std::int64_t exponent);
