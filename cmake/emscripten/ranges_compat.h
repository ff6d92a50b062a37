// Included before every source of the WebAssembly build: the libc++ of emscripten 3.1.6 has no
// range algorithms yet, and the program uses std::ranges::equal and std::ranges::find. These two
// stand in for them, over whole ranges as the program calls them, only where the library lacks
// them.
#pragma once

#include <version>

#if defined(__cplusplus) && !defined(__cpp_lib_ranges)
#include <algorithm>
#include <functional>
#include <iterator>

namespace std::ranges {

inline constexpr struct {
    template <class Left, class Right, class Predicate = std::equal_to<>>
    constexpr bool operator()(const Left& left, const Right& right, Predicate predicate = {}) const {
        return std::equal(std::begin(left), std::end(left), std::begin(right), std::end(right), predicate);
    }
} equal{};

inline constexpr struct {
    template <class Range, class Value>
    constexpr auto operator()(Range&& range, const Value& value) const {
        return std::find(std::begin(range), std::end(range), value);
    }
} find{};

} // namespace std::ranges
#endif
