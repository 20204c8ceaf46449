// The 128-bit layer on NEON (Advanced SIMD), for arm64 (core/layer.h says what a layer provides
// and guarantees). Written for ARMv8-A alone: every instruction here is part of every arm64
// processor, and nothing later is used (no sdot, which a Raspberry Pi 4 does not have).
//
// The conversion to integers (fcvtns) always rounds to nearest, ties to even, as x86's does under
// the guard; but the conversion of the sums to float and the multiply by the scale follow FPCR,
// so the guard sets FPCR's rounding to nearest for a band and then puts the caller's back. Each
// operation gives SSE2's bits: the pair multiply-add is x86's pmaddwd (its products summed modulo
// 2^32, as addp sums), the packs saturate as packssdw and packuswb do.
#pragma once

#if !defined(TAVRIN_INLINE)
#error "include core/layer.h, which picks the build's 128-bit layer"
#endif
#if !defined(__aarch64__)
#error "the NEON layer is arm64's"
#endif

#include <arm_neon.h>
#include <stdint.h>
#include <string.h>

// The AAPCS64 keeps the stack aligned to 16 bytes at every call.
#define TAVRIN_REALIGN

namespace {

constexpr uint64_t FPCR_ROUNDING_BITS = uint64_t{3} << 22;  // FPCR.RMode; 00 is nearest, ties to even

// Sets rounding to nearest for the life of the guard and then puts the caller's rounding mode
// back, leaving every other bit as it is by then. The reads and writes are volatile, so the
// compiler keeps the band's floating point between them.
class FpcrRoundingToNearest {
public:
    FpcrRoundingToNearest() : saved_(Read() & FPCR_ROUNDING_BITS) { Write(Read() & ~FPCR_ROUNDING_BITS); }
    ~FpcrRoundingToNearest() { Write((Read() & ~FPCR_ROUNDING_BITS) | saved_); }
    FpcrRoundingToNearest(const FpcrRoundingToNearest&) = delete;
    FpcrRoundingToNearest& operator=(const FpcrRoundingToNearest&) = delete;

private:
    static uint64_t Read() {
        uint64_t fpcr;
        asm volatile("mrs %0, fpcr" : "=r"(fpcr) : : "memory");
        return fpcr;
    }
    static void Write(uint64_t fpcr) { asm volatile("msr fpcr, %0" : : "r"(fpcr) : "memory"); }

    const uint64_t saved_;
};

struct Vec128 {
    // Untyped as x86's vectors are: each operation takes the lanes it works on.
    using Int = int32x4_t;
    using Float = float32x4_t;
    using Narrower = void;
    using RoundingToNearest = FpcrRoundingToNearest;
    static constexpr int WORDS = 8;

    static TAVRIN_INLINE int16x8_t Words(Int v) { return vreinterpretq_s16_s32(v); }
    static TAVRIN_INLINE Int FromWords(int16x8_t v) { return vreinterpretq_s32_s16(v); }

