// The process's own resource counts, for the soak: whatever a long run leaks shows as growth here.
#pragma once

#include <stdint.h>

#include <string>

struct ProcessStats {
    uint32_t handles = 0, threads = 0;
    uint64_t working_set = 0, peak_working_set = 0, private_bytes = 0;  // bytes
};

ProcessStats CurrentProcessStats();
// One line for standard error: "handles H, threads T, working set W KiB, private P KiB, peak working set K KiB".
std::string DescribeStats(const ProcessStats& stats);
