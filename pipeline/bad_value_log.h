// Remembers the bad values already reported, so that a host that sets every parameter before
// every frame (MLT does) gets one line per distinct bad value, not one per frame. Bounded: a host
// cycling through endless distinct bad values costs a line each, never unbounded memory.
#pragma once

#include <stddef.h>

#include <deque>
#include <string>

#include "pipeline/parameters.h"

class BadValueLog {
public:
    bool FirstTime(int index, const char* text) {
        std::deque<std::string>& seen = seen_[index];
        for (const std::string& s : seen)
            if (s == text) return false;
        if (seen.size() == REMEMBERED) seen.pop_front();
        seen.emplace_back(text);
        return true;
    }

private:
    static constexpr size_t REMEMBERED = 32;
    std::deque<std::string> seen_[PARAM_COUNT];
};
