// The number reader of "%f": what it takes of a text, and the single it stores, to the bit.
#include "numbertext/number_reader.h"
#include "runtime/bit_cast.h"
#include "runtime/chars.h"
#include "support/headless.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct StringSource {
    std::string_view text;
    std::size_t position = 0;
    int get() { return position < text.size() ? static_cast<unsigned char>(text[position++]) : kSourceEnded; }
    void unget(int) { --position; }
};

struct Read {
    ReadResult result;
    float value;
    std::size_t consumed; // keys taken for good; the held-back one is not among them
};

Read readFrom(std::string_view text, float start = -7.0F) {
    StringSource source{text};
    float value = start;
    const ReadResult result = readNumber(source, value);
    return {result, value, source.position};
}

std::uint32_t bits(float value) { return bitCast<std::uint32_t>(value); }

TEST(NumberReader, AgreesWithEveryLineOfTheDecimalToSingleTable) {
    std::ifstream data(VELMORA_TEST_DATA "/decimal-to-single.txt");
    ASSERT_TRUE(data) << "missing test data";
    std::string line;
    int checked = 0;
    while (std::getline(data, line)) {
        std::istringstream fields(line);
        std::string hex;
        std::string decimal;
        fields >> hex >> decimal;
        const auto expected = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
        const Read read = readFrom(decimal);
        ASSERT_EQ(read.result, ReadResult::Stored) << decimal;
        ASSERT_EQ(bits(read.value), expected) << decimal;
        ASSERT_EQ(read.consumed, decimal.size()) << decimal;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// The common cell's text read at once: the reader's value wherever it takes the text whole, and
// nothing for any other text (which the reader then reads itself).
TEST(NumberReader, APlainDecimalIsWhatTheReaderTakesWholeFromIt) {
    const std::vector<std::string_view> plain = {"0", "50", "48.84", ".5", "5.", "007.250", "0.000000000000000",
                                                 "123456789012345678", "12345678.901234567", "16777217", "3.4028236"};
    for (const std::string_view text : plain) {
        const std::optional<float> quick = plainDecimal(text);
        const Read read = readFrom(text);
        ASSERT_TRUE(quick.has_value()) << text;
        ASSERT_EQ(read.result, ReadResult::Stored) << text;
        ASSERT_EQ(read.consumed, text.size()) << text;
        EXPECT_EQ(bits(*quick), bits(read.value)) << text;
    }
    const std::vector<std::string_view> otherwise = {"", ".", "1.2.3", "1e5", "-5", "+5", " 5", "5 ", "5,5", "1234567890123456789",
                                                     "0.0000000000000001x", "INF"};
    for (const std::string_view text : otherwise) {
        EXPECT_FALSE(plainDecimal(text).has_value()) << text;
    }
    // Random digits and points of every length it takes.
    std::mt19937 random(4711);
    for (int i = 0; i < 20000; ++i) {
        std::string text(static_cast<std::size_t>(1 + random() % kMaxSignificantDigits), '0');
        for (char& c : text) {
            c = static_cast<char>('0' + random() % 10);
        }
        if (random() % 4 != 0) {
            text[random() % text.size()] = '.';
        }
        const std::optional<float> quick = plainDecimal(text);
        if (text == ".") {
            continue;
        }
        const Read read = readFrom(text);
        ASSERT_TRUE(quick.has_value()) << text;
        ASSERT_EQ(bits(*quick), bits(read.value)) << text;
    }
}

// Short values are read by one single-precision operation; the text's own correctly rounded
// conversion must agree, for every exponent that way takes and significands around the edges
// of exactness (ties of a single's last bit among them).
TEST(NumberReader, AShortValueIsTheNearestSingleAsItsTextConvertsToOne) {
    std::vector<std::uint64_t> significands;
    for (std::uint64_t s = 1; s < 2000; ++s) {
        significands.push_back(s);
    }
    for (const std::uint64_t around : {std::uint64_t{1} << 23, std::uint64_t{1} << 24, std::uint64_t{9999999},
                                       std::uint64_t{16777215}, std::uint64_t{12345678}}) {
        for (std::uint64_t s = around - 40; s <= around + 40; ++s) {
            significands.push_back(s);
        }
    }
    for (const std::uint64_t significand : significands) {
        for (std::int64_t exponent = -12; exponent <= 12; ++exponent) {
            const std::string text = std::to_string(significand) + "e" + std::to_string(exponent);
            float expected = 0;
            ASSERT_TRUE(singleFromText(text.data(), text.data() + text.size(), expected)) << text;
            const float read = decimalToSingle(false, significand, exponent, 0);
            ASSERT_EQ(bits(read), bits(expected)) << text;
        }
    }
}

TEST(NumberReader, AppliesTheRulesAtTheEdgesOfTheSingleRange) {
    struct Case {
        const char* text;
        float expected;
    };
    const float largest = 0x1.fffffep127F;
    const Case cases[] = {
        // 2^128 and above: infinity of its sign.
        {"3.40282366920938464e38", kInfinity}, // 18 digits just above 2^128
        {"-1e39", -kInfinity},
        {"1e4933", kInfinity},
        {"9e99999", kInfinity},
        // From 2^127 to below 2^128: truncated toward zero, never infinity.
        {"3.4028235e38", 0x1.fffffep127F},           // nearest would be the largest single too
        {"3.40282365e38", largest},                  // nearest would round up to infinity
        {"3.402823669209384634e38", largest},        // the 18 digits kept are below 2^128
        {"1.7014118346046923173e38", 0x1p127F},      // 2^127 itself, digits past 18 dropped
        {"2.55211775190703848e38", 0x1.8p127F},      // 1.5 x 2^127 plus a little: truncated
        {"2.5521177519070384e38", 0x1.7ffffep127F},  // and a little below it
        {"-3.40282365e38", -largest},
        // Below 2^-149: zero; from 2^-149 on: nearest.
        {"1e-45", 0.0F},
        {"-7e-46", -0.0F},
        {"1e-99999", 0.0F},
        {"1.401298464324817e-45", 0.0F},             // a hair below 2^-149
        {"1.4012984643248171e-45", 0x1p-149F},       // a hair above
        {"2.1e-45", 0x1p-149F},
        {"2.2e-45", 0x1p-148F},
        // Only 18 significant digits count; further ones scale.
        {"1234567890123456789", 1234567890123456789e0F},
        {"0.00000000000000000000000000001", 1e-29F},
        {"100000000000000000000000000000000000000", 1e38F},
        {"123456789012345678999999", 123456789012345678000000e0F},
    };
    for (const Case& c : cases) {
        const Read read = readFrom(c.text);
        ASSERT_EQ(read.result, ReadResult::Stored) << c.text;
        EXPECT_EQ(bits(read.value), bits(c.expected)) << c.text << " gave " << read.value;
    }
}

TEST(NumberReader, ReadsSignsPointsExponentsAndSpecialWords) {
    struct Case {
        const char* text;
        ReadResult result;
        float value;           // the target afterwards (starts at -7)
        std::size_t consumed;  // keys taken for good
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"12\r", ReadResult::Stored, 12, 2},
        {"\r\t 12 ", ReadResult::Stored, 12, 5},
        {"1.5e\r", ReadResult::Stored, 1.5F, 4},         // an e with no digit is exponent 0, consumed
        {"1.5e+\r", ReadResult::Stored, 1.5F, 5},
        {"25e-1x", ReadResult::Stored, 2.5F, 5},
        {"1.2.3", ReadResult::Stored, 1.2F, 3},          // the second point ends the number
        {".5", ReadResult::Stored, 0.5F, 2},
        {"5.", ReadResult::Stored, 5, 2},
        {"+4", ReadResult::Stored, 4, 2},
        {"-0", ReadResult::Stored, -0.0F, 2},
        {"2,5", ReadResult::Stored, 2, 1},
        {"-INF", ReadResult::Stored, -kInfinity, 4}, // complete at F, no key after it needed
        {"+INFINITY", ReadResult::Stored, kInfinity, 4},
        {"+NAN", ReadResult::Stored, nan, 4},
        {"-NAN", ReadResult::Stored, -nan, 4},
        {"INF", ReadResult::NotStored, -7, 0},           // without a sign letters start no number
        {"e5", ReadResult::NotStored, -7, 0},
        {"+IN?", ReadResult::NotStored, -7, 3},          // the keys before the mismatch are lost
        {"-inf", ReadResult::NotStored, -7, 1},          // capitals only
        {"-NAB", ReadResult::NotStored, -7, 3},
        {".\r", ReadResult::NotStored, -7, 1},           // a lone point
        {"-\r", ReadResult::NotStored, -7, 1},           // a lone sign
        {"-.x", ReadResult::NotStored, -7, 2},
        {"", ReadResult::Ended, -7, 0},
        {" \r\n", ReadResult::Ended, -7, 3},
        {"-", ReadResult::Ended, -7, 1},
        {"+IN", ReadResult::Ended, -7, 3},
        {"50", ReadResult::Stored, 50, 2},               // the end of the keys completes a number
    };
    for (const Case& c : cases) {
        const Read read = readFrom(c.text);
        EXPECT_EQ(read.result, c.result) << c.text;
        EXPECT_EQ(bits(read.value), bits(c.value)) << c.text << " gave " << read.value;
        EXPECT_EQ(read.consumed, c.consumed) << c.text;
    }
}

TEST(NumberReader, MemoryStaysBoundedAndTheValueRightWithEndlessDigits) {
    EXPECT_EQ(readFrom("0." + std::string(200000, '0') + "1").value, 0.0F);
    EXPECT_EQ(readFrom("0." + std::string(200000, '0') + "1e4932").value, 0.0F);
    EXPECT_EQ(readFrom("1" + std::string(200000, '0') + "e-199962").value, 1e38F);
}

TEST(NumberReader, TheValueDecidesNotTheExponentTyped) {
    struct Case {
        std::string text;
        float expected;
    };
    const std::string zeros(5000, '0');
    const Case cases[] = {
        {"0." + zeros + "1e5010", 1e9F},      // 10^9: an exponent above 4932 and an ordinary value
        {"0." + zeros + "25e5001", 2.5F},
        {"0." + zeros + "1e4960", 1e-41F},    // a denormal single
        {"0." + zeros + "1e4950", 0.0F},      // 10^-51: below 2^-149
        {"-0." + zeros + "3e5038", -3e37F},
        {"0." + zeros + "1e5041", kInfinity}, // 10^40: beyond 2^128
        {"0.01e4934", kInfinity},             // 10^4932: within the extended range, beyond 2^128
        {"1e5000", kInfinity},                // beyond the extended range: infinity, no fault
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(c.text.size() > 40 ? c.text.size() - 20 : 0));
        Read read{};
        const auto end = endOf([&] { read = readFrom(c.text); });
        ASSERT_FALSE(end.has_value()) << end->message;
        EXPECT_EQ(read.result, ReadResult::Stored);
        EXPECT_EQ(bits(read.value), bits(c.expected)) << read.value;
        EXPECT_EQ(read.consumed, c.text.size());
    }
}

TEST(NumberReader, DigitsLeavingTheExtendedRangeAreAnOverflowUnlessTheExponentTypedIsAbove4932) {
    struct Case {
        std::string text;
        bool fault;
    };
    const Case cases[] = {
        {"2e4932", true},
        {"20e4931", true},
        {"0.2e4933", false}, // the exponent typed is above 4932
        {"1e4933", false},
        {"1e4932", false}, // within the extended range (its largest is 1.19e4932), then infinity
        {"1" + std::string(4950, '0'), true},          // no exponent typed at all
        {"1000000000000000000000000000000e4920", true}, // the digits past 18 scale it out
        {"1" + std::string(4950, '0') + "e-100", false},
        {std::string(200000, '1'), true},
        {"-3e4932", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        Read read{};
        const auto end = endOf([&] { read = readFrom(c.text); });
        if (c.fault) {
            ASSERT_TRUE(end.has_value());
            EXPECT_EQ(end->status, 3);
            EXPECT_EQ(end->message, "Floating point error: Overflow.\nAbnormal program termination\r\n");
        } else {
            ASSERT_FALSE(end.has_value());
            EXPECT_EQ(std::fabs(read.value), kInfinity);
        }
    }
}

} // namespace
