// The settled kernel every worker takes: nine coefficients, the divisor, the rule and the channel
// groups, fixed for one frame. The controls (tracks and checks, shared/controls.h) settle into it
// by the kernel rules, once per frame.
#pragma once

#include <stdint.h>

#include "shared/controls.h"

enum class KernelRule : uint8_t {
    INTEGER,  // the sum divided with truncation, its low 16 bits stored
    VECTOR,   // the sum times the single-precision reciprocal, rounded to nearest, saturated
};

struct SettledKernel {
    // k00 k01 k02 k10 k11 k12 k20 k21 k22, as the tracks hold them: a coefficient outside the
    // declared range (a damaged project) is kept as it is, and each rule treats it alike.
    int32_t taps[KERNEL_TAPS];
    int32_t divisor;
    KernelRule rule;
    bool y;     // filter Y; otherwise it is copied
    bool cbcr;  // filter Cb and Cr; otherwise they are copied
};

// Settles the controls by the kernel rules (the preset copy when a preset is in use, otherwise the
// automatic divisor when that is on), writing the tracks as the editor shows them, and returns the
// kernel they stand for. The rule is the vector rule where its check is on; whether the processor
// runs it is the dispatch's question.
SettledKernel SettleControls(int32_t* tracks, const int32_t* checks);

// The kernel the controls stand for as they are, without settling them.
SettledKernel KernelOfControls(const int32_t* tracks, const int32_t* checks);
