// The model terms, the coefficient search and the result line, to the last bit and digit.
#include "resistance/model.h"
#include "resistance/search.h"
#include "support/headless.h"
#include "support/step_loop.h"
#include "support/x87.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// A vehicle as the case tables give it. The name takes no part in the calculation; it goes into
// SCOPED_TRACE, so a failure inside a loop tells which row it came from.
struct Vehicle {
    const char* name;
    VehicleClass vehicleClass;
    VehicleInputs inputs; // axles, weight, frontalArea, dragCoefficient, length
};

// Fills the inputs in the order the struct declares them. The defaults let a row give only what
// its class uses: a freight car needs axles and weight alone, while a high-speed passenger car
// must also pass area and drag to get as far as its length.
VehicleInputs answers(float axles, float weight, float area = 0, float drag = 1, float length = 0) {
    return VehicleInputs{axles, weight, area, drag, length};
}

// The expected values are compared with EXPECT_EQ, without a tolerance, so each must be the very
// single the model stores. That is why 5.73 is written 5.730000019073486328125F, the full decimal
// expansion of the nearest single.
struct TermsCase {
    Vehicle vehicle;
    float a, b, c, r1;
};

TEST(ResistanceModel, FormsTheTermsInExtendedAndStoresSingles) {
    const TermsCase cases[] = {
        {{"locomotive", VehicleClass::Locomotive, answers(4, 100, 10, 1)}, 1156, 33, 5.730000019073486328125F,
         14082.3369140625F},
        {{"passenger car", VehicleClass::PassengerCar, answers(4, 50)}, 836, 16.5F, 0.910000026226043701171875F,
         3392.203369140625F},
        {{"freight car", VehicleClass::FreightCar, answers(4, 50)}, 695, 8.25F, 1.2200000286102294921875F,
         3501.9140625F},
        {{"TOFC car", VehicleClass::TofcCar, answers(4, 30)}, 443, 3.2999999523162841796875F,
         4.44999980926513671875F, 9483.6142578125F},
        {{"high-speed locomotive", VehicleClass::HighSpeedLocomotive, answers(4, 68, 10, 1)}, 564,
         7.480000019073486328125F, 5.730000019073486328125F, 72969.3671875F},
        {{"high-speed passenger car", VehicleClass::HighSpeedPassengerCar, answers(4, 50, 0, 1, 25)}, 510, 5.5F,
         0.625F, 8931.1162109375F},
        {{"all zero", VehicleClass::Locomotive, answers(0, 0, 0, 0)}, 0, 0, 0, 0},
        {{"negative drag", VehicleClass::Locomotive, answers(4, 100, 10, -1)}, 1156, 33, -5.730000019073486328125F,
         -8819.873046875F},
        // Only the class's own fields enter: a freight car's c is 1.22 whatever else is set.
        {{"freight car ignores area and length", VehicleClass::FreightCar, answers(4, 50, 99, 7, 99)}, 695, 8.25F,
         1.2200000286102294921875F, 3501.9140625F},
    };
    for (const TermsCase& c : cases) {
        SCOPED_TRACE(c.vehicle.name);
        const ResistanceModel model = buildResistanceModel(c.vehicle.vehicleClass, c.vehicle.inputs);
        EXPECT_EQ(model.a, c.a);
        EXPECT_EQ(model.b, c.b);
        EXPECT_EQ(model.c, c.c);
        EXPECT_EQ(model.targetResistance, c.r1);
    }
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Pins the square by itself, before any store to a single could hide an error in its last bits.
// The first argument of Extended::exactly is the whole 64-bit significand, the second the power of
// two that scales it: 0xF9CE52DECA255497 is about 0.9758 x 2^64, and times 2^-53 that gives about
// 0.9758 x 2048 = 1998.4.
TEST(ResistanceModel, TheSpeedSquaredIsTheSpeedTimesItselfInExtended) {
    // 1998.4476160000000558581 and 12490.297600000001143172, rounded once.
    const Extended speed = widen(coefficientsOf(VehicleClass::FreightCar).referenceSpeed);
    EXPECT_TRUE(identical(speed * speed, Extended::exactly(0xF9CE52DECA255497, -53)));
    const Extended highSpeed = widen(coefficientsOf(VehicleClass::HighSpeedPassengerCar).referenceSpeed);
    EXPECT_TRUE(identical(highSpeed * highSpeed, Extended::exactly(0xC32930BE0DED2D94, -50)));
}

// Infinity has to pass through the sums like an ordinary value. The other addends are finite, so
// no infinity meets its opposite and no NaN arises; the inputs that do bring that about are in
// FaultsStopBeforeAnyResult.
TEST(ResistanceModel, AnInfiniteWeightGivesInfiniteTermsWithoutAFault) {
    const ResistanceModel model = buildResistanceModel(VehicleClass::FreightCar, answers(4, kInfinity));
    EXPECT_EQ(model.a, kInfinity);
    EXPECT_EQ(model.b, kInfinity);
    EXPECT_EQ(model.targetResistance, kInfinity);
}

// How many steps of 0.01 from 0 reach t: the step values are unique and increasing.
int stepsTo(float t) {
    float step = 0;
    int count = 0;
    while (step < t) {
        step = nextFrictionCoefficient(step);
        ++count;
    }
    return step == t ? count : -1;
}

// What one vehicle must give: the number of steps taken, the t reached by them, and the line as it
// appears on standard output, with "\r\n" at its end.
struct SearchCase {
    Vehicle vehicle;
    int steps;
    float t;
    const char* line;
};

class SearchTest : public ::testing::Test {};

TEST_F(SearchTest, StepsToTheFrictionCoefficientAndPrintsTheLine) {
    // The search ends one step past the first t whose R2 exceeds R1. With R1 equal to a, both 0,
    // R2 at t = 0 is 0 and does not exceed it; R2 at 0.01 does, and t has by then moved on to
    // 0.02, hence 2 steps. With R1 below a, R2 at t = 0 is already greater and t stays 0.
    const SearchCase cases[] = {
        {{"locomotive", VehicleClass::Locomotive, answers(4, 100, 10, 1)}, 1409, 14.0902271270751953125F,
         "1156N/m/s          0            1mph          14.09N/m/s     1.8\r\n"},
        {{"passenger car", VehicleClass::PassengerCar, answers(4, 50)}, 280, 2.799997806549072265625F,
         " 836N/m/s          0            1mph          2.80N/m/s     1.8\r\n"},
        {{"freight car", VehicleClass::FreightCar, answers(4, 50)}, 307, 3.0699975490570068359375F,
         " 695N/m/s          0            1mph          3.07N/m/s     1.8\r\n"},
        {{"TOFC car", VehicleClass::TofcCar, answers(4, 30)}, 986, 9.86013031005859375F,
         " 443N/m/s          0            1mph          9.86N/m/s     1.8\r\n"},
        {{"high-speed locomotive", VehicleClass::HighSpeedLocomotive, answers(4, 68, 10, 1)}, 1132,
         11.320163726806640625F, " 564N/m/s          0            1mph          11.32N/m/s     1.86\r\n"},
        {{"high-speed passenger car", VehicleClass::HighSpeedPassengerCar, answers(4, 50, 0, 1, 25)}, 133,
         1.32999908924102783203125F, " 510N/m/s          0            1mph          1.33N/m/s     1.86\r\n"},
        {{"R1 below a", VehicleClass::Locomotive, answers(4, 100, 10, -1)}, 0, 0,
         "1156N/m/s          0            1mph          0.00N/m/s     1.8\r\n"},
        {{"R1 equal to a", VehicleClass::Locomotive, answers(0, 0, 0, 0)}, 2, 0.0199999995529651641845703125F,
         "   0N/m/s          0            1mph          0.02N/m/s     1.8\r\n"},
        {{"tie to even", VehicleClass::HighSpeedPassengerCar, answers(4, 1.5F, 0, 1, 25)}, 124,
         1.23999917507171630859375F, " 364N/m/s          0            1mph          1.24N/m/s     1.86\r\n"},
        {{"no sign on zero", VehicleClass::TofcCar, answers(0, -0.1F)}, 970, 9.70012664794921875F,
         "   0N/m/s          0            1mph          9.70N/m/s     1.8\r\n"},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.vehicle.name);
        openHeadless("");
        ResistanceModel model = buildResistanceModel(c.vehicle.vehicleClass, c.vehicle.inputs);
        ASSERT_TRUE(searchFrictionCoefficient(model));
        EXPECT_EQ(model.frictionCoefficient, c.t);
        EXPECT_EQ(stepsTo(model.frictionCoefficient), c.steps);
        // The result is checked a second time against the plain loop, which also gives the R2 that
        // the table does not hold. The limit of 100000 passes is far above the longest case here,
        // 1409 steps, so reaching it means a failure.
        const LoopEnd loop = stepLoop(model, 100000);
        ASSERT_TRUE(loop.ended);
        EXPECT_EQ(model.frictionCoefficient, loop.t);
        EXPECT_EQ(model.modelResistance, loop.r2);
        std::array<char, kMaxExpandedText> line{};
        const std::string text(line.data(), frictionLineText(model, line));
        ASSERT_TRUE(text.ends_with('\n'));
        EXPECT_EQ(text.substr(0, text.size() - 1) + "\r\n", c.line); // as standard output writes it
    }
}

} // namespace

