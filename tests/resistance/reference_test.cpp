// An independent check of the model and the search over many random vehicles: the same numeric
// rules carried out in exact rational arithmetic (GMP), rounding by hand to the 64-bit
// significand of the extended format after each operation and to 24 bits at each store. It
// finds any place where the compiled code does not evaluate in extended, groups differently,
// contracts an operation or rounds twice where it should not. (Evaluating in double instead of
// extended changes some of these 3000 vehicles; a few hundred would not show it.)
#include "resistance/model.h"
#include "resistance/search.h"
#include "support/headless.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kExtendedBits = 64;
constexpr int kSingleBits = 24;

mpq_class timesPowerOfTwo(const mpq_class& value, long shift);

mpq_class exactly(double value) {
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent); // value = fraction x 2^exponent
    const auto significand = static_cast<std::uint64_t>(std::ldexp(std::fabs(fraction), 64));
    const mpq_class result = timesPowerOfTwo(mpq_class(mpz_class(std::to_string(significand))), exponent - 64);
    return fraction < 0 ? mpq_class(-result) : result;
}

mpq_class exactly(const Extended& value) {
    const mpq_class result =
        timesPowerOfTwo(mpq_class(mpz_class(std::to_string(value.significand()))), value.exponent() - 63);
    return value.negative() ? mpq_class(-result) : result;
}

mpq_class timesPowerOfTwo(const mpq_class& value, long shift) {
    mpq_class result = value;
    if (shift >= 0) {
        mpq_mul_2exp(result.get_mpq_t(), result.get_mpq_t(), static_cast<mp_bitcnt_t>(shift));
    } else {
        mpq_div_2exp(result.get_mpq_t(), result.get_mpq_t(), static_cast<mp_bitcnt_t>(-shift));
    }
    return result;
}

// The value rounded to nearest, ties to even, with `bits` significant bits (normal range only:
// the random vehicles stay far from both ends of the single range).
mpq_class rounded(const mpq_class& value, int bits) {
    if (value == 0) {
        return value;
    }
    const mpq_class magnitude = abs(value);
    // The exponent e with 2^e <= magnitude < 2^(e+1).
    long e = static_cast<long>(mpz_sizeinbase(magnitude.get_num_mpz_t(), 2)) -
             static_cast<long>(mpz_sizeinbase(magnitude.get_den_mpz_t(), 2));
    while (timesPowerOfTwo(mpq_class(1), e) > magnitude) {
        --e;
    }
    while (timesPowerOfTwo(mpq_class(1), e + 1) <= magnitude) {
        ++e;
    }
    const mpq_class scaled = timesPowerOfTwo(magnitude, bits - 1 - e);
    mpz_class whole = scaled.get_num() / scaled.get_den();
    const mpq_class rest = scaled - mpq_class(whole);
    if (rest > mpq_class(1, 2) || (rest == mpq_class(1, 2) && mpz_odd_p(whole.get_mpz_t()) != 0)) {
        ++whole;
    }
    const mpq_class result = timesPowerOfTwo(mpq_class(whole), e - (bits - 1));
    return value < 0 ? mpq_class(-result) : result;
}

mpq_class ext(const mpq_class& value) { return rounded(value, kExtendedBits); }
mpq_class single(const mpq_class& value) { return rounded(ext(value), kSingleBits); }

struct Reference {
    mpq_class a, b, c, r1;
};

Reference referenceModel(VehicleClass vehicleClass, const VehicleInputs& in) {
    const ClassCoefficients& k = coefficientsOf(vehicleClass);
    Reference r;
    const mpq_class weight = exactly(in.weight);
    r.a = single(ext(weight * exactly(k.aPerTonne)) + ext(exactly(in.axles) * exactly(k.aPerAxle)));
    r.b = single(weight * exactly(k.bPerTonne));
    switch (k.cRule) {
    case CRule::DragTimesArea:
        r.c = single(ext(exactly(in.dragCoefficient) * exactly(k.cFactor)) * exactly(in.frontalArea));
        break;
    case CRule::Fixed:
        r.c = single(exactly(k.cFactor));
        break;
    case CRule::LengthTimesFactor:
        r.c = single(exactly(in.length) * exactly(k.cFactor));
        break;
    }
    const mpq_class speed = exactly(k.referenceSpeed);
    const mpq_class square = ext(speed * speed);
    r.r1 = single(ext(square * r.c) + ext(r.a + ext(r.b * speed)));
    return r;
}

mpq_class referenceResistance(const mpq_class& power, const mpq_class& a, const mpq_class& t) {
    return single(ext(power * t) + ext(a + ext(t * exactly(kMetresPerSecondPerMph))));
}

TEST(ReferenceArithmetic, RandomVehiclesAgreeToTheBitWithExactArithmetic) {
    openHeadless("");
    // The step values t0, t1, ... by the same exact rules, far enough for every vehicle below.
    std::vector<mpq_class> steps{mpq_class(0)};
    for (int i = 0; i < 12000; ++i) {
        steps.push_back(single(steps.back() + exactly(kFrictionStep)));
    }
    std::mt19937 random(20010726);
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    const std::array classes = {VehicleClass::Locomotive,          VehicleClass::PassengerCar,
                                VehicleClass::FreightCar,          VehicleClass::TofcCar,
                                VehicleClass::HighSpeedLocomotive, VehicleClass::HighSpeedPassengerCar};
    for (int vehicle = 0; vehicle < 3000; ++vehicle) {
        const VehicleClass vehicleClass = classes[static_cast<std::size_t>(vehicle) % classes.size()];
        const VehicleInputs inputs{std::floor(uniform(1, 13)), uniform(0.5F, 300), uniform(0, 15), uniform(0.2F, 2),
                                   uniform(5, 40)};
        SCOPED_TRACE(testing::Message() << "vehicle " << vehicle << ": axles " << inputs.axles << " weight "
                                        << inputs.weight << " area " << inputs.frontalArea << " drag "
                                        << inputs.dragCoefficient << " length " << inputs.length);
        ResistanceModel model = buildResistanceModel(vehicleClass, inputs);
        const Reference expected = referenceModel(vehicleClass, inputs);
        ASSERT_EQ(exactly(model.a), expected.a);
        ASSERT_EQ(exactly(model.b), expected.b);
        ASSERT_EQ(exactly(model.c), expected.c);
        ASSERT_EQ(exactly(model.targetResistance), expected.r1);

        // R2 grows with t, so the first step whose R2 exceeds R1 is found by bisection; the
        // search then ends one step past it (or at t0 when R1 is already below a).
        const mpq_class power = exactly(model.coefficients->power);
        ASSERT_TRUE(searchFrictionCoefficient(model));
        std::size_t expectedStep = 0;
        if (expected.r1 >= referenceResistance(power, expected.a, steps[0])) {
            std::size_t low = 1;
            std::size_t high = steps.size() - 2;
            ASSERT_LT(expected.r1, referenceResistance(power, expected.a, steps[high])) << "too few steps";
            while (low < high) {
                const std::size_t middle = (low + high) / 2;
                if (referenceResistance(power, expected.a, steps[middle]) > expected.r1) {
                    high = middle;
                } else {
                    low = middle + 1;
                }
            }
            expectedStep = low + 1;
        }
        ASSERT_EQ(exactly(model.frictionCoefficient), steps[expectedStep]) << "step " << expectedStep;
    }
}

} // namespace
