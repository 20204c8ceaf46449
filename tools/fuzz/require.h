// REQUIRE for the fuzz harnesses: a failed check ends the round the way a sanitizer report does,
// so libFuzzer keeps the input. Define FUZZ_NAME (a string literal) before including this.
#pragma once

#include <cstdio>
#include <cstdlib>

#define REQUIRE(condition, ...)                                \
    do {                                                       \
        if (!(condition)) {                                    \
            std::fprintf(stderr, FUZZ_NAME ": " __VA_ARGS__);  \
            std::fputc('\n', stderr);                          \
            std::abort();                                      \
        }                                                      \
    } while (0)
