// What a value, a cell and a header cell of a megabyte cost: each is read in one pass, so the
// time per byte stays the same from a kilobyte to a megabyte (the complexity Google Benchmark
// fits is O(N)). The value is digits and a letter that is no unit, as a cell of junk would be;
// the same digits in kg are scaled exactly and read; the header cell is a weight column whose
// brackets and words run on.
#include "commandline/columns.h"
#include "commandline/units.h"
#include "commandline/vehicle.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace {

constexpr std::size_t kShortest = 1 << 10;
constexpr std::size_t kLongest = 1 << 20; // the longest record a batch reads

std::string digits(benchmark::State& state) { return std::string(static_cast<std::size_t>(state.range(0)), '5'); }

void valueWithoutUnit(benchmark::State& state) {
    const std::string value = digits(state) + "x";
    for (auto _ : state) {
        const ValueText split = splitUnit(value);
        benchmark::DoNotOptimize(split.unitText.data());
        benchmark::DoNotOptimize(readWholeNumber(split.number).whole);
    }
    state.SetComplexityN(state.range(0));
}

void valueInKilograms(benchmark::State& state) {
    const std::string value = digits(state);
    const Unit* kilograms = readUnitText("kg", Quantity::Weight).unit;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readWholeNumber(value, false, kilograms).value);
    }
    state.SetComplexityN(state.range(0));
}

void valueWithItsUnit(benchmark::State& state) {
    const std::string value = digits(state) + " kg";
    for (auto _ : state) {
        const ValueText split = splitUnit(value);
        benchmark::DoNotOptimize(readWholeNumber(split.number, false, split.unit.unit).value);
    }
    state.SetComplexityN(state.range(0));
}

void headerCell(benchmark::State& state) {
    std::string cell = "Weight (";
    while (cell.size() < static_cast<std::size_t>(state.range(0))) {
        cell += "kg loaded ";
    }
    cell += ") in kg kg kg";
    for (auto _ : state) {
        benchmark::DoNotOptimize(columnNameOf(cell).problem);
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(valueWithoutUnit)->RangeMultiplier(32)->Range(kShortest, kLongest)->Complexity(benchmark::oN);
BENCHMARK(valueInKilograms)->RangeMultiplier(32)->Range(kShortest, kLongest)->Complexity(benchmark::oN);
BENCHMARK(valueWithItsUnit)->RangeMultiplier(32)->Range(kShortest, kLongest)->Complexity(benchmark::oN);
BENCHMARK(headerCell)->RangeMultiplier(32)->Range(kShortest, kLongest)->Complexity(benchmark::oN);

} // namespace
