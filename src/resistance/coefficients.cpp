#include "resistance/coefficients.h"

namespace {

// pow(44.257, 1.8) = 917.84120087421147043960..., from the double 1.8; with the single 1.8 it
// would be 917.841035 instead.
constexpr Extended kStandardPower = Extended::exactly(0xE575D63C3106B647, -54);
// pow(111.313, 1.86000001430511474609375) = 6405.8295746880831895708..., from the single 1.86.
constexpr Extended kHighSpeedPower = Extended::exactly(0xC82EA2F80DD740EC, -51);

} // namespace

// Indexed by VehicleClass. The standard classes take the double 1.8 as their exponent; the
// high-speed classes take the single 1.86, widened exactly.
const std::array<ClassCoefficients, kVehicleClassCount> classCoefficients = {{
    // aPerTonne aPerAxle bPerTonne cRule  cFactor  refSpeed modelSpeed exponent power
    {6.4, 129.0F, 0.33, CRule::DragTimesArea, 0.573, 44.704, 44.257, 1.8, kStandardPower, LineFormat::Standard},
    {6.4, 129.0F, 0.33, CRule::Fixed, 0.91F, 44.704, 44.257, 1.8, kStandardPower, LineFormat::Standard},
    {7.4, 81.25F, 0.165, CRule::Fixed, 1.22F, 44.704, 44.257, 1.8, kStandardPower, LineFormat::Standard},
    {2.9, 89.0F, 0.11, CRule::Fixed, 4.45F, 44.704, 44.257, 1.8, kStandardPower, LineFormat::Standard},
    {3.0F, 90.0F, 0.11, CRule::DragTimesArea, 0.573, 111.76, 111.313, 1.86F, kHighSpeedPower, LineFormat::HighSpeed},
    {3.0F, 90.0F, 0.11, CRule::LengthTimesFactor, 0.025, 111.76, 111.313, 1.86F, kHighSpeedPower,
     LineFormat::HighSpeed},
}};

const ClassCoefficients& coefficientsOf(VehicleClass vehicleClass) {
    return classCoefficients[static_cast<std::size_t>(vehicleClass)];
}