namespace {

// Builds a model straight from a and R1, without a vehicle, so that a target can be set to an
// exact single next to a limit. The terms b and c are left as constructed: they serve to form R1,
// which is given here, and R2 is made from power, a and t alone.
ResistanceModel withTarget(VehicleClass vehicleClass, float a, float target) {
    ResistanceModel model;
    model.coefficients = &coefficientsOf(vehicleClass);
    model.a = a;
    model.targetResistance = target;
    return model;
}

// R2 at the last step value. R2 grows with t, so this is the greatest R2 the steps can give for
// this class and this a.
float reach(VehicleClass vehicleClass, float a) {
    return frictionModelResistance(coefficientsOf(vehicleClass).power, a, kLastFrictionCoefficient);
}

// The search has to report false here instead of stepping forever. R2 must be strictly greater
// than R1, so a target equal to the reach already fails. The infinite rows fail for the same
// reason: infinity is not greater than infinity, and with a at minus infinity R2 stays there and
// never passes 10.
TEST_F(SearchTest, EndsWithoutAResultWhenNoStepCanExceedTheTarget) {
    struct Case {
        const char* name;
        VehicleClass vehicleClass;
        float a, target;
    };
    const float inf = kInfinity;
    const Case cases[] = {
        {"at the reach", VehicleClass::FreightCar, 695, reach(VehicleClass::FreightCar, 695)},
        {"past the reach", VehicleClass::TofcCar, 443, 3e9F},
        {"high-speed past the reach", VehicleClass::HighSpeedPassengerCar, 510, 1.7e9F},
        {"infinite target", VehicleClass::PassengerCar, 836, inf},
        {"infinite a and target", VehicleClass::PassengerCar, inf, inf},
        {"minus infinite a and target", VehicleClass::Locomotive, -inf, -inf},
        {"minus infinite a", VehicleClass::Locomotive, -inf, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResistanceModel model = withTarget(c.vehicleClass, c.a, c.target);
        EXPECT_FALSE(searchFrictionCoefficient(model));
    }
}

TEST_F(SearchTest, TheSlowestVehicleStillMatchedEndsAtTheLastStep) {
    // The largest single below the reach, and so the highest target that can still be exceeded.
    // Together with the "at the reach" case it fixes the limit from both sides, one single apart.
    const float justBelow = std::nextafter(reach(VehicleClass::FreightCar, 695), 0.0F);
    ResistanceModel model = withTarget(VehicleClass::FreightCar, 695, justBelow);
    ASSERT_TRUE(searchFrictionCoefficient(model));
    // There is no step past the last one: adding 0.01 there rounds back to the same t, so the
    // usual extra step leaves the result where it is.
    EXPECT_EQ(model.frictionCoefficient, kLastFrictionCoefficient);
}

TEST_F(SearchTest, AHeavyFreightCarIsBeyondReachAndTheRunGoesOn) {
    // The keys describe two freight cars in one run, the first with 4 axles and a weight of
    // 50000000, then y to go on, the second with a weight of 50, then n to stop. Only the second
    // gets a line on standard output, and the status still reports the first after a later
    // success.
    const HeadlessRun run = runHeadless("f4\r50000000\ryf4\r50\rn");
    EXPECT_EQ(run.status, 1); // a vehicle of the run got no line
    EXPECT_EQ(run.standardOutput, " 695N/m/s          0            1mph          3.07N/m/s     1.8\r\n");
    // The screen of the first continuation prompt: the message where the line would stand.
    const auto shown = std::find_if(run.waits.begin(), run.waits.end(), [](const Screen& screen) {
        return screen.text(1).find("beyond what the friction model can match") != std::string::npos;
    });
    ASSERT_NE(shown, run.waits.end());
    EXPECT_TRUE(shown->rowHasAttribute(1, 12));
    EXPECT_EQ(shown->find(5, "Do you wish"), 2); // as after a result line on the console
}

// Each row must end the program with status 3 and the message of its kind of fault, and leave
// standard output empty.
TEST_F(SearchTest, FaultsStopBeforeAnyResult) {
    struct Case {
        const char* name;
        VehicleClass vehicleClass;
        VehicleInputs inputs;
        const char* kind;
    };
    const float inf = kInfinity;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"weight beyond the single range in a", VehicleClass::Locomotive, answers(4, 6e37F, 10, 1), "Overflow"},
        {"NaN weight at the comparison", VehicleClass::FreightCar, answers(4, nan), "Domain"},
        {"NaN length", VehicleClass::HighSpeedPassengerCar, answers(4, 50, 0, 1, -nan), "Domain"},
        {"zero drag times infinite area", VehicleClass::Locomotive, answers(4, 100, inf, 0), "Domain"},
        {"opposite infinities", VehicleClass::PassengerCar, answers(-inf, inf), "Domain"},
        {"b V overflows into R1", VehicleClass::TofcCar, answers(0, 3e38F), "Overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openHeadless("");
        // All three stages run inside the one call because the rows fault at different points:
        // zero times infinity already while the terms are formed, a NaN weight only once the
        // search compares R1 with R2.
        const auto end = endOf([&] {
            ResistanceModel model = buildResistanceModel(c.vehicleClass, c.inputs);
            searchFrictionCoefficient(model);
            std::array<char, kMaxExpandedText> line{};
            frictionLineText(model, line);
        });
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->status, 3);
        EXPECT_EQ(end->message, std::string("Floating point error: ") + c.kind + ".\nAbnormal program termination\r\n");
        EXPECT_EQ(standardOutputSoFar(), "");
    }
}

} // namespace

