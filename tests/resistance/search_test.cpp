// The model terms, the coefficient search and the result line, to the last bit and digit.
#include "resistance/model.h"
#include "resistance/search.h"
#include "runtime/fpenv.h"
#include "support/headless.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct Vehicle {
    const char* name;
    VehicleClass vehicleClass;
    VehicleInputs inputs; // axles, weight, frontalArea, dragCoefficient, length
};

VehicleInputs answers(float axles, float weight, float area = 0, float drag = 1, float length = 0) {
    return VehicleInputs{axles, weight, area, drag, length};
}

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
    setUpFloatingPoint();
    for (const TermsCase& c : cases) {
        SCOPED_TRACE(c.vehicle.name);
        const ResistanceModel model = buildResistanceModel(c.vehicle.vehicleClass, c.vehicle.inputs);
        EXPECT_EQ(model.a, c.a);
        EXPECT_EQ(model.b, c.b);
        EXPECT_EQ(model.c, c.c);
        EXPECT_EQ(model.targetResistance, c.r1);
    }
}

TEST(ResistanceModel, TheSpeedSquaredIsTheSpeedTimesItselfInExtended) {
    EXPECT_EQ(coefficientsOf(VehicleClass::FreightCar).referenceSpeed *
                  coefficientsOf(VehicleClass::FreightCar).referenceSpeed,
              1998.4476160000000558581L);
    EXPECT_EQ(frictionModelPower(coefficientsOf(VehicleClass::FreightCar)), 917.84120087421147044L);
    EXPECT_NEAR(static_cast<double>(frictionModelPower(coefficientsOf(VehicleClass::HighSpeedPassengerCar))),
                6405.8295746880832, 1e-12);
}

TEST(ResistanceModel, AnInfiniteWeightGivesInfiniteTermsWithoutAFault) {
    setUpFloatingPoint();
    const ResistanceModel model = buildResistanceModel(VehicleClass::FreightCar, answers(4, __builtin_inff()));
    EXPECT_EQ(model.a, __builtin_inff());
    EXPECT_EQ(model.b, __builtin_inff());
    EXPECT_EQ(model.targetResistance, __builtin_inff());
}

// How many steps of 0.01 from 0 reach t: the step values are unique and increasing.
int stepsTo(float t) {
    float step = 0;
    int count = 0;
    while (step < t) {
        step = static_cast<float>(static_cast<long double>(step) + static_cast<long double>(0.01));
        ++count;
    }
    return step == t ? count : -1;
}

struct SearchCase {
    Vehicle vehicle;
    int steps;
    float t;
    const char* line;
};

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override { setUpFloatingPoint(); }
};

TEST_F(SearchTest, StepsToTheFrictionCoefficientAndPrintsTheLine) {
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
        printFrictionLine(model);
        EXPECT_EQ(standardOutputSoFar(), c.line);
    }
}

} // namespace

namespace {

ResistanceModel withTarget(VehicleClass vehicleClass, float a, float target) {
    ResistanceModel model;
    model.coefficients = &coefficientsOf(vehicleClass);
    model.a = a;
    model.targetResistance = target;
    return model;
}

float reach(VehicleClass vehicleClass, float a) {
    return frictionModelResistance(frictionModelPower(coefficientsOf(vehicleClass)), a, kLastFrictionCoefficient);
}

TEST_F(SearchTest, TheStepsStopGrowingAtTheLastFrictionCoefficient) {
    float t = 0;
    long passes = 0;
    for (;;) {
        const float next = static_cast<float>(static_cast<long double>(t) + static_cast<long double>(kFrictionStep));
        if (next == t) {
            break;
        }
        t = next;
        ++passes;
    }
    EXPECT_EQ(t, kLastFrictionCoefficient);
    EXPECT_GT(passes, 22'000'000);
    EXPECT_LT(passes, 24'000'000);
}

TEST_F(SearchTest, EndsWithoutAResultWhenNoStepCanExceedTheTarget) {
    struct Case {
        const char* name;
        VehicleClass vehicleClass;
        float a, target;
    };
    const float inf = __builtin_inff();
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
    const float justBelow = std::nextafter(reach(VehicleClass::FreightCar, 695), 0.0F);
    ResistanceModel model = withTarget(VehicleClass::FreightCar, 695, justBelow);
    ASSERT_TRUE(searchFrictionCoefficient(model));
    EXPECT_EQ(model.frictionCoefficient, kLastFrictionCoefficient);
}

TEST_F(SearchTest, AHeavyFreightCarIsBeyondReachAndTheRunGoesOn) {
    const HeadlessRun run = runHeadless("f4\r50000000\ryf4\r50\rn");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardOutput, " 695N/m/s          0            1mph          3.07N/m/s     1.8\r\n");
    // The screen of the first continuation prompt: the message where the line would stand.
    const auto shown = std::find_if(run.waits.begin(), run.waits.end(), [](const Screen& screen) {
        return screen.text(1).find("beyond what the friction model can match") != std::string::npos;
    });
    ASSERT_NE(shown, run.waits.end());
    EXPECT_TRUE(shown->rowHasAttribute(1, 12));
    EXPECT_EQ(shown->find(5, "Do you wish"), 2); // as after a result line on the console
}

TEST_F(SearchTest, FaultsStopBeforeAnyResult) {
    struct Case {
        const char* name;
        VehicleClass vehicleClass;
        VehicleInputs inputs;
        const char* kind;
    };
    const float inf = __builtin_inff();
    const float nan = __builtin_nanf("");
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
        const auto end = endOf([&] {
            ResistanceModel model = buildResistanceModel(c.vehicleClass, c.inputs);
            searchFrictionCoefficient(model);
            printFrictionLine(model);
        });
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->status, 3);
        EXPECT_EQ(end->message, std::string("Floating point error: ") + c.kind + ".\nAbnormal program termination\r\n");
        EXPECT_EQ(standardOutputSoFar(), "");
    }
}

} // namespace
