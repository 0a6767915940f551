/*
 * Converts steady-clock spans to fractional milliseconds and reduces a benchmark's samples to one
 * middle value.
 */
#pragma once
// Wall-clock helpers the benchmarks share.
#include <algorithm>
#include <chrono>
#include <vector>

namespace ambrelle::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Works on its own copy, so the caller's samples keep their order.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    const size_t n = v.size();
    // 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace ambrelle::bench
