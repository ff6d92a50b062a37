// The extended arithmetic: exact cases by hand, the machine's x87 unit as the reference over
// random operands where there is one, and the two power constants against an independent
// computation.
#include "extended/decimal.h"
#include "extended/extended.h"
#include "resistance/coefficients.h"
#include "runtime/bit_cast.h"
#include "runtime/termination.h"
#include "support/headless.h"
#include "support/x87.h"

#include <boost/multiprecision/cpp_bin_float.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>

namespace {

// Sets the operators, conversions and comparison of Extended against four references: results
// written out as significand and exponent, the processor's own long double, library computations,
// and the type's general routines. Operands come from value() or widen(), or from the random
// generators. hardware() carries them over to long double, while faultOf() and hardwareFault()
// reduce both sides' faults to the same strings. A value is compared after the faults have agreed,
// because an operation that stops leaves no result. The generators have fixed seeds, so a failing
// pair returns on the next run.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Bit 63, the leading bit of a normalized significand. Used alone as a significand it makes an
// exact power of two: value(kTop, -3) is 2^63 x 2^(-3 - 63 + 63), which is 0.125.
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

// significand x 2^(exponent - 63): the leading bit of the significand is the 2^exponent one.
Extended value(std::uint64_t significand, int exponent, bool negative = false) {
    // The caller's exponent belongs to the leading bit, so 63 comes off to give the weight of the
    // lowest bit. For 1.0, kTop with exponent 0 becomes 2^63 x 2^-63.
    const Extended magnitude = Extended::exactly(significand, exponent - 63);
    // The sign comes from a product with -1, so every negative operand built here also relies on
    // operator* being exact for a factor of one.
    return negative ? magnitude * widen(-1.0) : magnitude;
}

std::string describe(const Extended& x) {
    switch (x.kind()) {
    case Extended::Kind::Zero:
        return x.negative() ? "-0" : "+0";
    case Extended::Kind::Infinite:
        return x.negative() ? "-inf" : "+inf";
    case Extended::Kind::NaN:
        return "nan";
    case Extended::Kind::Finite:
        break;
    }
    char text[64];
    // The longest text is a sign, "0x", 16 digits, " p" and an int of up to 11 characters, 33
    // bytes with the terminator, so the 64-byte buffer does not cut it.
    std::snprintf(text, sizeof text, "%s0x%016llx p%d", x.negative() ? "-" : "+",
                  static_cast<unsigned long long>(x.significand()), x.exponent());
    return text;
}

// Comparing bit patterns tells -0 from +0, which == on floats would treat as equal.
std::uint32_t bits(float x) { return bitCast<std::uint32_t>(x); }

// The fault an operation stops the program with, if any.
std::string faultOf(const std::function<void()>& work) {
    const auto end = endOf(work);
    // Just the first line of the message is kept, and the whole message if it has no line break.
    // An empty string means the work ran to its end, so tests can expect "" for no fault.
    return end ? end->message.substr(0, end->message.find('\n')) : "";
}

// These two must match the first line of the program's stop message to the letter, since faultOf()
// hands back that text and hardwareFault() returns these same arrays for the processor's flags.
constexpr char kDomain[] = "Floating point error: Domain.";
constexpr char kOverflow[] = "Floating point error: Overflow.";

TEST(Extended, WidensSinglesAndDoublesExactly) {
    struct Case {
        double input;
        std::uint64_t significand;
        int exponent;
    };
    // Each significand is the input's bits moved up until the leading one is at bit 63. So -2.5 =
    // -1.25 x 2^1 gives 0xA000000000000000 with exponent 1, and a normal double leaves the low 11
    // bits zero. Denormals are shifted up the same way: the smallest one, 2^-1074, has one bit and
    // becomes kTop.
    const Case cases[] = {
        {1.0, kTop, 0},
        {-2.5, 0xA000000000000000, 1},
        {0.01, 0xA3D70A3D70A3D800, -7}, // the double 0.01, 0.010000000000000000208
        {std::numeric_limits<double>::denorm_min(), kTop, -1074},
        {std::numeric_limits<double>::max(), 0xFFFFFFFFFFFFF800, 1023},
        {0x1.8p-1030, 0xC000000000000000, -1030}, // a denormal double with more than one bit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Extended x = widen(c.input);
        EXPECT_EQ(x.significand(), c.significand);
        EXPECT_EQ(x.exponent(), c.exponent);
        EXPECT_EQ(x.negative(), c.input < 0);
    }
    EXPECT_TRUE(identical(widen(0.1F), widen(static_cast<double>(0.1F))));
    // The smallest denormal single. Its exponent field is that of a denormal, so the real exponent
    // -149 has to be found from the position of its one set bit.
    EXPECT_TRUE(identical(widen(0x1p-149F), value(kTop, -149)));
    EXPECT_TRUE(identical(widen(0x1.fffffcp-127F), value(0xFFFFFE0000000000, -127))); // a denormal single
    EXPECT_EQ(widen(-0.0F).kind(), Extended::Kind::Zero);
    EXPECT_TRUE(widen(-0.0F).negative());
    EXPECT_EQ(widen(-kInfinity).kind(), Extended::Kind::Infinite);
    EXPECT_EQ(widen(std::numeric_limits<double>::quiet_NaN()).kind(), Extended::Kind::NaN);
}

TEST(Extended, RoundsEachOperationToNearestWithTiesToEven) {
    struct Case {
        const char* name;
        Extended result, expected;
    };
    const Extended one = value(kTop, 0);
    const Extended half = value(kTop, -1);
    const Extended ulp = value(kTop, -63);      // of 1
    const Extended halfUlp = value(kTop, -64);  // a tie at 1
    const Extended oddOne = value(kTop | 1, 0); // 1 + ulp
    // The results are computed while this table is built, one operation or a short chain for each
    // entry. Near 1 the spacing is 2^-63 above and 2^-64 below, which is why 2^-64 is a tie when
    // added but exact when subtracted. In the entry with the tiny opposite addend the exponents
    // are 65 apart: the addend is about a quarter of the larger value's last place, so it
    // vanishes.
    const Case cases[] = {
        {"1 + half ulp: tie, down to the even 1", one + halfUlp, one},
        {"(1 + ulp) + half ulp: tie, up to the even 1 + 2 ulp", oddOne + halfUlp, value(kTop | 2, 0)},
        {"1 + a little more than half an ulp: up", one + (halfUlp + value(kTop, -100)), oddOne},
        {"1 - 2^-65: a tie below 1, to the even 1", one + value(kTop, -65, true), one},
        {"1 - 2^-64: exact, one binade down", one + value(kTop, -64, true), value(~std::uint64_t{0}, -1)},
        {"2^64 - 1 + 1: the carry moves up a binade", value(~std::uint64_t{0}, 63) + one, value(kTop, 64)},
        {"cancellation: exact", oddOne + value(kTop, 0, true), ulp},
        {"x + -x is +0", oddOne + value(kTop | 1, 0, true), Extended{}},
        {"a tiny opposite addend rounds to the larger", value(0xE39DBD01CEA681BD, 96, true) + value(0x822A153BF33967DE, 31),
         value(0xE39DBD01CEA681BD, 96, true)},
        {"(1 + ulp)^2 = 1 + 2 ulp + ulp^2: the ulp^2 goes", oddOne * oddOne, value(kTop | 2, 0)},
        {"(1 + 2^-32)^2 = 1 + 2^-31 + 2^-64: a tie, to even", value(0x8000000080000000, 0) * value(0x8000000080000000, 0),
         value(0x8000000100000000, 0)},
        {"(1 + 3 ulp)(1 + ulp) = 1 + 4 ulp + 3 ulp^2", value(kTop | 3, 0) * oddOne, value(kTop | 4, 0)},
        {"half x half", half * half, value(kTop, -2)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(identical(c.result, c.expected)) << c.name << ": " << describe(c.result) << " instead of "
                                                     << describe(c.expected);
    }
}

TEST(Extended, SignedZerosInfinitiesAndNaNs) {
    const Extended plusZero = widen(0.0F);
    const Extended minusZero = widen(-0.0F);
    const Extended two = widen(2.0F);
    const Extended inf = widen(kInfinity);
    const Extended minusInf = widen(-kInfinity);
    const Extended nan = widen(std::numeric_limits<float>::quiet_NaN());
    // Zeros of opposite sign add to +0 when rounding to nearest; two negative zeros keep their
    // sign.
    EXPECT_FALSE((plusZero + minusZero).negative());
    EXPECT_TRUE((minusZero + minusZero).negative());
    EXPECT_TRUE((minusZero * two).negative());
    EXPECT_TRUE(identical(two + inf, inf));
    EXPECT_TRUE(identical(minusInf * two, minusInf));
    EXPECT_TRUE(identical(inf + inf, inf));
    EXPECT_EQ((nan + two).kind(), Extended::Kind::NaN);
    EXPECT_EQ((two * nan).kind(), Extended::Kind::NaN);
    EXPECT_EQ((nan * inf).kind(), Extended::Kind::NaN); // a NaN operand is no invalid operation
    // The two zeros compare equal whatever their signs, so each is at least the other.
    EXPECT_TRUE(atLeast(plusZero, minusZero));
    EXPECT_TRUE(atLeast(minusZero, plusZero));
    EXPECT_TRUE(atLeast(two, minusInf));
    EXPECT_FALSE(atLeast(minusInf, two));
    EXPECT_TRUE(atLeast(widen(-1.0F), widen(-2.0F)));
    EXPECT_FALSE(atLeast(widen(-2.0F), widen(-1.0F)));
    // A test for equality with 0.0F would pass for +0 as well; the pattern with just the top bit
    // set shows that the store kept the sign.
    EXPECT_EQ(bitCast<std::uint32_t>(minusZero.toSingle()), 0x80000000U);
    EXPECT_EQ(minusInf.toSingle(), -kInfinity);
    EXPECT_TRUE(std::isnan(nan.toSingle()));
}

TEST(Extended, FaultsComeFromTheOperationsThemselves) {
    struct Case {
        const char* name;
        std::function<void()> work;
        const char* fault;
    };
    const Extended zero;
    const Extended inf = widen(kInfinity);
    const Extended nan = widen(std::numeric_limits<double>::quiet_NaN());
    // All 64 bits set at the top exponent. Its last place is 2^(kMaxExponent - 63) and its last
    // bit is odd, so adding half of that, 2^(kMaxExponent - 64), is a tie that rounds up and out
    // of the range. A quarter, 2^(kMaxExponent - 65), is dropped.
    const Extended largest = value(~std::uint64_t{0}, Extended::kMaxExponent);
    // The work is wrapped in lambdas so that nothing runs while the table is built; each operation
    // starts inside faultOf(). They capture the operands above by reference, so they must run
    // before this test returns.
    const Case cases[] = {
        {"zero times infinity", [&] { (void)(zero * inf); }, kDomain},
        {"infinity times minus zero", [&] { (void)(inf * widen(-0.0)); }, kDomain},
        {"opposite infinities", [&] { (void)(inf + widen(-kInfinity)); }, kDomain},
        {"NaN on the left of a comparison", [&] { (void)atLeast(nan, zero); }, kDomain},
        {"NaN on the right of a comparison", [&] { (void)atLeast(zero, nan); }, kDomain},
        {"a product beyond the extended range", [&] { (void)(largest * widen(2.0)); }, kOverflow},
        {"a sum beyond the extended range", [&] { (void)(largest + largest); }, kOverflow},
        {"a sum that rounds up beyond it", [&] { (void)(largest + value(kTop, Extended::kMaxExponent - 64)); }, kOverflow},
        {"a sum just within it", [&] { (void)(largest + value(kTop, Extended::kMaxExponent - 65)); }, ""},
        {"the largest single plus half its ulp rounds up: overflow at the store",
         [&] { (void)(widen(0x1.fffffep127F) + value(kTop, 103)).toSingle(); }, kOverflow},
        {"the largest single plus a hair less than half its ulp: the hair goes in extended, the tie up",
         [&] { (void)(widen(0x1.fffffep127F) + value(~std::uint64_t{0}, 102)).toSingle(); }, kOverflow},
        {"the largest single plus half its ulp less an extended ulp stays", [&] {
             // The largest single has a last place of 2^104, so its tie lies 2^103 above it. This
             // addend is 2^103 - 2^64, one extended last place short of the tie. The sum keeps
             // that difference and the store rounds down. With an addend of 2^103 - 2^39 the
             // difference is lost in the sum, and the store sees a tie.
             EXPECT_EQ((widen(0x1.fffffep127F) + value(0xFFFFFFFFFE000000, 102)).toSingle(), 0x1.fffffep127F);
         }, ""},
        {"storing an infinity is no fault", [&] { EXPECT_EQ(inf.toSingle(), kInfinity); }, ""},
        {"storing a NaN is no fault", [&] { EXPECT_TRUE(std::isnan(nan.toSingle())); }, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(faultOf(c.work), c.fault) << c.name;
    }
}

TEST(Extended, TheStoreRoundsTheExtendedValueAgain) {
    struct Case {
        const char* name;
        Extended input;
        float expected;
    };
    // A single keeps the top 24 bits of the significand, so the low 40 decide the rounding and
    // 0x8000000000 in them is the tie. In 0x8000018000000000 the kept part 0x800001 is odd, so the
    // tie goes up to 0x800002, which is 1 + 2^-22. Below 2^-126 fewer bits are kept, because the
    // spacing stays at 2^-149.
    const Case cases[] = {
        // 1 + 2^-24 + 2^-70: nearest single directly would be 1 + 2^-23, but extended first drops
        // the 2^-70, leaving a tie that goes to the even 1.
        {"double rounding", value(kTop, 0) + value(kTop, -24) + value(kTop, -70), 1.0F},
        {"tie to even up", value(0x8000018000000000, 0), 0x1.000004p0F},
        {"below half down", value(0x8000007FFFFFFFFF, 0), 1.0F},
        {"above half up", value(0x8000008000000001, 0), 0x1.000002p0F},
        {"the smallest denormal", value(kTop, -149), 0x1p-149F},
        {"half the smallest denormal: a tie to zero", value(kTop, -150), 0.0F},
        {"a little more than half of it", value(kTop | 1, -150), 0x1p-149F},
        {"a denormal rounding to nearest", value(0xC000000000000000, -140), 0x1.8p-140F},
        {"a denormal rounding up into the normal range", value(~std::uint64_t{0}, -127), 0x1p-126F},
        {"far below the single range", value(kTop, -16000), 0.0F},
        {"negative", value(0xA000000000000000, 3, true), -10.0F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(c.input.toSingle()), bits(c.expected)) << c.name << ": " << c.input.toSingle();
    }
}

TEST(Extended, BelowTheNormalRangePrecisionIsLostGradually) {
    // 2^-16382 is the smallest normal value; below it the grid stays 2^-16445.
    const Extended smallest = value(kTop, -16445);
    // The exact product is 2^-16445, one step of the grid, so nothing is rounded.
    EXPECT_TRUE(identical(value(kTop, -16382) * value(kTop, -63), smallest));
    EXPECT_TRUE(identical(value(kTop, -16382) * value(kTop, -64), Extended{})); // a tie: to even, zero
    // 1.5 x 2^-16446 is three quarters of a step, so it goes up to one step where exactly half a
    // step went to zero.
    EXPECT_TRUE(identical(value(0xC000000000000000, -16382) * value(kTop, -64), smallest));
    EXPECT_TRUE(identical(value(0xC000000000000000, -16400) * value(kTop, -1), value(0xC000000000000000, -16401)));
    // With exponent -16401 there are 45 bits down to 2^-16445. The lowest set bit of the operand
    // is far below that and goes, while the two leading ones stay.
    EXPECT_TRUE(identical(value(0xC000000000000001, -16400) * value(kTop, -1), value(0xC000000000000000, -16401)));
}

TEST(Extended, DecimalsRoundOnceToExtended) {
    struct Case {
        std::uint64_t significand;
        std::int64_t exponent;
        Extended expected;
        bool overflow;
    };
    const Extended inf = widen(kInfinity);
    // 10 x (2^64 - 1) shows the single rounding: divided by 16 it is 0xA000000000000000 - 0.625,
    // and the nearest whole number is 0x9FFFFFFFFFFFFFFF. At the bottom the smallest denormal is
    // about 3.6e-4951 and half of it about 1.8e-4951, so 2e-4951 goes up to it and 1e-4951 goes to
    // zero.
    const Case cases[] = {
        {1, 0, value(kTop, 0), false},
        {5, -1, value(kTop, -1), false},
        {1, -2, value(0xA3D70A3D70A3D70A, -7), false}, // 0.01: the bits below ...70A go
        {44257, -3, value(0xB1072B020C49BA5E, 5), false},
        {18446744073709551615U, 0, value(~std::uint64_t{0}, 63), false}, // 2^64 - 1: exact
        {18446744073709551615U, 1, value(0x9FFFFFFFFFFFFFFF, 67), false}, // 68 bits, rounded down
        {1, 4932, value(0xD72CB2A95C7EF6CD, 16383), false},
        {2, 4932, inf, true},
        {1, 4933, inf, true},
        {1, -4940, value(0xCC64F1CC40000000, -16411), false}, // a denormal: 34 bits left
        {2, -4951, value(kTop, -16445), false},               // rounds up to the smallest denormal
        {1, -4951, Extended{}, false},                        // below half of it
        {1, -4952, Extended{}, false},
    };
    for (const Case& c : cases) {
        // The flag is an output of the conversion. It is fresh for each case, so an overflow in
        // one row cannot carry over to the next.
        bool overflow = false;
        const Extended x = decimalToExtended(c.significand, c.exponent, overflow);
        SCOPED_TRACE(std::to_string(c.significand) + "e" + std::to_string(c.exponent));
        EXPECT_EQ(overflow, c.overflow);
        // The exponents are compared separately when both values are finite, so a result in the
        // wrong binade shows by how much it is off; zeros and infinities go straight to the
        // comparison below.
        if (c.expected.kind() == Extended::Kind::Finite && x.kind() == Extended::Kind::Finite) {
            EXPECT_EQ(x.exponent(), c.expected.exponent());
        }
        EXPECT_TRUE(identical(x, c.expected)) << describe(x) << " instead of " << describe(c.expected);
    }
}

// The power value of each class group, correctly rounded to extended: the 64-bit neighbour
// nearer to pow(base, exponent) computed with 120 digits, which also agrees with the digits of
// a separate computation.
TEST(Extended, ThePowerConstantsAreTheCorrectlyRoundedPowers) {
    using Wide = boost::multiprecision::number<boost::multiprecision::cpp_bin_float<120>>;
    struct Case {
        VehicleClass vehicleClass;
        const char* sixtyDigits; // of pow(base, exponent), from a decimal computation (exp of y ln x) at 80 digits
    };
    const Case cases[] = {
        {VehicleClass::FreightCar, "917.841200874211470451445132953481245468600250876526572723851"},
        {VehicleClass::HighSpeedPassengerCar, "6405.82957468808318978838658811988898527812483372999966112212"},
    };
    for (const Case& c : cases) {
        const ClassCoefficients& k = coefficientsOf(c.vehicleClass);
        // Base and exponent are taken as the program stores them, so this is the power of those
        // stored values and not of the decimals they were typed from.
        const Wide exact = boost::multiprecision::pow(Wide(k.modelSpeed), Wide(k.exponent));
        // The longer constant has 60 significant digits, 56 of them after the point, so its own
        // last place is 1e-56. The limit of 1e-55 leaves room for how the strings end and still
        // checks nearly all of their digits.
        EXPECT_LT(abs(exact - Wide(c.sixtyDigits)), Wide("1e-55")) << exact.str(60);
        // Rebuilds the stored constant as significand x 2^(exponent - 63). The 64-bit integer and
        // the power of two both fit the wide type, so this step adds no error of its own.
        const Wide constant = Wide(k.power.significand()) * boost::multiprecision::ldexp(Wide(1), k.power.exponent() - 63);
        // One step of the constant's significand. For 917.84, between 2^9 and 2^10, it is 2^-54,
        // so the constant may be off by no more than 0.4995 x 2^-54.
        const Wide ulp = boost::multiprecision::ldexp(Wide(1), k.power.exponent() - 63);
        // Within half an ulp, and not so near a tie that the 120-digit value could not tell.
        EXPECT_LT(abs(exact - constant), ulp / 2 * Wide("0.999")) << exact.str(40);
    }
}

// Gives the long double with the same value, as the bridge to the processor. It is exact where
// long double has a 64-bit significand; a narrower one would round, so the tests that compare
// through it first check kHaveX87.
long double hardware(const Extended& x) {
    switch (x.kind()) {
    case Extended::Kind::Zero:
        return x.negative() ? -0.0L : 0.0L;
    case Extended::Kind::Infinite:
        return x.negative() ? -std::numeric_limits<long double>::infinity() : std::numeric_limits<long double>::infinity();
    case Extended::Kind::NaN:
        // A quiet NaN, so that using it in an addition or multiplication raises no invalid flag.
        // hardwareFault() would report that flag as a Domain fault.
        return std::numeric_limits<long double>::quiet_NaN();
    case Extended::Kind::Finite:
        break;
    }
    // The integer conversion keeps all 64 bits and the scaling changes just the exponent. A
    // denormal Extended already lies on the 2^-16445 grid, so it is not rounded again here.
    const long double magnitude = std::ldexp(static_cast<long double>(x.significand()), x.exponent() - 63);
    return x.negative() ? -magnitude : magnitude;
}

[[maybe_unused]] bool sameHardwareValue(long double left, long double right) {
    // NaNs match whatever their sign or payload. For the rest == is not enough, since it holds for
    // +0 and -0; the sign bits settle that.
    return (std::isnan(left) && std::isnan(right)) || (left == right && std::signbit(left) == std::signbit(right));
}

// Random operands over the whole exponent range, denormals included, with short significands
// (which make ties), operands of nearly the same and of very different size, negations,
// and the singles and doubles the program widens.
class RandomOperands {
public:
    Extended next() {
        std::uint64_t significand = random_() | kTop;
        if (random_() % 4 == 0) {
            // Clears the lowest n bits, n from 0 to 63. At n = 63 just the leading bit is left and
            // the value is a power of two; the mask does not reach bit 63, so the significand
            // stays normalized.
            significand &= ~((std::uint64_t{1} << (random_() % 64)) - 1);
        }
        // The whole range, the range of the program's values, or the bottom with its denormals.
        const int range = static_cast<int>(random_() % 4);
        const int low = range == 0 ? -16445 : range == 3 ? -16445 : -300;
        const int high = range == 0 ? 16384 : range == 3 ? -16250 : 300;
        // The upper end is excluded: the whole range runs from -16445 to 16383, the middle one
        // from -300 to 299 and the bottom one from -16445 to -16251.
        const int exponent = low + static_cast<int>(random_() % static_cast<std::uint64_t>(high - low));
        // Below 2^-16382 the full 64 bits do not fit, so the operand is made by a product that
        // rounds it to the grid. For exponent -16445 the factor is 2^-63. The result is at least
        // 2^-16445, so this step does not yield zero.
        Extended x = exponent < -16382 ? value(significand, -16382) * value(kTop, exponent + 16382)
                                       : value(significand, exponent);
        switch (random_() % 6) {
        case 0:
            // Narrowing turns values beyond the single range into infinities and those far below
            // it into zeros, which is how both get among the operands. It can also raise processor
            // flags, so operands must be drawn before the flags are cleared.
            x = widen(static_cast<float>(hardware(x)));
            break;
        case 1:
            x = widen(static_cast<double>(hardware(x)));
            break;
        default:
            break;
        }
        return (random_() & 1) != 0 ? x * widen(-1.0) : x;
    }
    // Of nearly the same size as x, or up to 2^70 apart, of either sign.
    Extended near(const Extended& x) {
        // A zero or an infinity has no size to be near to, so it is its own partner; this gives
        // pairs such as infinity plus infinity.
        if (x.kind() != Extended::Kind::Finite) {
            return x;
        }
        const int shift = static_cast<int>(random_() % 140) - 70;
        const int exponent = std::clamp(x.exponent() + shift, Extended::kMinExponent, Extended::kMaxExponent);
        // The significand is reused, so with a shift of 0 and the opposite sign the sum cancels
        // completely. The clamp above keeps the shifted exponent in range, and the shift itself
        // runs from -70 to 69.
        return value(x.significand(), exponent, (random_() & 1) != 0);
    }
    std::uint64_t bit() { return random_() & 1; }

private:
    // All draws share this one engine, whose sequence the C++ standard fixes for a given seed. An
    // extra draw anywhere changes all later operands.
    std::mt19937_64 random_{20010726};
};

// WebAssembly has neither the x87 unit nor floating-point exception flags: the comparison with
// the unit is skipped there, and these only let it compile.
#ifndef FE_INVALID
#define FE_INVALID 0
#endif
#ifndef FE_OVERFLOW
// As 0 the flag makes the mask test in hardwareFault() false. The definitions are needed even
// though the comparison is skipped, because a discarded if constexpr branch outside a template
// must still compile.
#define FE_OVERFLOW 0
#endif

// The faults the x87 unit flagged for one operation, as the type would report them.
[[maybe_unused]] std::string hardwareFault(int flags) {
    // Invalid goes before overflow if both are set. The inexact and underflow flags are ignored,
    // since ordinary rounding raises them too.
    return (flags & FE_INVALID) != 0 ? kDomain : (flags & FE_OVERFLOW) != 0 ? kOverflow : "";
}

TEST(Extended, AgreesWithTheX87UnitOnRandomOperands) {
    if constexpr (!kHaveX87) {
        GTEST_SKIP() << "no x87 extended format on this machine";
    } else {
        RandomOperands operands;
        for (int i = 0; i < 200000; ++i) {
            const Extended x = operands.next();
            const Extended y = operands.bit() != 0 ? operands.near(x) : operands.next();
            // Volatile makes the compiler load the operands and do the arithmetic at run time.
            // Without it the operation could be folded or moved past the calls that clear and read
            // the flags.
            const volatile long double hx = hardware(x);
            const volatile long double hy = hardware(y);
            SCOPED_TRACE(describe(x) + " and " + describe(y));

            // Clearing, operating and reading the flags must follow each other directly. Drawing
            // and converting the operands may have raised flags, and these would be blamed on the
            // sum.
            std::feclearexcept(FE_ALL_EXCEPT);
            const volatile long double sum = hx + hy;
            const std::string sumFault = hardwareFault(std::fetestexcept(FE_ALL_EXCEPT));
            Extended mine;
            // The faults are compared first: on a fault the assignment does not happen and mine
            // keeps what it held before, so the value is checked just when both sides report none.
            ASSERT_EQ(faultOf([&] { mine = x + y; }), sumFault);
            if (sumFault.empty()) {
                ASSERT_TRUE(sameHardwareValue(hardware(mine), sum)) << "sum " << describe(mine);
            }

            std::feclearexcept(FE_ALL_EXCEPT);
            const volatile long double product = hx * hy;
            const std::string productFault = hardwareFault(std::fetestexcept(FE_ALL_EXCEPT));
            ASSERT_EQ(faultOf([&] { mine = x * y; }), productFault);
            if (productFault.empty()) {
                ASSERT_TRUE(sameHardwareValue(hardware(mine), product)) << "product " << describe(mine);
            }

            // Neither next() nor near() yields a NaN, so the comparison cannot raise a Domain
            // fault here and needs no faultOf() around it.
            ASSERT_EQ(atLeast(x, y), hx >= hy);

            // The store: x scaled into and around the single range.
            const Extended stored = x.kind() == Extended::Kind::Finite
                                        ? value(x.significand(), static_cast<int>(operands.next().exponent() % 140) - 10,
                                                x.negative())
                                        : x;
            std::feclearexcept(FE_ALL_EXCEPT);
            // The volatile single forces a real narrowing to 32 bits, which rounds and raises the
            // overflow flag like the store in toSingle().
            const volatile float single = static_cast<float>(hardware(stored));
            const std::string storeFault = hardwareFault(std::fetestexcept(FE_ALL_EXCEPT));
            float mineSingle = 0;
            ASSERT_EQ(faultOf([&] { mineSingle = stored.toSingle(); }), storeFault) << describe(stored);
            if (storeFault.empty()) {
                ASSERT_EQ(bits(mineSingle), bits(single)) << "store of " << describe(stored);
            }
        }
    }
}

// Products and sums with a widened single or double (low significand bits zero, as in every
// product the model forms) against the x87 unit too.
TEST(Extended, AgreesWithTheX87UnitWithWidenedSinglesAndDoubles) {
    if constexpr (!kHaveX87) {
        GTEST_SKIP() << "no x87 extended format on this machine";
    } else {
        RandomOperands operands;
        std::mt19937_64 random(1234);
        for (int i = 0; i < 200000; ++i) {
            const Extended x = operands.next();
            const auto singleBits = static_cast<std::uint32_t>(random());
            // Random bit patterns reach denormals, infinities and NaNs as well as ordinary
            // numbers. Bit 0 of the counter picks single or double and bit 1 the side, so four
            // rounds cover each combination.
            const Extended y = (i & 1) != 0 ? widen(bitCast<float>(singleBits))
                                            : widen(bitCast<double>(static_cast<std::uint64_t>(random())));
            const Extended left = (i & 2) != 0 ? x : y; // on either side
            const Extended right = (i & 2) != 0 ? y : x;
            const volatile long double hl = hardware(left);
            const volatile long double hr = hardware(right);
            SCOPED_TRACE(describe(left) + " and " + describe(right));
            std::feclearexcept(FE_ALL_EXCEPT);
            const volatile long double product = hl * hr;
            const std::string productFault = hardwareFault(std::fetestexcept(FE_ALL_EXCEPT));
            Extended mine;
            ASSERT_EQ(faultOf([&] { mine = left * right; }), productFault);
            if (productFault.empty()) {
                ASSERT_TRUE(sameHardwareValue(hardware(mine), product)) << "product " << describe(mine);
            }
            std::feclearexcept(FE_ALL_EXCEPT);
            const volatile long double sum = hl + hr;
            const std::string sumFault = hardwareFault(std::fetestexcept(FE_ALL_EXCEPT));
            ASSERT_EQ(faultOf([&] { mine = left + right; }), sumFault);
            if (sumFault.empty()) {
                ASSERT_TRUE(sameHardwareValue(hardware(mine), sum)) << "sum " << describe(mine);
            }
        }
    }
}

// The C library's powl gives the correctly rounded value where it is glibc's.
TEST(Extended, ThePowerConstantsAreWhatTheX87PowerFunctionGives) {
#ifndef __GLIBC__
    // The skip returns from the test at once. The code after it is still compiled on such systems
    // but does not run.
    GTEST_SKIP() << "the C library's powl is not glibc's";
#endif
    if constexpr (!kHaveX87) {
        GTEST_SKIP() << "no x87 extended format on this machine";
    } else {
        for (const VehicleClass vehicleClass : {VehicleClass::FreightCar, VehicleClass::HighSpeedPassengerCar}) {
            const ClassCoefficients& k = coefficientsOf(vehicleClass);
            // Both arguments are long double, which picks the long double overload; with doubles
            // the power would be rounded to 53 bits and could not equal the 64-bit constant.
            const long double power =
                std::pow(static_cast<long double>(k.modelSpeed), static_cast<long double>(k.exponent));
            EXPECT_EQ(hardware(k.power), power);
        }
    }
}

} // namespace

namespace {

TEST(Extended, DecimalsAgreeWithTheCLibrarysCorrectlyRoundedConversion) {
    if constexpr (!kHaveX87) {
        GTEST_SKIP() << "no x87 extended format on this machine";
    } else {
        std::mt19937_64 random(4932);
        for (int i = 0; i < 20000; ++i) {
            // At most 18 digits, so the significand stays below 10^18 and cannot overflow its 64
            // bits. Leading zeros may make it shorter.
            const int digits = 1 + static_cast<int>(random() % 18);
            std::uint64_t significand = 0;
            for (int d = 0; d < digits; ++d) {
                significand = significand * 10 + random() % 10;
            }
            if (significand == 0) {
                continue;
            }
            // Mostly the whole range, ends included; sometimes the program's own.
            const std::int64_t exponent = random() % 4 == 0 ? static_cast<std::int64_t>(random() % 80) - 40
                                                            : static_cast<std::int64_t>(random() % 9900) - 4970;
            const std::string text = std::to_string(significand) + "e" + std::to_string(exponent);
            SCOPED_TRACE(text);
            errno = 0;
            // The library gets the same number as text, such as "44257e-3", and returns infinity
            // when it is too large. That infinity is what the overflow flag is checked against.
            const long double expected = std::strtold(text.c_str(), nullptr);
            bool overflow = false;
            const Extended mine = decimalToExtended(significand, exponent, overflow);
            ASSERT_EQ(overflow, std::isinf(expected));
            if (!overflow) {
                ASSERT_TRUE(sameHardwareValue(hardware(mine), expected)) << describe(mine);
            }
        }
    }
}

} // namespace

namespace {

// Operands for the operators' short paths and their edges: finite values of every significand
// shape the program has (a widened single, a widened double, a full 64 bits, one bit, all ones)
// at distances around the 64-bit limit of the short sum, results around both ends of the range
// and cancellations, and now and then a zero, an infinity or a NaN.
class PathOperands {
public:
    // Draws x, then y of the same exponent or up to 71 lower, so the pairs fall on both sides of a
    // 64-bit distance. The first is thus not the smaller in exponent; the test runs both orders to
    // have it on either side.
    std::pair<Extended, Extended> next() {
        const Extended x = finite(randomExponent());
        const int distance = static_cast<int>(random_() % 72);
        const int exponent = std::clamp(x.exponent() - distance, Extended::kMinExponent, Extended::kMaxExponent);
        Extended y = finite(exponent);
        if (random_() % 8 == 0) { // nearly cancelling: the same bits but the last few
            // Changing the lowest two bits and turning the sign leaves a sum of 0 to 3 last
            // places, and complete cancellation in one of four such pairs.
            y = value(x.significand() ^ (random_() % 4), x.exponent(), !x.negative());
        }
        // The special values go in last, because the lines above need the significand and exponent
        // of a finite x. Each operand is replaced on its own, so pairs such as zero and infinity
        // occur too.
        return {special(x), special(y)};
    }

private:
    int randomExponent() {
        switch (random_() % 4) {
        case 0:
            return Extended::kMinExponent + static_cast<int>(random_() % 140);
        case 1:
            // The 140 exponents up to the top; together with a partner close by, sums may just
            // pass the range and products go far beyond it.
            return Extended::kMaxExponent - static_cast<int>(random_() % 140);
        default:
            return static_cast<int>(random_() % 200) - 100;
        }
    }
    std::uint64_t significand() {
        const std::uint64_t bits = random_() | kTop;
        switch (random_() % 6) {
        case 0:
            return bits & ~((std::uint64_t{1} << 40) - 1); // a single's 24 bits
        case 1:
            return bits & ~((std::uint64_t{1} << 11) - 1); // a double's 53
        case 2:
            return bits & ~((std::uint64_t{1} << 32) - 1); // exactly the low half zero
        // The two extremes: a lone leading bit, and all ones, where the least rounding up carries
        // into the next binade.
        case 3:
            return random_() % 2 == 0 ? kTop : ~std::uint64_t{0};
        default:
            return bits;
        }
    }
    Extended finite(int exponent) { return value(significand(), exponent, random_() % 2 == 0); }
    Extended special(const Extended& x) {
        switch (random_() % 40) {
        case 0:
            return widen(random_() % 2 == 0 ? 0.0 : -0.0);
        case 1:
            return widen(random_() % 2 == 0 ? kInfinity : -kInfinity);
        case 2:
            return widen(std::numeric_limits<double>::quiet_NaN());
        default:
            return x;
        }
    }
    std::mt19937_64 random_{16445};
};

// The operators' short paths give what the general steps give, value and fault, on either side;
// so does the comparison.
TEST(Extended, TheShortPathsAgreeWithTheGeneralSteps) {
    PathOperands operands;
    // Runs both versions and compares fault and value. The functions are handed over uncalled, so
    // that each fault is caught inside and not at the call.
    const auto same = [](const std::function<Extended()>& work, const std::function<Extended()>& reference) {
        Extended mine;
        Extended expected;
        const std::optional<FaultKind> fault = catchFaults([&] { mine = work(); });
        const std::optional<FaultKind> expectedFault = catchFaults([&] { expected = reference(); });
        // When both stop with the same kind of fault there is nothing more to compare, since
        // neither variable was assigned. Without a fault, the results must be identical.
        return fault == expectedFault && (fault || identical(mine, expected));
    };
    for (int i = 0; i < 300000; ++i) {
        const std::pair<Extended, Extended> pair = operands.next();
        const Extended x = pair.first; // (no structured binding: clang 14 captures none)
        const Extended y = pair.second;
        SCOPED_TRACE(describe(x) + " and " + describe(y));
        ASSERT_TRUE(same([&] { return x + y; }, [&] { return Extended::generalSum(x, y); }));
        ASSERT_TRUE(same([&] { return y + x; }, [&] { return Extended::generalSum(y, x); }));
        ASSERT_TRUE(same([&] { return x * y; }, [&] { return Extended::generalProduct(x, y); }));
        ASSERT_TRUE(same([&] { return y * x; }, [&] { return Extended::generalProduct(y, x); }));
        const auto atLeastOf = [](const Extended& left, const Extended& right) {
            // The result starts as false and stays so when the comparison faults, so two faulting
            // runs give equal pairs.
            bool result = false;
            const std::optional<FaultKind> fault = catchFaults([&] { result = atLeast(left, right); });
            return std::pair{fault, result};
        };
        const auto generalAtLeastOf = [](const Extended& left, const Extended& right) {
            bool result = false;
            const std::optional<FaultKind> fault =
                catchFaults([&] { result = Extended::generalAtLeast(left, right); });
            return std::pair{fault, result};
        };
        ASSERT_EQ(atLeastOf(x, y), generalAtLeastOf(x, y));
        ASSERT_EQ(atLeastOf(y, x), generalAtLeastOf(y, x));
        // Comparing x with itself covers equality, which random pairs seldom hit, and a NaN on
        // both sides at once.
        ASSERT_EQ(atLeastOf(x, x), generalAtLeastOf(x, x));
    }
}

} // namespace

