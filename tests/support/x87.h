// The x87 unit of x86 processors evaluates long double in exactly the program's extended format
// (its precision control says 64 bits by default on Linux): where there is one, it is the
// tests' hardware reference for the extended arithmetic.
#pragma once

#include <limits>

inline constexpr bool kHaveX87 = std::numeric_limits<long double>::digits == 64 &&
                                 std::numeric_limits<long double>::max_exponent == 16384;
