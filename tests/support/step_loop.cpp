/*
 * Steps the search pass by pass up to a pass limit. Each pass computes r2 before moving t, so
 * after a pass t is one step beyond r2's.
 */
#include "support/step_loop.h"

#include "resistance/search.h"

LoopEnd stepLoop(const ResistanceModel& model, std::uint64_t passLimit) {
    const Extended& power = model.coefficients->power;
    const Extended target = widen(model.targetResistance);
    LoopEnd end;
    end.r2 = frictionModelResistance(power, model.a, end.t);
    while (atLeast(target, widen(end.r2))) {
        if (end.passes == passLimit) {
            return end;
        }
        end.r2 = frictionModelResistance(power, model.a, end.t);
        end.t = nextFrictionCoefficient(end.t);
        ++end.passes;
    }
    end.ended = true;
    return end;
}
