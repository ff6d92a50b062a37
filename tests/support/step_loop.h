// The friction coefficient search carried out as its steps are defined: t from 0 by 0.01, R2
// computed at each t, while R1 >= R2. The reference the program's search must agree with; slow
// for vehicles near the model's reach (23 million passes).
#pragma once

#include "resistance/model.h"

#include <cstdint>

struct LoopEnd {
    bool ended = false; // false: still stepping when the pass limit came
    float t = 0;
    float r2 = 0;
    std::uint64_t passes = 0;
};

LoopEnd stepLoop(const ResistanceModel& model, std::uint64_t passLimit);
