// "%W.Pf": ties to even from the exact value, no sign on a zero, 18 significant digits, never cut.
#include "numbertext/number_format.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

std::string format(double value, int width, int precision) {
    std::array<char, kMaxNumberText> out{};
    return {out.data(), formatFixed(value, width, precision, out.data())};
}

TEST(NumberFormat, RoundsTiesToEvenFromTheExactValue) {
    struct Case {
        double value;
        int width, precision;
        const char* text;
    };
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
    EXPECT_EQ(format(63999998995631964160.0, 4, 0), "63999998995631964200");
    EXPECT_EQ(format(static_cast<double>(3.4028234663852886e38F), 4, 0),
              "340282346638528860000000000000000000000");
    EXPECT_EQ(format(-1e20, 4, 0), "-100000000000000000000");
    EXPECT_EQ(format(123456789012345678.0, 4, 2), "123456789012345680.00"); // the double is ...680
    EXPECT_EQ(format(12345678901234567.25, 2, 2), "12345678901234568.00");
    EXPECT_EQ(format(999999999999999999.6, 4, 0), "1000000000000000000");
}

TEST(NumberFormat, RightAlignsAndNeverCuts) {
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
        const std::size_t length = expandFormat(c.format, std::span(c.values.data(), c.count), out);
        EXPECT_EQ(std::string(out.data(), length), c.text) << c.format;
    }
}

TEST(NumberFormat, ExpansionStopsAtTheEndOfItsBuffer) {
    std::array<char, 6> out{};
    const std::array<double, 1> value{12345678};
    EXPECT_EQ(expandFormat("ab%4.0f", value, out), 6U);
    EXPECT_EQ(std::string(out.data(), 6), "ab1234");
}

} // namespace