namespace {

// R2 and the step as the x87 unit computes them, where there is one: a reference for the
// program's own arithmetic that is also fast enough to walk all 23 million steps.
float hardwareResistance(const Extended& power, float a, float t) {
    if constexpr (kHaveX87) {
        const long double wideT = t;
        // Rebuilds the extended value from its integer significand, which stands for significand x
        // 2^(exponent - 63). The 64-bit significand fits the x87 long double exactly, so nothing
        // is rounded. The sign is not carried over, so power has to be positive.
        const long double widePower = std::ldexp(static_cast<long double>(power.significand()), power.exponent() - 63);
        return static_cast<float>(widePower * wideT +
                                  (static_cast<long double>(a) + wideT * static_cast<long double>(kMetresPerSecondPerMph)));
    } else {
        return frictionModelResistance(power, a, t);
    }
}

float hardwareStep(float t) {
    if constexpr (kHaveX87) {
        return static_cast<float>(static_cast<long double>(t) + static_cast<long double>(kFrictionStep));
    } else {
        return nextFrictionCoefficient(t);
    }
}

// Walks the whole sequence from 0 until adding 0.01 changes nothing, and checks both
// frictionCoefficientAt and the table of runs it is compared with. A run is a stretch over which t
// grows by the same amount. That amount changes because singles lie further apart as t grows: from
// 131072 on they are 0.015625 apart, so each step adds 0.015625 instead of 0.01.
TEST(StepRuns, AreTheSequenceTheStepsThemselvesGive) {
    std::vector<StepRun> runs;
    float t = 0;
    for (std::uint32_t n = 0;; ++n) {
        ASSERT_EQ(frictionCoefficientAt(n), t) << "step " << n;
        const float next = nextFrictionCoefficient(t);
        ASSERT_EQ(next, hardwareStep(t)) << "step " << n;
        // The difference of two neighbouring step values is exact in single precision, so
        // comparing it with != is sound. This comes before the test for the end, so the last value
        // gets a run of its own with step 0.
        if (runs.empty() || next - t != runs.back().step) {
            runs.push_back(StepRun{n, t, next - t});
        }
        // The end of the sequence. From 262144 on singles are 0.03125 apart, and 0.01 is less than
        // half of that, so the sum rounds back to t.
        if (next == t) {
            break;
        }
        t = next;
    }
    EXPECT_EQ(t, kLastFrictionCoefficient);
    std::string regenerated;
    for (const StepRun& run : runs) {
        char row[96];
        // Hexadecimal floats keep every bit, so on a mismatch the failure message holds the
        // complete table in a form that can be pasted into the source.
        std::snprintf(row, sizeof row, "    {%u, %aF, %aF},\n", run.firstStep, static_cast<double>(run.start),
                      static_cast<double>(run.step));
        regenerated += row;
    }
    ASSERT_EQ(runs.size(), kStepRuns.size()) << regenerated;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].firstStep, kStepRuns[i].firstStep) << regenerated;
        EXPECT_EQ(runs[i].start, kStepRuns[i].start) << regenerated;
        EXPECT_EQ(runs[i].step, kStepRuns[i].step) << regenerated;
    }
    // Step numbers past the last one must give the last value again, as the steps themselves
    // would.
    EXPECT_EQ(frictionCoefficientAt(kLastStep + 1000), kLastFrictionCoefficient);
}

