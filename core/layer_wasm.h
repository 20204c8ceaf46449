// The 128-bit layer on wasm SIMD, for the browser's module (core/layer.h says what a layer
// provides and guarantees). WebAssembly always rounds to nearest, ties to even, and has no
// rounding mode to set: the guard has nothing to do. Nor are there registers to pin, so Settle is
// the value itself, and the stack is always aligned for the vectors: TAVRIN_REALIGN is empty.
#pragma once

#if !defined(TAVRIN_INLINE)
#error "include core/layer.h, which picks the build's 128-bit layer"
#endif
#if !defined(__wasm_simd128__)
#error "the wasm layer needs wasm SIMD: build its objects with -msimd128"
#endif

#include <stdint.h>
#include <wasm_simd128.h>

#define TAVRIN_REALIGN

namespace {

class NoRoundingMode {
public:
    NoRoundingMode() {}  // user-provided, as the x86 guard's: a guard is no unused variable
    NoRoundingMode(const NoRoundingMode&) = delete;
    NoRoundingMode& operator=(const NoRoundingMode&) = delete;
};

struct Vec128 {
    using Int = v128_t;
    using Float = v128_t;
    using Narrower = void;
    using RoundingToNearest = NoRoundingMode;
    static constexpr int WORDS = 8;

    static TAVRIN_INLINE Int Load(const int16_t* p) { return wasm_v128_load(p); }
    static TAVRIN_INLINE Int Load(const uint8_t* p) { return wasm_v128_load(p); }
    static TAVRIN_INLINE void Store(int16_t* p, Int v) { wasm_v128_store(p, v); }
    static TAVRIN_INLINE void Store(uint8_t* p, Int v) { wasm_v128_store(p, v); }
    static TAVRIN_INLINE Int LoadPairs(const int16_t* aligned) { return wasm_v128_load(aligned); }
    static TAVRIN_INLINE Float LoadScale(const float* aligned) { return wasm_v128_load(aligned); }
    static TAVRIN_INLINE Int Zero() { return wasm_i64x2_const(0, 0); }
    static TAVRIN_INLINE Int Splat(int32_t v) { return wasm_i32x4_splat(v); }
    static TAVRIN_INLINE Int InterleaveLow(Int a, Int b) { return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11); }
    static TAVRIN_INLINE Int InterleaveHigh(Int a, Int b) { return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15); }
    static TAVRIN_INLINE Int MultiplyAdd(Int a, Int pairs) { return wasm_i32x4_dot_i16x8(a, pairs); }
    static TAVRIN_INLINE Int Add(Int a, Int b) { return wasm_i32x4_add(a, b); }
    template <int Bits>
    static TAVRIN_INLINE Int ShiftRight(Int a) { return wasm_i32x4_shr(a, Bits); }
    // Nearest (ties to even) and then a saturating truncation is the conversion x86 makes wherever
    // |P| < 2^31, and every scaled sum stays far below: |S| <= 9 x 256 x 32768 = 75,497,472 and
    // the scale is at most 1 (divisor >= 1), so |P| < 2^27.
    static TAVRIN_INLINE Int Round(Int sums, Float scale) {
        return wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_nearest(wasm_f32x4_mul(wasm_f32x4_convert_i32x4(sums), scale)));
    }
    static TAVRIN_INLINE Int Pack(Int low, Int high) { return wasm_i16x8_narrow_i32x4(low, high); }
    static TAVRIN_INLINE Int Settle(Int v) { return v; }

    template <int Words>
    static TAVRIN_INLINE Int LoadShort(const int16_t* p) {
        if constexpr (Words == 4) {
            return wasm_v128_load64_zero(p);
        } else if constexpr (Words == 2) {
            return wasm_v128_load32_zero(p);
        } else {
            static_assert(Words == 1);
            return wasm_v128_load16_lane(p, Zero(), 0);
        }
    }

    template <int Words>
    static TAVRIN_INLINE void StoreShort(int16_t* p, Int v) {
        if constexpr (Words == 4) {
            wasm_v128_store64_lane(p, v, 0);
        } else if constexpr (Words == 3) {
            wasm_v128_store32_lane(p, v, 0);
            wasm_v128_store16_lane(p + 2, v, 2);
        } else if constexpr (Words == 2) {
            wasm_v128_store32_lane(p, v, 0);
        } else {
            static_assert(Words == 1);
            wasm_v128_store16_lane(p, v, 0);
        }
    }

    static TAVRIN_INLINE Int DropFirstWord(Int v) { return wasm_i16x8_shuffle(v, Zero(), 1, 2, 3, 4, 5, 6, 7, 8); }

    static TAVRIN_INLINE Int And(Int a, Int b) { return wasm_v128_and(a, b); }
    static TAVRIN_INLINE Int Or(Int a, Int b) { return wasm_v128_or(a, b); }
    static TAVRIN_INLINE Int Select(Int mask, Int a, Int b) { return wasm_v128_bitselect(a, b, mask); }
    template <int Bits>
    static TAVRIN_INLINE Int ShiftLeft(Int a) { return wasm_i32x4_shl(a, Bits); }
    template <int Bits>
    static TAVRIN_INLINE Int ShiftRightLogical(Int a) { return wasm_u32x4_shr(a, Bits); }
    template <int A, int B, int C, int D>
    static TAVRIN_INLINE Int Shuffle32(Int v) { return wasm_i32x4_shuffle(v, v, A, B, C, D); }
    static TAVRIN_INLINE Int PackUnsignedBytes(Int a, Int b) { return wasm_u8x16_narrow_i16x8(a, b); }
};

}  // namespace
