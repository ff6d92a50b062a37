// The fit of the friction line: its numbers to four digits, and the --curve table on every
// platform, against values worked out apart from the program (tests/commandline/fit_test.py does
// so for every row of one vehicle of each class; these rows are that evaluation's).
#include "commandline/fit.h"
#include "support/command_line.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

TEST(FitNumbers, FourSignificantDigitsInPlainDecimals) {
    struct Case {
        double value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, "0"},
        {-0.0, "0"},
        {695, "695.0"},
        {3501.914, "3502"},
        {0.695, "0.6950"},
        {-45.2349, "-45.23"},
        {12346, "12350"},
        {12345, "12340"},   // a tie, to the even digit
        {99994, "99990"},
        {99996, "100000"},  // the carry adds a digit before the point
        {9.99951, "10.00"}, // and moves the point
        {0.000123456, "0.0001235"},
        {1e-7, "0.0000001000"},
        {2.5e9, "2500000000"},
        // As the result line writes them.
        {std::numeric_limits<double>::infinity(), "+INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "+NAN"},
        {-std::numeric_limits<double>::quiet_NaN(), "-NAN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fourDigits(c.value), c.text) << c.value;
    }
}

TEST(FitTable, TheFreightCarsRowsAreTheSameOnEveryPlatform) {
    const ProgramOutcome outcome = runArguments({"--class", "freight", "--axles", "4", "--weight", "50", "--curve"});
    ASSERT_EQ(outcome.exitStatus, 0) << describe(outcome);
    EXPECT_EQ(outcome.standardError, "");
    const std::string eol(kLineEnd);
    const std::string& table = outcome.standardOutput;
    EXPECT_EQ(lineCount(table), 122U) << "a header and every mph from 0 to 120";
    EXPECT_TRUE(table.starts_with("mph,resistance_model_kN,friction_line_kN,difference_percent" + eol +
                                  "0,0.6950,0.6950,0" + eol + "1,0.6989,0.6964,-0.3662" + eol))
        << table.substr(0, 200);
    for (const std::string row : {"30,1.025,1.005,-1.913", "100,3.502,3.514,0.3491"}) {
        EXPECT_NE(table.find(eol + row + eol), std::string::npos) << row;
    }
    EXPECT_TRUE(table.ends_with(eol + "120,4.648,4.621,-0.6005" + eol)) << table.substr(table.size() - 100);
}

} // namespace