    static TAVRIN_INLINE Int Load(const int16_t* p) { return FromWords(vld1q_s16(p)); }
    static TAVRIN_INLINE Int Load(const uint8_t* p) { return vreinterpretq_s32_u8(vld1q_u8(p)); }
    static TAVRIN_INLINE void Store(int16_t* p, Int v) { vst1q_s16(p, Words(v)); }
    static TAVRIN_INLINE void Store(uint8_t* p, Int v) { vst1q_u8(p, vreinterpretq_u8_s32(v)); }
    static TAVRIN_INLINE Int LoadPairs(const int16_t* aligned) { return Load(aligned); }
    static TAVRIN_INLINE Float LoadScale(const float* aligned) { return vld1q_f32(aligned); }
    static TAVRIN_INLINE Int Zero() { return vdupq_n_s32(0); }
    static TAVRIN_INLINE Int Splat(int32_t v) { return vdupq_n_s32(v); }
    static TAVRIN_INLINE Int InterleaveLow(Int a, Int b) { return FromWords(vzip1q_s16(Words(a), Words(b))); }
    static TAVRIN_INLINE Int InterleaveHigh(Int a, Int b) { return FromWords(vzip2q_s16(Words(a), Words(b))); }
    // The eight products, widened, and each adjacent two summed: pmaddwd's pair multiply-add in
    // three instructions (no ARMv8-A instruction sums adjacent products: sdot is ARMv8.2's).
    static TAVRIN_INLINE Int MultiplyAdd(Int a, Int pairs) {
        const int16x8_t w = Words(a), p = Words(pairs);
        return vpaddq_s32(vmull_s16(vget_low_s16(w), vget_low_s16(p)), vmull_high_s16(w, p));
    }
    static TAVRIN_INLINE Int Add(Int a, Int b) { return vaddq_s32(a, b); }
    template <int Bits>
    static TAVRIN_INLINE Int ShiftRight(Int a) { return vshrq_n_s32(a, Bits); }
    static TAVRIN_INLINE Int Round(Int sums, Float scale) { return vcvtnq_s32_f32(vmulq_f32(vcvtq_f32_s32(sums), scale)); }
    static TAVRIN_INLINE Int Pack(Int low, Int high) { return FromWords(vqmovn_high_s32(vqmovn_s32(low), high)); }
    static TAVRIN_INLINE Int Settle(Int v) {
        asm("" : "+w"(v));
        return v;
    }

    template <int Count>
    static TAVRIN_INLINE Int LoadShort(const int16_t* p) {
        if constexpr (Count == 4) {
            return FromWords(vcombine_s16(vld1_s16(p), vdup_n_s16(0)));
        } else if constexpr (Count == 2) {
            int32_t v;
            memcpy(&v, p, sizeof v);
            return vsetq_lane_s32(v, Zero(), 0);
        } else {
            static_assert(Count == 1);
            return FromWords(vsetq_lane_s16(p[0], Words(Zero()), 0));
        }
    }

    template <int Count>
    static TAVRIN_INLINE void StoreShort(int16_t* p, Int v) {
        if constexpr (Count == 4) {
            vst1_s16(p, vget_low_s16(Words(v)));
        } else if constexpr (Count == 3) {
            StoreShort<2>(p, v);
            p[2] = vgetq_lane_s16(Words(v), 2);
        } else if constexpr (Count == 2) {
            const int32_t w = vgetq_lane_s32(v, 0);
            memcpy(p, &w, sizeof w);
        } else {
            static_assert(Count == 1);
            p[0] = vgetq_lane_s16(Words(v), 0);
        }
    }

    static TAVRIN_INLINE Int DropFirstWord(Int v) { return FromWords(vextq_s16(Words(v), Words(Zero()), 1)); }

    static TAVRIN_INLINE Int And(Int a, Int b) { return vandq_s32(a, b); }
    static TAVRIN_INLINE Int Or(Int a, Int b) { return vorrq_s32(a, b); }
    static TAVRIN_INLINE Int Select(Int mask, Int a, Int b) { return vbslq_s32(vreinterpretq_u32_s32(mask), a, b); }
    template <int Bits>
    static TAVRIN_INLINE Int ShiftLeft(Int a) { return vshlq_n_s32(a, Bits); }
    template <int Bits>
    static TAVRIN_INLINE Int ShiftRightLogical(Int a) {
        return vreinterpretq_s32_u32(vshrq_n_u32(vreinterpretq_u32_s32(a), Bits));
    }
    template <int A, int B, int C, int D>
    static TAVRIN_INLINE Int Shuffle32(Int v) { return __builtin_shufflevector(v, v, A, B, C, D); }
    static TAVRIN_INLINE Int PackUnsignedBytes(Int a, Int b) {
        return vreinterpretq_s32_u8(vqmovun_high_s16(vqmovun_s16(Words(a)), Words(b)));
    }
};

}  // namespace