// The step loop for one vehicle class and one a, run for many targets R1 at once: at every
// pass, the targets still stepping whose R1 lies below the new R2 stop there. The same passes
// each target's own loop would make, in one walk over the steps.
std::vector<LoopEnd> stepLoopForTargets(VehicleClass vehicleClass, float a, const std::vector<float>& targets) {
    const Extended& power = coefficientsOf(vehicleClass).power;
    std::vector<std::size_t> order(targets.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) { return targets[l] < targets[r]; });
    std::vector<LoopEnd> ends(targets.size());
    std::size_t stopped = 0;
    float t = 0;
    float r2 = hardwareResistance(power, a, t);
    std::uint64_t passes = 0;
    // R2 never falls as t grows and the targets are taken in ascending order, so those that have
    // stopped always form the front of the order. Each call goes on from there and ends at the
    // first target not below R2.
    auto stop = [&] {
        for (; stopped < order.size() && targets[order[stopped]] < r2; ++stopped) {
            ends[order[stopped]] = LoopEnd{true, t, r2, passes};
        }
    };
    // Before any pass, targets below R2 at t = 0 end at once with t = 0 and 0 passes.
    stop();
    for (;;) {
        // R2 is taken at the old t and the step follows, so a stopped target records the R2 that
        // exceeded it with the t one step later. For a = 695 and R1 = 695, the first pass gives R2
        // = 695 and stops nothing; the second exceeds it at 0.01 and records t = 0.02.
        r2 = hardwareResistance(power, a, t);
        const float next = hardwareStep(t);
        ++passes;
        const bool stuck = next == t; // every later pass computes this same R2 again
        t = next;
        // Has to come before the test for the end, or targets first exceeded by the R2 of the last
        // step would be returned as never ending.
        stop();
        if (stuck || stopped == order.size()) {
            return ends; // the targets not stopped never would be
        }
    }
}

