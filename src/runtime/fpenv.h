// The floating-point environment every computation runs in: rounding to nearest with ties to
// even, expressions in the x87 80-bit extended format, and a stop at an invalid operation, a
// division by zero or an overflow. The stop is found by testing the <cfenv> flags right after
// each stored value, before anything else happens; library code runs with the flags set aside
// so that it can never raise a fault of its own.
#pragma once

#include <cfenv>
#include <cfloat>
#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "expressions are evaluated in the x87 extended format: a 64-bit significand");
static_assert(std::numeric_limits<long double>::max_exponent == 16384, "the extended range");
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "stored values are IEEE singles, constants IEEE doubles or singles");
static_assert(FLT_EVAL_METHOD == 0,
              "float and double operations are not widened behind our back: the code widens "
              "explicitly to long double where the numeric rules ask for it");

enum class FaultKind { Domain, DivideByZero, Overflow };

// The kind word of the fault message.
const char* faultWord(FaultKind kind);

// Rounding to nearest, the extended precision of the x87, no flag raised.
void setUpFloatingPoint();

void clearFloatingPointFlags();

// Stops the program when an invalid operation, a division by zero or an overflow has raised
// its flag since the flags were last cleared.
void checkFloatingPoint();

// Rounds an extended value to a single as a store does: a finite value beyond the single range
// is an overflow; an infinity or a NaN is stored as it is.
float storeSingle(long double value);

// The ordered R1 >= R2 test: a NaN on either side is an invalid operation.
bool atLeast(float left, float right);

// Runs library code (pow, the decimal conversions) with the flags set aside and restored.
template <class Call>
auto callLibrary(Call call) {
    std::fenv_t saved;
    std::feholdexcept(&saved);
    auto result = call();
    std::fesetenv(&saved);
    return result;
}
