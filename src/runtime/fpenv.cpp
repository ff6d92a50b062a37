/*
 * Sets the floating-point environment and turns raised exception flags into faults. Flags
 * accumulate until cleared, so checkFloatingPoint, which storeSingle runs after narrowing, also
 * sees those raised by earlier operations.
 */
#include "runtime/fpenv.h"

#include "runtime/termination.h"

#include <cmath>
#include <fpu_control.h>

const char* faultWord(FaultKind kind) {
    switch (kind) {
    case FaultKind::Domain:
        return "Domain";
    case FaultKind::DivideByZero:
        return "Divide by 0";
    case FaultKind::Overflow:
        return "Overflow";
    }
    return "Domain";
}

void setUpFloatingPoint() {
    std::fesetenv(FE_DFL_ENV);
    std::fesetround(FE_TONEAREST);
    // The x87 precision control: a 64-bit significand for every operation.
    fpu_control_t control = 0;
    _FPU_GETCW(control);
    // _FPU_EXTENDED has both precision-control bits set, so OR gives extended precision whatever
    // was there before.
    control = static_cast<fpu_control_t>(control | _FPU_EXTENDED);
    _FPU_SETCW(control);
    clearFloatingPointFlags();
}

void clearFloatingPointFlags() { std::feclearexcept(FE_ALL_EXCEPT); }

void checkFloatingPoint() {
    const int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    if (raised == 0) {
        return;
    }
    // Several flags can be up at once: the invalid operation is reported first, then the division
    // by zero.
    if ((raised & FE_INVALID) != 0) {
        floatingPointFault(FaultKind::Domain);
    }
    if ((raised & FE_DIVBYZERO) != 0) {
        floatingPointFault(FaultKind::DivideByZero);
    }
    floatingPointFault(FaultKind::Overflow);
}

// Narrowing 1e39 raises the overflow flag, the largest single being about 3.4e38.
float storeSingle(long double value) {
    // volatile: the store is done, and its flags raised, before the test that follows it.
    volatile float stored = static_cast<float>(value);
    checkFloatingPoint();
    return stored;
}

bool atLeast(float left, float right) {
    if (std::isnan(left) || std::isnan(right)) {
        floatingPointFault(FaultKind::Domain);
    }
    return left >= right;
}
