// catchFaults: a fault inside ends the work and is returned instead of stopping the program;
// outside it, and after it however it ended, a fault is the fault stop again.
#include "numbertext/number_reader.h"
#include "extended/extended.h"
#include "runtime/termination.h"
#include "support/headless.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

void invalidProduct() {
    // Infinity times zero: an invalid operation.
    static_cast<void>(storeSingle(widen(std::numeric_limits<float>::infinity()) * widen(0.0F)));
}

// 2 with exponent 4932 is just past the largest 80-bit extended value, about 1.19e4932, so the
// conversion faults before there is a value to narrow to single.
void extendedOverflow() { static_cast<void>(decimalToSingle(false, 2, 0, 4932)); }

// The fault stop, seen through the end hook.
void expectFaultStop(void (*work)(), std::string_view kind) {
    const std::optional<ProgramEnd> end = endOf(work);
    // An ASSERT leaves only this helper: it keeps the lines below from reading an empty end, while
    // the calling test goes on with its next step.
    ASSERT_TRUE(end) << "no fault stop";
    EXPECT_EQ(end->status, kStatusFault);
    EXPECT_EQ(end->message, "Floating point error: " + std::string(kind) + ".\nAbnormal program termination\r\n");
}

TEST(CatchFaults, GivesTheKindOfTheFaultAndEndsTheWorkThere) {
    struct Case {
        const char* name;
        void (*work)();
        // Empty means that the work is expected to run to its end.
        std::optional<FaultKind> kind;
    };
    const Case cases[] = {
        {"no fault", [] { static_cast<void>(storeSingle(widen(2.0F) * widen(3.0F))); }, std::nullopt},
        {"an invalid operation", invalidProduct, FaultKind::Domain},
        {"an overflow of the extended range", extendedOverflow, FaultKind::Overflow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set only if c.work() returns, so it shows whether the fault cut the work short; for the
        // row without a fault it must become true.
        bool after = false;
        const std::optional<FaultKind> kind = catchFaults([&] {
            c.work();
            after = true;
        });
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(after, !c.kind) << "the work went on after its fault";
    }
}

// Each catchFaults call here ends in a different way: by a fault, by a normal return, by a foreign
// exception. A fault stop is demanded after each, so a catch left in place on one of these paths
// would show.
TEST(CatchFaults, TheFaultStopIsBackAfterwardsHoweverTheWorkEnded) {
    expectFaultStop(invalidProduct, "Domain");
    EXPECT_EQ(catchFaults(invalidProduct), FaultKind::Domain);
    expectFaultStop(invalidProduct, "Domain");
    EXPECT_EQ(catchFaults([] {}), std::nullopt);
    expectFaultStop(extendedOverflow, "Overflow");
    // An exception that is no fault must pass through catchFaults to the caller, not be turned
    // into a kind.
    EXPECT_THROW(catchFaults([] { throw std::runtime_error("not a fault"); }), std::runtime_error);
    expectFaultStop(extendedOverflow, "Overflow");
}

TEST(CatchFaults, AnInnerCatchTakesItsOwnFaultAndTheOuterGoesOn) {
    std::optional<FaultKind> inner;
    // The two faults differ in kind, so the results tell which catch took which. If the inner call
    // restored the plain fault stop rather than the outer catch, invalidProduct would end the
    // program here.
    const std::optional<FaultKind> outer = catchFaults([&] {
        inner = catchFaults(extendedOverflow);
        invalidProduct();
    });
    EXPECT_EQ(inner, FaultKind::Overflow);
    EXPECT_EQ(outer, FaultKind::Domain);
}

} // namespace
