// One search of an ordinary vehicle, and of the slowest vehicle the model can still match (R1
// just below what R2 reaches where t stops growing: about 23 million passes).
#include "resistance/model.h"
#include "resistance/search.h"
#include "runtime/fpenv.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void ordinaryFreightCar(benchmark::State& state) {
    setUpFloatingPoint();
    const ResistanceModel built = buildResistanceModel(VehicleClass::FreightCar, VehicleInputs{4, 50, 0, 1, 0});
    for (auto _ : state) {
        ResistanceModel model = built;
        benchmark::DoNotOptimize(searchFrictionCoefficient(model));
        benchmark::DoNotOptimize(model.frictionCoefficient);
    }
}
BENCHMARK(ordinaryFreightCar);

void slowestMatchedVehicle(benchmark::State& state) {
    setUpFloatingPoint();
    ResistanceModel built = buildResistanceModel(VehicleClass::FreightCar, VehicleInputs{4, 50, 0, 1, 0});
    const long double power = frictionModelPower(*built.coefficients);
    built.targetResistance =
        std::nextafter(frictionModelResistance(power, built.a, kLastFrictionCoefficient), 0.0F);
    for (auto _ : state) {
        ResistanceModel model = built;
        benchmark::DoNotOptimize(searchFrictionCoefficient(model));
        benchmark::DoNotOptimize(model.frictionCoefficient);
    }
}
BENCHMARK(slowestMatchedVehicle)->Unit(benchmark::kMillisecond);

} // namespace