// Compares the search with the real walk where a mistake in the table of runs or in a comparison
// would show: at the joins between runs, at both ends of the range, and at random targets between.
// The group with a negative a makes R2 start below zero and cross it on the way.
TEST(SearchAgainstTheSteps, EveryRunItsBoundariesAndTheReach) {
    struct Group {
        VehicleClass vehicleClass;
        float a;
    };
    const Group groups[] = {
        {VehicleClass::FreightCar, 695},
        {VehicleClass::HighSpeedPassengerCar, 510},
        {VehicleClass::Locomotive, -8819.873046875F},
    };
    std::mt19937 random(1);
    for (const Group& group : groups) {
        SCOPED_TRACE(group.a);
        const Extended& power = coefficientsOf(group.vehicleClass).power;
        auto r2At = [&](std::uint32_t step) {
            return frictionModelResistance(power, group.a, frictionCoefficientAt(step));
        };
        std::vector<float> targets;
        // Three targets for each R2, because the comparison is strict. The single just below is
        // exceeded by this R2; R2 itself and the single above it need a later one.
        auto around = [&](float r2) {
            targets.push_back(std::nextafter(r2, -kInfinity));
            targets.push_back(r2);
            targets.push_back(std::nextafter(r2, kInfinity));
        };
        for (const StepRun& run : kStepRuns) {
            // Two steps to either side of each join. The step number is unsigned, so the lower end
            // is held at 0 for the first run instead of wrapping round; past the last step the
            // same value simply repeats.
            for (std::uint32_t step = run.firstStep > 2 ? run.firstStep - 2 : 0; step <= run.firstStep + 2; ++step) {
                around(r2At(step));
            }
        }
        const float reachR2 = r2At(kLastStep);
        for (int i = 0; i < 300; ++i) {
            targets.push_back(std::uniform_real_distribution<float>(group.a - 10, reachR2)(random));
        }
        // One target that ends before any step, and one at twice the reach that must be reported
        // as having no result.
        targets.push_back(group.a - 1);
        targets.push_back(reachR2 * 2);
        const std::vector<LoopEnd> ends = stepLoopForTargets(group.vehicleClass, group.a, targets);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "R1 " << targets[i]);
            ResistanceModel model = withTarget(group.vehicleClass, group.a, targets[i]);
            ASSERT_EQ(searchFrictionCoefficient(model), ends[i].ended);
            if (ends[i].ended) {
                ASSERT_EQ(model.frictionCoefficient, ends[i].t) << "after " << ends[i].passes << " passes";
                ASSERT_EQ(model.modelResistance, ends[i].r2);
            }
        }
    }
}

