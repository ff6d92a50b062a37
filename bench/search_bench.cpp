// The friction search for an ordinary vehicle and for the slowest vehicle the model can still
// match (R1 just below what R2 reaches where t stops growing), by the program's bisection over
// the steps and by the step loop itself, pass by pass (about 23 million passes for the slow one);
// and the whole of one vehicle's work as a batch row does it, model, search and line.
#include "resistance/model.h"
#include "resistance/search.h"
#include "support/step_loop.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

ResistanceModel ordinaryFreightCar() { return buildResistanceModel(VehicleClass::FreightCar, VehicleInputs{4, 50, 0, 1, 0}); }

ResistanceModel slowestMatchedVehicle() {
    ResistanceModel model = ordinaryFreightCar();
    model.targetResistance = std::nextafter(
        frictionModelResistance(model.coefficients->power, model.a, kLastFrictionCoefficient), 0.0F);
    return model;
}

void bisection(benchmark::State& state, const ResistanceModel& built) {
    for (auto _ : state) {
        ResistanceModel model = built;
        benchmark::DoNotOptimize(searchFrictionCoefficient(model));
        benchmark::DoNotOptimize(model.frictionCoefficient);
    }
}

void stepByStep(benchmark::State& state, const ResistanceModel& built) {
    for (auto _ : state) {
        const LoopEnd end = stepLoop(built, std::numeric_limits<std::uint64_t>::max());
        benchmark::DoNotOptimize(end.t);
        state.counters["passes"] = static_cast<double>(end.passes);
    }
}

// A freight car and a high-speed locomotive, each with its own line format.
void wholeVehicle(benchmark::State& state, VehicleClass vehicleClass, const VehicleInputs& inputs) {
    std::array<char, kMaxExpandedText> line;
    for (auto _ : state) {
        ResistanceModel model = buildResistanceModel(vehicleClass, inputs);
        benchmark::DoNotOptimize(searchFrictionCoefficient(model));
        benchmark::DoNotOptimize(frictionLineText(model, line));
        benchmark::DoNotOptimize(line.data());
    }
}

BENCHMARK_CAPTURE(wholeVehicle, freightCar, VehicleClass::FreightCar, VehicleInputs{4, 48.84F, 0, 1, 0});
BENCHMARK_CAPTURE(wholeVehicle, highSpeedLocomotive, VehicleClass::HighSpeedLocomotive,
                  VehicleInputs{4, 70.552F, 11.09F, 1.1F, 0});
BENCHMARK_CAPTURE(bisection, ordinaryFreightCar, ordinaryFreightCar())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bisection, slowestMatchedVehicle, slowestMatchedVehicle())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(stepByStep, ordinaryFreightCar, ordinaryFreightCar())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(stepByStep, slowestMatchedVehicle, slowestMatchedVehicle())->Unit(benchmark::kMillisecond);

} // namespace
