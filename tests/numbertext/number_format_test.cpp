// "%W.Pf": ties to even from the exact value, no sign on a zero, 18 significant digits, never cut.
#include "numbertext/number_format.h"

#include "resistance/search.h" // the line formats
#include "runtime/bit_cast.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks number formatting and the expansion of text with conversions in it. Fixed texts pin down
// rounding, sign, digits and alignment; after that, each quicker route is held against a slower
// one on many inputs, formatFixed() against formatFixedGeneral() and expandCompiled() against
// expandFormat(). The routines write into a buffer supplied by the caller and return a length, so
// the tests build their strings from the two and do not rely on a terminator.
std::string format(double value, int width, int precision) {
    std::array<char, kMaxNumberText> out{};
    return {out.data(), formatFixed(value, width, precision, out.data())};
}

// The same call through the general routine, whose text is the reference for format() in the
// integer path test.
std::string formatGeneral(double value, int width, int precision) {
    std::array<char, kMaxNumberText> out{};
    return {out.data(), formatFixedGeneral(value, width, precision, out.data())};
}

TEST(NumberFormat, RoundsTiesToEvenFromTheExactValue) {
    struct Case {
        double value;
        int width, precision;
        const char* text;
    };
    // At a true tie the last kept digit becomes even: 364.5 gives 364, 361.5 gives 362 and 0.125
    // gives 0.12. Such ties need a value that binary holds exactly; the singles further down lie
    // slightly to one side and round that way.
    const Case cases[] = {
        {364.5, 4, 0, " 364"},
        {361.5, 4, 0, " 362"},
        {2.5, 4, 0, "   2"},
        {-5.5, 4, 0, "  -6"},
        {695, 4, 0, " 695"},
        {1156, 4, 0, "1156"},
        {0.125, 1, 2, "0.12"},
        {0.375, 1, 2, "0.38"},
        // The widened single, not its short decimal, decides.
        {static_cast<double>(2.799997806549072265625F), 2, 2, "2.80"},
        {static_cast<double>(14.0902271270751953125F), 2, 2, "14.09"},
        {static_cast<double>(0.0199999995529651641845703125F), 2, 2, "0.02"},
        {static_cast<double>(1.86F), 1, 2, "1.86"},
        {static_cast<double>(0.015F), 1, 2, "0.01"}, // 0.014999999664... as a single
        {static_cast<double>(0.025F), 1, 2, "0.03"}, // 0.0250000003725... as a single
        {0.0, 2, 2, "0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format(c.value, c.width, c.precision), c.text) << c.value;
    }
}

TEST(NumberFormat, AValueThatRoundsToZeroHasNoSign) {
    EXPECT_EQ(format(-0.2899999916553497314453125, 4, 0), "   0");
    EXPECT_EQ(format(-0.0, 4, 0), "   0");
    EXPECT_EQ(format(-0.004, 2, 2), "0.00");
    EXPECT_EQ(format(-0.5, 4, 0), "   0"); // a tie, to the even 0
    EXPECT_EQ(format(-0.51, 4, 0), "  -1");
}

TEST(NumberFormat, KeepsEighteenSignificantDigitsAndZerosTheRest) {
    // The value has 20 digits. Its first 18 are 639999989956319641 with 60 left over, so they
    // round up to ...642 and two zeros fill the places.
    EXPECT_EQ(format(63999998995631964160.0, 4, 0), "63999998995631964200");
    EXPECT_EQ(format(static_cast<double>(3.4028234663852886e38F), 4, 0),
              "340282346638528860000000000000000000000");
    EXPECT_EQ(format(-1e20, 4, 0), "-100000000000000000000");
    EXPECT_EQ(format(123456789012345678.0, 4, 2), "123456789012345680.00"); // the double is ...680
    // Doubles of this size are 2 apart, so the literal is already 12345678901234568 before it is
    // formatted; the decimals are zeros.
    EXPECT_EQ(format(12345678901234567.25, 2, 2), "12345678901234568.00");
    EXPECT_EQ(format(999999999999999999.6, 4, 0), "1000000000000000000");
}

TEST(NumberFormat, RightAlignsAndNeverCuts) {
    // The width is a minimum: short texts get spaces on the left, and 123456 at width 2 still
    // prints whole.
    EXPECT_EQ(format(7, 6, 1), "   7.0");
    EXPECT_EQ(format(123456, 2, 2), "123456.00");
    EXPECT_EQ(format(-3.25, 8, 2), "   -3.25");
}

TEST(NumberFormat, ExpandsEachConversionWithTheNextValue) {
    struct Case {
        const char* format;
        std::array<double, 3> values;
        std::size_t count;
        const char* text;
    };
    // A conversion needs digits for both width and precision, so %4f and %.2f stay as plain text
    // and use up no value. The same holds for a proper conversion once the values have run out, as
    // in the row with a single value.
    const Case cases[] = {
        {"%4.0fN/m/s          0            1mph          %2.2fN/m/s     1.8\n", {695, 3.0699975490570068359375}, 2,
         " 695N/m/s          0            1mph          3.07N/m/s     1.8\n"},
        {"%4.0fN/m/s          0            1mph          %2.2fN/m/s     %1.2f\n",
         {510, 1.32999908924102783203125, static_cast<double>(1.86F)}, 3,
         " 510N/m/s          0            1mph          1.33N/m/s     1.86\n"},
        {"100% sure %d %4f %.2f %", {1, 2, 3}, 3, "100% sure %d %4f %.2f %"}, // no conversion among them
        {"%1.0f %1.0f", {1}, 1, "1 %1.0f"},                                  // no value left
        {"no conversion", {}, 0, "no conversion"},
    };
    for (const Case& c : cases) {
        std::array<char, kMaxExpandedText> out{};
        // The array has room for three values, and the count limits the span to those that the row
        // supplies.
        const std::size_t length = expandFormat(c.format, std::span(c.values.data(), c.count), out);
        EXPECT_EQ(std::string(out.data(), length), c.text) << c.format;
    }
}

TEST(NumberFormat, ExpansionStopsAtTheEndOfItsBuffer) {
    std::array<char, 6> out{};
    const std::array<double, 1> value{12345678};
    // The number alone would take eight characters. It is cut after the four that fit behind "ab",
    // and the returned length is what was written, not what was needed.
    EXPECT_EQ(expandFormat("ab%4.0f", value, out), 6U);
    EXPECT_EQ(std::string(out.data(), 6), "ab1234");
}

// The integer path against the digits of the standard library: edges of its own (ties at every
// precision, the 18-digit limit, the ends of its 64-bit range, tiny values, the signs of zero)
// and random singles and doubles, each at every precision it can take and beyond.
TEST(NumberFormat, TheIntegerPathGivesTheTextOfTheExactDigits) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // 2^64 - 2048 is the largest double below 2^64, so it and 2^64 stand on either side of what a
    // 64-bit integer can hold. A value such as 9.995 at precision 1 becomes 10.0, where the carry
    // adds a digit in front.
    std::vector<double> values = {
        0.0, -0.0, 0.5, 1.5, 2.5, -0.5, 0.125, 0.375, 0.005, 9.995, 99.995, 0.015, 0.025, 1.005, 0.045,
        static_cast<double>(9.995F), static_cast<double>(0.005F), static_cast<double>(0.045F), 4.5e-19,
        999999999999999999.6, 999999999999999872.0, 1e18, 1e17, 99999999999999984.0, 0x1p59, 0x1p60,
        0x1p63, 0x1p64, 0x1p64 - 2048, 0x1.fffffffffffffp63, 1e19, 1e20, 0x1p-1, 0x1p-20, 0x1p-40, 0x1p-52,
        0x1p-53, 0x1p-62, 0x1p-63, 0x1p-64, 0x1p-65, 0x1.8p-62, 0x1.fffffffffffffp-1, 0x1.0000000000001p0,
        std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(), static_cast<double>(std::numeric_limits<float>::max()),
        static_cast<double>(std::numeric_limits<float>::min()),
        static_cast<double>(std::numeric_limits<float>::denorm_min()), kInf, -kInf, kNaN, -kNaN};
    std::mt19937_64 random(1856);
    for (int i = 0; i < 4000; ++i) {
        values.push_back(static_cast<double>(bitCast<float>(static_cast<std::uint32_t>(random()))));
        values.push_back(bitCast<double>(random()));
        // The program's own values: singles from 0.001 to 10^7, a few decimals typed.
        values.push_back(static_cast<double>(static_cast<float>(static_cast<double>(random() % 10000000000) / 1000)));
        // Exact ties: k / 2^n.
        values.push_back(std::ldexp(static_cast<double>(random() % 100000), -static_cast<int>(random() % 24)));
    }
    const int widths[] = {-1, 0, 1, 4, 30, kMaxWidth, kMaxWidth + 1};
    for (const double value : values) {
        for (int precision = -1; precision <= 21; ++precision) {
            // Goes through the seven widths as the precision rises, instead of trying each pair.
            // Precision -1 meets width -1, and so do 6, 13 and 20. Both lists go past their valid
            // ends, so the two routines must also agree on arguments out of range.
            const int width = widths[static_cast<std::size_t>(precision + 1) % std::size(widths)];
            ASSERT_EQ(format(value, width, precision), formatGeneral(value, width, precision))
                << std::hexfloat << value << " %" << width << "." << precision << "f";
            ASSERT_EQ(format(-value, width, precision), formatGeneral(-value, width, precision))
                << std::hexfloat << -value << " %" << width << "." << precision << "f";
        }
    }
}

