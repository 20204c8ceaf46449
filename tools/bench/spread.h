// The figures every harness prints for a set of timings: the median and, beside it, the spread
// from the 25th to the 75th percentile (nearest rank), so that a change can be told from the noise.
#pragma once

#include <stddef.h>

#include <algorithm>
#include <vector>

struct Spread {
    double p25, median, p75;
};

inline Spread SpreadOf(std::vector<double> times) {
    if (times.empty()) return {0, 0, 0};
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[size_t(q * double(times.size() - 1) + 0.5)]; };
    return {at(0.25), times[times.size() / 2], at(0.75)};
}
