// The friction coefficient search and the result line.
#pragma once

#include "numbertext/number_format.h" // kMaxExpandedText
#include "resistance/model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The step of t: the double 0.01, added in extended and stored as a single each time.
inline constexpr double kFrictionStep = 0.01;
// 1 mph in m/s, the double in the friction model's linear term.
inline constexpr double kMetresPerSecondPerMph = 0.44704;
// Where t stops growing: from 2^18 on, t + 0.01 rounds back to t. The search can only succeed
// below it, and every vehicle's t passes through exactly this value on its way there.
inline constexpr float kLastFrictionCoefficient = 262144.0F;

// R2 = pow(modelSpeed, exponent) x t + (a + t x 0.44704), stored as a single.
float frictionModelResistance(const Extended& power, float a, float t);

// The step after t: t + 0.01 in extended, stored as a single.
float nextFrictionCoefficient(float t);

// The values t takes, t0 = 0, t1 = next(t0), ..., as runs of an arithmetic progression: within
// a binade the step is one constant (t is a multiple of the binade's unit, so t + 0.01 rounds
// the same way for every t), and it changes only where t crosses into another binade. Run i
// holds t_n = start + (n - firstStep) x step for firstStep <= n < the next run's firstStep.
struct StepRun {
    std::uint32_t firstStep;
    float start;
    float step;
};
inline constexpr std::array<StepRun, 25> kStepRuns = {{
    {0, 0x0p+0F, 0x1.47ae14p-7F},
    {4, 0x1.47ae14p-5F, 0x1.47ae18p-7F},
    {6, 0x1.eb852p-5F, 0x1.47ae1p-7F},
    {12, 0x1.eb851cp-4F, 0x1.47ae2p-7F},
    {25, 0x1.000004p-2F, 0x1.47aep-7F},
    {100, 0x1.ffffeap-1F, 0x1.47ae8p-7F},
    {101, 0x1.028f52p+0F, 0x1.47aep-7F},
    {200, 0x1.ffffe6p+0F, 0x1.47afp-7F},
    {201, 0x1.0147a2p+1F, 0x1.47aep-7F},
    {400, 0x1.ffffe4p+1F, 0x1.47bp-7F},
    {799, 0x1.ff5d9ap+2F, 0x1.47acp-7F},
    {800, 0x1.0000b8p+3F, 0x1.47bp-7F},
    {3200, 0x1.00014ep+5F, 0x1.47ap-7F},
    {6401, 0x1.000564p+6F, 0x1.47cp-7F},
    {12799, 0x1.fffee8p+6F, 0x1.478p-7F},
    {25607, 0x1.000232p+8F, 0x1.48p-7F},
    {51181, 0x1.ffff92p+8F, 0x1.47p-7F},
    {51182, 0x1.00011p+9F, 0x1.48p-7F},
    {409232, 0x1.000014p+12F, 0x1.4p-7F},
    {1667522, 0x1.fffff2p+13F, 0x1.6p-7F},
    {1667523, 0x1.000004p+14F, 0x1.4p-7F},
    {3345245, 0x1.000004p+15F, 0x1.8p-7F},
    {6141447, 0x1p+16F, 0x1p-7F},
    {14530055, 0x1p+17F, 0x1p-6F},
    {22918663, 0x1p+18F, 0x0p+0F}, // t stays at kLastFrictionCoefficient from here on
}};
inline constexpr std::uint32_t kLastStep = kStepRuns.back().firstStep;

// t_n; from kLastStep on, kLastFrictionCoefficient.
float frictionCoefficientAt(std::uint32_t step);

// Finds the friction coefficient that stepping t up from 0 by 0.01 while R1 >= R2 ends at,
// setting modelResistance and frictionCoefficient as those steps would leave them. Returns
// false when no t can make R2 exceed R1 (R1 beyond the model's reach, or infinite): the steps
// would never end.
bool searchFrictionCoefficient(ResistanceModel& model);

// The searched model's FrictionLine: the class's format with a, t and (high-speed) the
// exponent, each stored single widened exactly to double, "\n"-ended, into out (room for
// kMaxExpandedText bytes); returns its length. The dialogue prints it, the command line writes
// it.
std::size_t frictionLineText(const ResistanceModel& model, std::span<char> out);

// The line's five values as it writes them, without their units: a, 0, mph, t and the
// exponent. Its text and where frictionLineText put its numbers (a, t, and the high-speed
// line's exponent); the others the formats hold as text.
struct FrictionLineValues {
    std::array<NumberPlace, 3> numbers{};
    LineFormat format = LineFormat::Standard;
};
std::size_t frictionLineText(const ResistanceModel& model, std::span<char> out, FrictionLineValues& values);
std::array<std::string_view, 5> frictionValuesOf(std::string_view line, const FrictionLineValues& values);

inline constexpr char kStandardLineFormat[] =
    "%4.0fN/m/s          0            1mph          %2.2fN/m/s     1.8\n";
inline constexpr char kHighSpeedLineFormat[] =
    "%4.0fN/m/s          0            1mph          %2.2fN/m/s     %1.2f\n";
inline constexpr char kBeyondReachText[] = " This vehicle's resistance is beyond what the friction model can match.\n\r";
