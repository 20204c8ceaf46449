// The build's 128-bit width layer, Vec128, which every vector object has: the vector rule's
// narrowest pieces and edge pixels (core/vector_band.h), the amount's blend (core/amount_steps.h)
// and the mapping's rows (core/rgb_yc_rule.h) take their operations from it and name no
// instruction of their own. One file per instruction set defines it; this header picks the one
// the object is built for, so that another processor is its layer's file and its entry below.
// Every operation of every layer takes the same instructions whatever the data, and no load or
// store touches a byte outside the words or bytes it names: a row may end right before an
// unmapped page.
//
// A width layer holds a vector of WORDS 16-bit words made of 128-bit lanes (Int, and Float for its
// 32-bit lanes), the layer one width down (Narrower; void at 128 bits), and:
//   RoundingToNearest   a guard that makes the conversions round to nearest, ties to even, for
//                       its life and then gives the caller's rounding back (nothing to do where
//                       the processor has no other mode);
//   Load, Store         WORDS words at any alignment; LoadPairs, LoadScale: aligned tables;
//   Zero, Splat         every 32-bit lane the same;
//   InterleaveLow/High  words 0-3 (4-7) of each 128-bit lane of a and b, alternating;
//   MultiplyAdd         the pair products of 16-bit lanes, summed into 32-bit lanes;
//   Add, ShiftRight<N>  on 32-bit lanes, the shift an arithmetic one;
//   Round               the vector rounding rule: float32(sums) times scale, to nearest, to int32;
//   Pack                32-bit lanes of low then high to 16 bits, saturated, within each 128-bit
//                       lane;
//   Settle              a barrier that keeps a value in a register where it is formed (the value
//                       itself where there are no registers to pin).
// The 128-bit layer adds what the short steps, the edge pixels and the mapping need:
//   Load, Store         also of sixteen bytes;
//   LoadShort<N>        exactly N words (1, 2 or 4), the rest zero; StoreShort<N> (1 to 4);
//   DropFirstWord       words 1-7 moved down to 0-6, a zero in word 7;
//   And, Or, Select     bitwise; Select(mask, a, b) takes a's bits where mask has ones, b's elsewhere;
//   ShiftLeft<N>, ShiftRightLogical<N>  on 32-bit lanes, zeros shifted in;
//   Shuffle32<A, B, C, D>  32-bit lanes A, B, C and D of one vector, in that order;
//   PackUnsignedBytes   16-bit lanes of a then b to bytes, saturated to 0..255;
// and its file defines TAVRIN_REALIGN, the entry points' stack realignment where callers may leave
// the stack misaligned for the vectors (empty elsewhere).
#pragma once

#define TAVRIN_INLINE inline __attribute__((always_inline))

#if defined(__wasm_simd128__)
#include "core/layer_wasm.h"
#elif defined(__SSE2__)
#include "core/layer_sse2.h"
#elif defined(__aarch64__)
#include "core/layer_neon.h"
#else
#error "no 128-bit layer for this target: build the vector objects with -msse2 (or wider) on x86, -msimd128 on wasm; arm64 always has one"
#endif