// Takes whole vehicles through the model, with zero axles and negative weights, areas, drags and
// lengths among them, so R1 may also be negative or below a. The seed is fixed, so a vehicle
// number in a failure message leads to the same vehicle on the next run with the same library.
TEST(SearchAgainstTheSteps, RandomVehiclesOfEveryClass) {
    std::mt19937 random(20010726);
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    const std::array classes = {VehicleClass::Locomotive,          VehicleClass::PassengerCar,
                                VehicleClass::FreightCar,          VehicleClass::TofcCar,
                                VehicleClass::HighSpeedLocomotive, VehicleClass::HighSpeedPassengerCar};
    int compared = 0;
    for (int vehicle = 0; vehicle < 3000; ++vehicle) {
        const VehicleClass vehicleClass = classes[static_cast<std::size_t>(vehicle) % classes.size()];
        const VehicleInputs inputs{std::floor(uniform(0, 13)), uniform(-5, 200), uniform(-2, 15), uniform(-1, 2),
                                   uniform(-5, 40)};
        ResistanceModel model = buildResistanceModel(vehicleClass, inputs);
        // The few vehicles whose loop is long are left to the test above.
        const LoopEnd loop = stepLoop(model, 5000);
        if (!loop.ended) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "vehicle " << vehicle << ": axles " << inputs.axles << " weight "
                                        << inputs.weight << " area " << inputs.frontalArea << " drag "
                                        << inputs.dragCoefficient << " length " << inputs.length);
        ASSERT_TRUE(searchFrictionCoefficient(model));
        ASSERT_EQ(model.frictionCoefficient, loop.t);
        ASSERT_EQ(model.modelResistance, loop.r2);
        ++compared;
    }
    // Vehicles whose loop needs more than 5000 passes are skipped. This makes sure that enough
    // were really compared and the test cannot pass by skipping nearly all of them.
    EXPECT_GT(compared, 2000);
}

} // namespace
