// The quick look at an expression in double: wherever it tells a stored single, that single is
// the one the extended arithmetic stores, and it tells nothing where the double alone would
// store another one.
#include "extended/estimate.h"
#include "extended/extended.h"
#include "resistance/coefficients.h"
#include "runtime/bit_cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace {

// x + y in both arithmetics: the estimate's single, if it tells one, and the extended store.
struct Stores {
    std::optional<float> quick;
    float extended;
};
Stores sumOf(double x, double y) {
    return {(Estimate::fromDouble(x) + Estimate::fromDouble(y)).storedSingle(), storeSingle(widen(x) + widen(y))};
}
// x * k + y * l, the shape of the terms of the model.
Stores productSumOf(float x, double k, float y, double l) {
    const Estimate quick = Estimate::fromSingle(x) * Estimate::fromDouble(k) + Estimate::fromSingle(y) * Estimate::fromDouble(l);
    return {quick.storedSingle(), storeSingle(widen(x) * widen(k) + widen(y) * widen(l))};
}

std::string bitsOf(float value) { return std::to_string(bitCast<std::uint32_t>(value)); }

// The midpoint between the single s and the one above it, as a double (25 bits: exact).
double midpointAbove(float s) {
    return (static_cast<double>(s) + static_cast<double>(std::nextafter(s, std::numeric_limits<float>::infinity()))) / 2;
}

TEST(Estimate, TellsTheCommonValuesAndTheyAreTheExtendedOnes) {
    struct Case {
        float x;
        double k;
        float y;
        double l;
    };
    // A freight car's a, a locomotive's, a high-speed car's c, and values of other binades.
    const Case cases[] = {
        {48.84F, 7.4, 4, 81.25}, {95.97F, 6.4, 6, 129}, {25.5F, 0.025, 0, 0}, {1.2345678e-20F, 2.9, 3.3e-21F, 0.11},
        {3e20F, 0.33, 7, 0.573}, {-12.5F, 2.9, 40, 89},
    };
    for (const Case& c : cases) {
        const Stores stores = productSumOf(c.x, c.k, c.y, c.l);
        ASSERT_TRUE(stores.quick.has_value()) << c.x << " " << c.k;
        EXPECT_EQ(bitsOf(*stores.quick), bitsOf(stores.extended)) << c.x << " " << c.k;
    }
}

// Just above a midpoint, by less than half a double's unit: the double sum is the midpoint itself,
// whose tie goes to the even single, where the extended sum keeps what lies above it and rounds up.
TEST(Estimate, TellsNothingNearAMidpointWhereTheDoubleAloneWouldStoreAnotherSingle) {
    const float evenSingles[] = {1.0F, 1000.0F, 3.0F, 0x1.fffffcp+10F, 12345.0F};
    for (const float s : evenSingles) {
        ASSERT_EQ(bitCast<std::uint32_t>(s) & 1, 0U) << s;
        const double midpoint = midpointAbove(s);
        for (const double above : {std::ldexp(midpoint, -60), std::ldexp(midpoint, -55), -std::ldexp(midpoint, -60)}) {
            SCOPED_TRACE(testing::Message() << s << " and " << above);
            const Stores stores = sumOf(midpoint, above);
            const auto doubleAlone = static_cast<float>(midpoint + above);
            if (above > 0) {
                ASSERT_NE(bitsOf(doubleAlone), bitsOf(stores.extended)) << "no trap for the double";
            }
            EXPECT_FALSE(stores.quick.has_value());
        }
    }
}

TEST(Estimate, TellsNothingOfValuesOutsideTheOrdinarySingles) {
    const double infinity = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 0x1p-140, -0x1p-130, 0x1p127, 0x1.fffffffp127, 0x1p200, infinity, -infinity,
                             std::numeric_limits<double>::quiet_NaN()};
    for (const double value : values) {
        EXPECT_FALSE((Estimate::fromDouble(value) + Estimate::fromDouble(0.0)).storedSingle().has_value()) << value;
    }
    // A rounded product less nearly itself: the bound is far larger than what is left.
    const Estimate product = Estimate::fromDouble(1e30) * Estimate::fromDouble(1.1);
    EXPECT_FALSE((product + Estimate::fromDouble(-product.value() + 1e10)).storedSingle().has_value());
    // Extended values beyond the double's range are not known at all.
    EXPECT_TRUE(std::isnan(Estimate::fromExtended(Extended::exactly(1, 2000)).value()));
}

// Random sums and products of the model's shape, and sums aimed at midpoints from both sides:
// whatever the estimate tells is the extended store, and it tells nearly every ordinary value.
TEST(Estimate, AgreesWithTheExtendedStoreWheneverItTells) {
    std::mt19937_64 random(19590829);
    std::uniform_real_distribution<float> weight(0.5F, 300);
    std::uniform_real_distribution<double> factor(0.001, 200);
    std::uniform_int_distribution<int> offset(40, 70);
    int told = 0;
    int asked = 0;
    for (int i = 0; i < 200000; ++i) {
        const float x = weight(random);
        const float y = std::floor(weight(random) / 20);
        const Stores stores = productSumOf(x, factor(random), y, factor(random));
        ++asked;
        if (stores.quick) {
            ++told;
            ASSERT_EQ(bitsOf(*stores.quick), bitsOf(stores.extended)) << i;
        }
        const double midpoint = midpointAbove(x);
        const double near = std::ldexp(midpoint, -offset(random)) * ((i & 1) != 0 ? 1 : -1);
        const Stores aimed = sumOf(midpoint, near);
        if (aimed.quick) {
            ASSERT_EQ(bitsOf(*aimed.quick), bitsOf(aimed.extended)) << midpoint << " " << near;
        }
    }
    EXPECT_GT(told, asked - asked / 1000);
}

// A cut extended constant lies within its bound of the constant.
TEST(Estimate, AnExtendedConstantIsWithinItsBound) {
    for (const ClassCoefficients& k : classCoefficients) {
        const Estimate power = Estimate::fromExtended(k.power);
        const Extended difference = k.power + widen(-power.value());
        const double magnitude =
            difference.kind() == Extended::Kind::Zero ? 0 : std::ldexp(static_cast<double>(difference.significand()), difference.exponent() - 63);
        EXPECT_LE(magnitude, power.bound());
        EXPECT_GT(power.bound(), 0);
    }
}

} // namespace