// A format taken apart once expands to what it does each time, for any number of values and
// any room.
TEST(NumberFormat, ACompiledFormatExpandsAsTheFormatDoes) {
    // Besides the real line formats these are near misses: a lone percent sign, a missing width or
    // precision, flags, another conversion letter, and widths and precisions at and past the
    // largest 32-bit int.
    const char* const formats[] = {
        kStandardLineFormat, kHighSpeedLineFormat, "", "%", "%%", "%4.0f", "a%4.0f%", "%1.0f%1.0f%1.0f", "%.2f %4f %4.f %4.2",
        "%-1.2f %+1.2f %1.2e", "%2147483647.1f|%2147483648.1f|%1.2147483648f", "%0.0f%00.00f", "x %1.2f y %3.1f z",
        "%1.2f%", "100% %1.1f 50%"};
    const std::array<double, 4> values{3.25, -0.125, 1e30, std::numeric_limits<double>::quiet_NaN()};
    for (const char* const f : formats) {
        for (std::size_t count = 0; count <= values.size(); ++count) {
            // The number of values is part of compiling, since a conversion without a value stays
            // as text; a format compiled for one count is therefore expanded with just that many
            // values.
            const CompiledFormat compiled = compileFormat(f, count);
            ASSERT_TRUE(compiled.complete) << f;
            // Rooms of 0, 3 and 7 bytes make the output end inside text or inside a number, so
            // both routines must cut at the same character and return the same length.
            for (const std::size_t room : {std::size_t{0}, std::size_t{3}, std::size_t{7}, kMaxExpandedText}) {
                std::array<char, kMaxExpandedText> expected{};
                std::array<char, kMaxExpandedText> got{};
                const std::span<const double> given(values.data(), count);
                const std::size_t expectedLength = expandFormat(f, given, std::span(expected.data(), room));
                const std::size_t length = expandCompiled(compiled, given, std::span(got.data(), room));
                EXPECT_EQ(std::string(got.data(), length), std::string(expected.data(), expectedLength))
                    << f << " with " << count << " values in " << room << " bytes";
            }
        }
    }
    // Nine conversions with a value for each are more than a compiled format takes, and complete
    // reports it. The loop above passes at most four values, so there it must be true.
    EXPECT_FALSE(compileFormat("%1.0f%1.0f%1.0f%1.0f%1.0f%1.0f%1.0f%1.0f%1.0f", 9).complete);
}

} // namespace
