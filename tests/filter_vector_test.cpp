// The vector workers, each twin (SSE2, AVX2, AVX-512) through its own entry point, and the choice of path:
// against the float32 model of the vector rounding rule and hand-computed values, under every
// rounding mode a caller may have set, through a misaligned stack, and through ProcessFrame with
// the processor's own answer and with TAVRIN_MAX_ISA.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <xmmintrin.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/cpu_features.h"
#include "boundaries/editor/process_frame.h"
#include "boundaries/editor/workers.h"
#include "shared/controls.h"
#include "tests/misaligned_call.h"
#include "tests/reference.h"
#include "tests/test_frames.h"
#include "tests/worker_cases.h"

namespace {

constexpr uint32_t MXCSR_DEFAULT = 0x1F80;  // every exception masked, round to nearest, no flags
constexpr uint32_t MXCSR_FLAGS = 0x003F;

void Fill(TestImage& image, int16_t value) { std::fill(image.data(), image.data() + image.words(), value); }

}  // namespace

class VectorWorkers : public PerIsa {};
INSTANTIATE_TEST_SUITE_P(, VectorWorkers, testing::Values(Isa::Sse2, Isa::Avx2, Isa::Avx512), IsaName);

// The worked examples: S over d by the vector rounding rule, by hand. The model must give them,
// and so must every worker on a uniform frame whose only coefficient is k11 (so S = k11 * value).
// Width 15 cuts rows into every piece of both SSE2 workers, width 23 into every piece of both AVX2
// ones, width 45 into every piece of both AVX-512 ones; 5 rows take a two-row and a one-row pass.
TEST_P(VectorWorkers, WorkedExamples) {
    struct Case {
        int32_t sum, divisor, expected;
        int32_t k11, value;  // a uniform frame that forms `sum`; k11 = 0 when none does
    };
    const Case cases[] = {
        {3, 2, 2, 1, 3},           {5, 2, 2, 1, 5},
        {7, 2, 4, 1, 7},           {-3, 2, -2, 1, -3},
        {-5, 2, -2, 1, -5},        {14, 9, 2, 2, 7},
        {-14, 9, -2, 2, -7},       {40000, 1, 32767, 2, 20000},
        {-40000, 1, -32768, 2, -20000}, {75, 30, 3, 1, 75},
        {-75, 30, -3, 1, -75},     {183, 122, 1, 1, 183},
        {4244092, 255, 16644, 0, 0}, {16778241, 2048, 8192, 0, 0},
    };
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        EXPECT_EQ(ReferenceVectorRule(c.sum, c.divisor), c.expected) << c.sum << " / " << c.divisor;
        if (c.k11 == 0) continue;
        for (const WorkerCase& w : Cases()) {
          for (int32_t width : {15, 23, 45}) {
            TestFrame frame(width, 5, width, Guard::None, rng);
            Fill(frame.a, static_cast<int16_t>(c.value));
            LiveRecord live;
            Configure(w, live);
            live.tracks[4] = c.k11;
            live.tracks[9] = c.divisor;
            w.worker(0, 1, &live.table, &frame.info);
            const int16_t* out = frame.b.data();
            for (size_t i = 0; i < frame.b.words(); ++i) {
                const bool filtered = i % 3 == 0 ? w.filter_y : w.filter_cbcr;
                ASSERT_EQ(out[i], filtered ? c.expected : c.value)
                    << w.name << ": " << c.sum << " / " << c.divisor << " width " << width << " word " << i;
            }
          }
        }
    }
}

// The two sums above 2^22 arise from three-row frames: k11 = 256, k01 = 1, d = 255 over rows of
// 124, 16578, 0 gives S = 4,244,092; k01 = k11 = 256, k21 = 1, d = 2048 over 32767, 32767, 1537
// gives S = 16,778,241, which single precision holds only as 16,778,240.
TEST_P(VectorWorkers, LargeSumsFromThreeRowFrames) {
    struct Case {
        int32_t k01, k11, k21, divisor;
        int16_t rows[3];
        int16_t middle;
    };
    const Case cases[] = {
        {1, 256, 0, 255, {124, 16578, 0}, 16644},
        {256, 256, 1, 2048, {32767, 32767, 1537}, 8192},
    };
    std::mt19937 rng(2);
    for (const Case& c : cases) {
        for (const WorkerCase& w : Cases()) {
            const int32_t width = 25;
            TestFrame frame(width, 3, width, Guard::None, rng);
            for (int32_t y = 0; y < 3; ++y)
                std::fill(frame.a.data() + 3 * width * y, frame.a.data() + 3 * width * (y + 1), c.rows[y]);
            LiveRecord live;
            Configure(w, live);
            live.tracks[1] = c.k01;
            live.tracks[4] = c.k11;
            live.tracks[7] = c.k21;
            live.tracks[9] = c.divisor;
            const std::vector<int16_t> expected = ExpectedScratch(w, frame, live);
            w.worker(0, 1, &live.table, &frame.info);
            ASSERT_EQ(frame.ScratchWords(), expected) << w.name;
            for (int32_t i = 0; i < 3 * width; ++i) {
                const bool filtered = i % 3 == 0 ? w.filter_y : w.filter_cbcr;
                ASSERT_EQ(frame.b.data()[3 * width + i], filtered ? c.middle : c.rows[1]) << w.name << " word " << i;
            }
        }
    }
}

// Coefficients a damaged record may hold enter the multiply-adds as their low 16 bits.
TEST_P(VectorWorkers, OutOfRangeCoefficientsEnterAsTheirLow16Bits) {
    struct Case {
        int32_t track, low16;
    };
    const Case cases[] = {{3 * 65536 + 5, 5}, {-65536 - 7, -7}, {INT_MIN, 0}, {INT_MAX, -1}, {0x10100, 256}, {-0x10100, -256}};
    std::mt19937 rng(13);
    for (const Case& c : cases) {
        for (const WorkerCase& w : Cases()) {
            TestFrame frame(19, 4, 19, Guard::After, rng);
            LiveRecord live;
            Configure(w, live);
            RandomKernel(rng, live.tracks);
            int32_t low16[11];
            std::copy(live.tracks, live.tracks + 11, low16);
            live.tracks[0] = live.tracks[4] = live.tracks[8] = c.track;
            low16[0] = low16[4] = low16[8] = c.low16;
            const std::vector<int16_t> expected = ExpectedScratch(frame, low16, w.filter_y, w.filter_cbcr, Rule::Vector);
            w.worker(0, 1, &live.table, &frame.info);
            ASSERT_EQ(frame.ScratchWords(), expected) << w.name << " coefficient " << c.track;
        }
    }
}

// Y alone and Cb/Cr alone under kernels that saturate: the other group is the source bit for
// bit, -32768 and 32767 included, and the filtered group is what the twin's FilterAll stores.
// Widths 18, 34 and 45 take one and two whole periods of the AVX2 masked worker.
TEST_P(VectorWorkers, MaskedCopiesOneGroupAndFiltersTheOtherLikeFilterAll) {
    std::mt19937 rng(17);
    const int32_t kernels[][10] = {
        {256, 256, 256, 256, 256, 256, 256, 256, 256, 1},
        {-256, -256, -256, -256, -256, -256, -256, -256, -256, 1},
        {0, -256, 0, -256, 256, -256, 0, -256, 0, 3},
    };
    const WorkerCase& filter_all = Cases()[0];
    ASSERT_TRUE(filter_all.filter_y && filter_all.filter_cbcr) << filter_all.name;
    for (const int32_t* kernel : kernels) {
        for (int32_t width : {3, 10, 13, 18, 29, 34, 45}) {
            TestFrame frame(width, 5, width + 2, Guard::None, rng, 50);
            LiveRecord live;
            std::copy(kernel, kernel + 10, live.tracks);
            filter_all.worker(0, 1, &live.table, &frame.info);
            const std::vector<int16_t> all = frame.ScratchWords();
            const std::vector<int16_t> source = frame.CurrentWords();
            for (const WorkerCase& w : Cases().subspan(1)) {
                Configure(w, live);
                FillRandom(frame.b.data(), frame.b.words(), rng, 0);
                const std::vector<int16_t> before = frame.ScratchWords();
                w.worker(0, 1, &live.table, &frame.info);
                const std::vector<int16_t> out = frame.ScratchWords();
                int32_t saturated = 0, copied_extremes = 0;
                for (size_t i = 0; i < out.size(); ++i) {
                    const bool inside = i % (3 * size_t(width + 2)) < 3 * size_t(width);
                    const bool filtered = i % 3 == 0 ? w.filter_y : w.filter_cbcr;
                    if (!inside) {
                        ASSERT_EQ(out[i], before[i]) << w.name << ": padding word " << i;
                    } else if (filtered) {
                        ASSERT_EQ(out[i], all[i]) << w.name << ": filtered word " << i;
                        saturated += out[i] == 32767 || out[i] == -32768;
                    } else {
                        ASSERT_EQ(out[i], source[i]) << w.name << ": copied word " << i;
                        copied_extremes += source[i] == 32767 || source[i] == -32768;
                    }
                }
                EXPECT_GT(saturated, 0) << w.name << ": the kernel was meant to saturate";
                EXPECT_GT(copied_extremes, 0) << w.name << ": the frame was meant to hold the extremes";
            }
        }
    }
}

namespace {

// MXCSR and, on 32-bit Windows, the x87 control word as a caller may have left them.
struct CallerState {
    const char* what;
    uint32_t mxcsr;
    int32_t x87;  // the control word, or -1 to leave it alone
};

struct Environment {
    explicit Environment(const CallerState& s) {
#if defined(TAVRIN_HAVE_MISALIGNED_CALL)
        x87_ = X87ControlWord();
        if (s.x87 >= 0) SetX87ControlWord(static_cast<uint16_t>(s.x87));
#endif
        _mm_setcsr(s.mxcsr);
    }
    ~Environment() {
        _mm_setcsr(MXCSR_DEFAULT);
#if defined(TAVRIN_HAVE_MISALIGNED_CALL)
        SetX87ControlWord(x87_);
#endif
    }
    uint16_t x87_ = 0;
};

std::vector<CallerState> CallerStates() {
    std::vector<CallerState> states = {
        {"nearest", MXCSR_DEFAULT, -1},
        {"down", MXCSR_DEFAULT | 0x2000, -1},
        {"up", MXCSR_DEFAULT | 0x4000, -1},
        {"toward zero", MXCSR_DEFAULT | 0x6000, -1},
        {"up, flush-to-zero and denormals-are-zero", MXCSR_DEFAULT | 0x4000 | 0x8040, -1},
        {"toward zero, inexact and underflow flags raised", MXCSR_DEFAULT | 0x6000 | 0x0030, -1},
    };
#if defined(TAVRIN_HAVE_MISALIGNED_CALL)
    const uint16_t x87 = X87ControlWord();
    states.push_back({"x87 at 24-bit precision", MXCSR_DEFAULT, (x87 & ~0x0300) | 0x0000});
    states.push_back({"x87 chopping, MXCSR up", MXCSR_DEFAULT | 0x4000, (x87 & ~0x0C00) | 0x0C00});
#endif
    return states;
}

}  // namespace

// The result is the same whatever rounding mode and flush settings the caller has, for every
// divisor (the scale is computed after the mode is set); afterwards the rounding control and the
// x87 control word are as the caller left them, no other control bit has moved, and flags raised
// before are still raised.
TEST_P(VectorWorkers, CallerFloatingPointStateNeitherMattersNorChanges) {
    std::mt19937 rng(19);
    std::uniform_int_distribution<int32_t> multiple(-12, 12), pick(0, 3);
    for (int32_t divisor = 1; divisor <= 2560; ++divisor) {
        // Values d*m + d/2 are exact halves for even d: where the rule is most sensitive to the scale.
        // 22 pixels take steps of 16, 8 and 4 words at 256 bits, of 8 and 4 at 128.
        TestFrame frame(22, 3, 22, Guard::None, rng);
        int16_t* in = frame.a.data();
        for (size_t i = 0; i < frame.a.words(); ++i)
            if (pick(rng) != 0) in[i] = static_cast<int16_t>(std::clamp(divisor * multiple(rng) + divisor / 2, -32768, 32767));
        LiveRecord live;
        live.tracks[4] = 1;
        live.tracks[9] = divisor;
        const std::vector<int16_t> scratch = frame.ScratchWords();
        for (const WorkerCase& w : Cases()) {
            Configure(w, live);
            const std::vector<int16_t> expected = ExpectedScratch(w, frame, live);
            for (const CallerState& state : CallerStates()) {
                std::copy(scratch.begin(), scratch.end(), frame.b.data());
                uint32_t after;
                int32_t x87_after = -1;
                {
                    const Environment environment(state);
                    w.worker(0, 1, &live.table, &frame.info);
                    after = _mm_getcsr();
#if defined(TAVRIN_HAVE_MISALIGNED_CALL)
                    x87_after = X87ControlWord();
#endif
                }
                ASSERT_EQ(frame.ScratchWords(), expected) << w.name << ", " << state.what << ", divisor " << divisor;
                ASSERT_EQ(after & ~MXCSR_FLAGS, state.mxcsr & ~MXCSR_FLAGS) << w.name << ", " << state.what;
                ASSERT_EQ(after & state.mxcsr & MXCSR_FLAGS, state.mxcsr & MXCSR_FLAGS) << w.name << ", " << state.what;
                if (state.x87 >= 0) {
                    ASSERT_EQ(x87_after, state.x87) << w.name << ", " << state.what;
                }
            }
        }
    }
}

// The inexact flag the multiplications raise stays raised after the call: only the rounding
// control is put back.
TEST_P(VectorWorkers, FlagsRaisedDuringTheCallStayRaised) {
    std::mt19937 rng(23);
    for (const WorkerCase& w : Cases()) {
        TestFrame frame(8, 4, 8, Guard::None, rng);
        LiveRecord live;
        Configure(w, live);
        live.tracks[9] = 3;
        uint32_t after;
        {
            const Environment environment({"up, no flags", MXCSR_DEFAULT | 0x4000, -1});
            w.worker(0, 1, &live.table, &frame.info);
            after = _mm_getcsr();
        }
        EXPECT_EQ(after, MXCSR_DEFAULT | 0x4000 | 0x0020) << w.name;
    }
}

// A host built by an older compiler may call with the stack aligned to 4 bytes only.
TEST_P(VectorWorkers, RunWithTheStackOffAlignment) {
#if defined(TAVRIN_HAVE_MISALIGNED_CALL)
    std::mt19937 rng(29);
    for (int32_t misalign : {0, 4, 8, 12}) {
        for (const WorkerCase& w : Cases()) {
            TestFrame frame(21, 5, 23, Guard::None, rng);
            LiveRecord live;
            Configure(w, live);
            RandomKernel(rng, live.tracks);
            const std::vector<int16_t> expected = ExpectedScratch(w, frame, live);
            CallWithMisalignedStack(w.worker, 0, 1, &live.table, &frame.info, misalign);
            ASSERT_EQ(frame.ScratchWords(), expected) << w.name << ", stack " << misalign << " bytes off";
        }
    }
#else
    GTEST_SKIP() << "the misaligning thunk is for the 32-bit Windows build";
#endif
}

namespace {

int32_t g_feature_calls = 0, g_wide_calls = 0;
uint32_t g_feature_word = 0;
WideIsa g_wide = WideIsa::NONE;

uint32_t CountingFeatureWord(void) {
    ++g_feature_calls;
    return g_feature_word;
}

WideIsa CountingWidePath(void) {
    ++g_wide_calls;
    return g_wide;
}

// TAVRIN_MAX_ISA as the host's process has it, set for the life of the object (nullopt: unset)
// and put back afterwards. On Windows through the process environment, which the plug-in reads.
class MaxIsa {
public:
    explicit MaxIsa(std::optional<std::string> value) : saved_(Get()) { Set(value); }
    ~MaxIsa() { Set(saved_); }
    MaxIsa(const MaxIsa&) = delete;
    MaxIsa& operator=(const MaxIsa&) = delete;

private:
    static constexpr const char* NAME = "TAVRIN_MAX_ISA";
    static std::optional<std::string> Get() {
#ifdef _WIN32
        char value[256];
        const DWORD length = GetEnvironmentVariableA(NAME, value, sizeof value);
        if (length == 0 || length >= sizeof value) return std::nullopt;
        return std::string(value, length);
#else
        const char* value = getenv(NAME);
        return value ? std::optional<std::string>(value) : std::nullopt;
#endif
    }
    static void Set(const std::optional<std::string>& value) {
#ifdef _WIN32
        SetEnvironmentVariableA(NAME, value ? value->c_str() : nullptr);
#else
        if (value)
            setenv(NAME, value->c_str(), 1);
        else
            unsetenv(NAME);
#endif
    }
    const std::optional<std::string> saved_;
};

}  // namespace

// `avx512` where this build holds the AVX-512 workers, else its AVX2 twin `avx2`.
ThreadWorker Widest(ThreadWorker avx512, ThreadWorker avx2) { return WIDEST_WORKERS == WideIsa::AVX512 ? avx512 : avx2; }

// The worker for each combination of checks, feature word, wide-path answer and cap. The feature
// word is asked for once when the SSE2 box is on and never when it is off; the wide path only once
// the SSE2 path is taken and no cap holds it at SSE2.
TEST(WorkerChoice, FollowsTheChecksTheProcessorAndTheCap) {
    struct Case {
        int32_t y, cbcr, sse2;
        uint32_t feature_word;
        WideIsa wide;
        const char* cap;  // TAVRIN_MAX_ISA, or null for unset
        ThreadWorker expected;
        int32_t feature_calls, wide_calls;
    };
    const uint32_t others = ~FEATURE_SSE2;
    constexpr WideIsa NONE = WideIsa::NONE, AVX2 = WideIsa::AVX2, AVX512 = WideIsa::AVX512;
    const ThreadWorker all512 = Widest(FilterAllAvx512, FilterAllAvx2), masked512 = Widest(FilterMaskedAvx512, FilterMaskedAvx2);
    const Case cases[] = {
        {1, 1, 1, FEATURE_SSE2, NONE, nullptr, FilterAllSse2, 1, 1},
        {1, 0, 1, FEATURE_SSE2, NONE, nullptr, FilterMaskedSse2, 1, 1},
        {0, 1, 1, FEATURE_SSE2, NONE, nullptr, FilterMaskedSse2, 1, 1},
        {7, 7, 7, 0xFFFFFFFF, NONE, nullptr, FilterAllSse2, 1, 1},
        {-1, 0, 2, FEATURE_SSE2, NONE, nullptr, FilterMaskedSse2, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX2, nullptr, FilterAllAvx2, 1, 1},
        {1, 0, 1, FEATURE_SSE2, AVX2, nullptr, FilterMaskedAvx2, 1, 1},
        {0, 1, 1, FEATURE_SSE2, AVX2, nullptr, FilterMaskedAvx2, 1, 1},
        {7, 7, 7, 0xFFFFFFFF, AVX2, nullptr, FilterAllAvx2, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX512, nullptr, all512, 1, 1},
        {1, 0, 1, FEATURE_SSE2, AVX512, nullptr, masked512, 1, 1},
        {0, 1, 1, FEATURE_SSE2, AVX512, nullptr, masked512, 1, 1},
        {7, 7, 7, 0xFFFFFFFF, AVX512, nullptr, all512, 1, 1},
        // Only the exact values cap; sse2 never asks the processor for the wide path.
        {1, 1, 1, FEATURE_SSE2, AVX2, "sse2", FilterAllSse2, 1, 0},
        {1, 0, 1, FEATURE_SSE2, AVX512, "sse2", FilterMaskedSse2, 1, 0},
        {0, 1, 1, FEATURE_SSE2, AVX2, "sse2", FilterMaskedSse2, 1, 0},
        {1, 1, 1, FEATURE_SSE2, AVX512, "avx2", FilterAllAvx2, 1, 1},
        {1, 0, 1, FEATURE_SSE2, AVX512, "avx2", FilterMaskedAvx2, 1, 1},
        {0, 1, 1, FEATURE_SSE2, AVX512, "avx2", FilterMaskedAvx2, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX2, "avx2", FilterAllAvx2, 1, 1},
        {1, 1, 1, FEATURE_SSE2, NONE, "avx2", FilterAllSse2, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX2, "", FilterAllAvx2, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX2, "SSE2", FilterAllAvx2, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX2, "sse2 ", FilterAllAvx2, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX2, "sse", FilterAllAvx2, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX512, "", all512, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX512, "AVX2", all512, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX512, "avx2 ", all512, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX512, "avx", all512, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX512, "avx512", all512, 1, 1},
        {1, 1, 1, FEATURE_SSE2, AVX512, "sse2avx2", all512, 1, 1},
        // No SSE2 path, no wide path and no cap: the integer rule whatever the rest says.
        {1, 1, 1, others, AVX512, nullptr, FilterAllScalar, 1, 0},
        {1, 0, 1, 0, AVX2, "avx2", FilterLumaScalar, 1, 0},
        {0, 1, 1, others, AVX512, "sse2", FilterChromaScalar, 1, 0},
        {1, 1, 0, FEATURE_SSE2, AVX2, nullptr, FilterAllScalar, 0, 0},
        {1, 0, 0, FEATURE_SSE2, AVX512, "sse2", FilterLumaScalar, 0, 0},
        {0, 1, 0, FEATURE_SSE2, AVX512, "avx2", FilterChromaScalar, 0, 0},
        {0, 0, 1, FEATURE_SSE2, AVX512, nullptr, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t checks[CHECK_COUNT] = {0, 0, 0, 0, 0};
        checks[CHECK_APPLY_Y] = c.y;
        checks[CHECK_APPLY_CBCR] = c.cbcr;
        checks[CHECK_VECTOR_RULE] = c.sse2;
        g_feature_calls = g_wide_calls = 0;
        g_feature_word = c.feature_word;
        g_wide = c.wide;
        const MaxIsa cap(c.cap ? std::optional<std::string>(c.cap) : std::nullopt);
        const std::string what = "checks " + std::to_string(c.y) + "," + std::to_string(c.cbcr) + "," +
                                 std::to_string(c.sse2) + ", wide " + std::to_string(static_cast<int>(c.wide)) + ", TAVRIN_MAX_ISA " +
                                 (c.cap ? "'" + std::string(c.cap) + "'" : "unset");
        EXPECT_EQ(ChooseWorker(checks, CountingFeatureWord, CountingWidePath), c.expected)
            << what << ", feature word " << std::hex << c.feature_word;
        EXPECT_EQ(g_feature_calls, c.feature_calls) << what;
        EXPECT_EQ(g_wide_calls, c.wide_calls) << what;
    }
}

namespace {

std::atomic<int32_t> g_asked_features{0}, g_asked_wide{0};
WideIsa g_wide_answer = WideIsa::AVX512;
KeptAnswer* g_kept = nullptr;  // a fresh kept answer for each case

uint32_t AskFeatures(void) {
    g_asked_features.fetch_add(1);
    return FEATURE_SSE2;
}

WideIsa AskWide(void) {
    g_asked_wide.fetch_add(1);
    return g_wide_answer;
}

WideIsa KeptWide(void) { return g_kept->Get(AskWide); }

}  // namespace

// Under a hypervisor a CPUID costs microseconds, so the wide question is asked once per process
// and kept, while the SSE2 bit is still asked on every frame and the cap still read on every frame.
// Many threads choose at once from the first frame on: the query runs once in all; a frame that
// came while it ran got the narrow twin of the same rule, and every frame after gets the answer,
// so no thread is handed the narrow twin again once it has had the answer. How many frames come
// while the query runs is the scheduler's: a thread may run many of them while the asking one
// waits for a processor.
TEST(WorkerChoice, AsksTheWideQuestionOnceOverManyFramesAndThreads) {
    constexpr int32_t THREADS = 8, FRAMES = 300;
    const struct {
        WideIsa answer;
        const char* cap;
        ThreadWorker settled;
        int32_t asked;
    } cases[] = {
        {WideIsa::AVX512, nullptr, Widest(FilterAllAvx512, FilterAllAvx2), 1},
        {WideIsa::AVX2, nullptr, FilterAllAvx2, 1},
        {WideIsa::NONE, nullptr, FilterAllSse2, 1},
        {WideIsa::AVX512, "avx2", FilterAllAvx2, 1},
        {WideIsa::AVX512, "sse2", FilterAllSse2, 0},
    };
    for (const auto& c : cases) {
        const std::string what =
            "answer " + std::to_string(static_cast<int>(c.answer)) + ", TAVRIN_MAX_ISA " + (c.cap ? c.cap : "unset");
        KeptAnswer kept;
        g_kept = &kept;
        g_asked_features = g_asked_wide = 0;
        g_wide_answer = c.answer;
        const MaxIsa cap(c.cap ? std::optional<std::string>(c.cap) : std::nullopt);
        int32_t checks[CHECK_COUNT] = {0, 0, 1, 1, 1};
        std::atomic<int32_t> other{0}, narrow_after_answer{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int32_t t = 0; t < THREADS; ++t)
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                bool answered = false;
                for (int32_t f = 0; f < FRAMES; ++f) {
                    const ThreadWorker w = ChooseWorker(checks, AskFeatures, KeptWide);
                    if (w == c.settled)
                        answered = true;
                    else if (w != FilterAllSse2)
                        other.fetch_add(1);
                    else if (answered)
                        narrow_after_answer.fetch_add(1);
                }
            });
        go = true;
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(g_asked_wide.load(), c.asked) << what;
        EXPECT_EQ(g_asked_features.load(), THREADS * FRAMES) << what << ": the SSE2 bit is asked on every frame";
        EXPECT_EQ(other.load(), 0) << what;
        EXPECT_EQ(narrow_after_answer.load(), 0) << what << ": the narrow twin after the answer was kept";
        // Once the query has returned, every thread's every frame gets the answer.
        std::atomic<int32_t> unsettled{0};
        threads.clear();
        for (int32_t t = 0; t < THREADS; ++t)
            threads.emplace_back([&] {
                for (int32_t f = 0; f < FRAMES; ++f)
                    if (ChooseWorker(checks, AskFeatures, KeptWide) != c.settled) unsettled.fetch_add(1);
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(unsettled.load(), 0) << what << ": frames after the query returned";
        EXPECT_EQ(ChooseWorker(checks, AskFeatures, KeptWide), c.settled) << what;
        EXPECT_EQ(g_asked_wide.load(), c.asked) << what;
    }
    // Either cap acts on the next frame after the answer was kept.
    KeptAnswer kept;
    g_kept = &kept;
    g_wide_answer = WideIsa::AVX512;
    int32_t checks[CHECK_COUNT] = {0, 0, 1, 0, 1};
    EXPECT_EQ(ChooseWorker(checks, AskFeatures, KeptWide), Widest(FilterMaskedAvx512, FilterMaskedAvx2));
    {
        const MaxIsa cap(std::string("sse2"));
        EXPECT_EQ(ChooseWorker(checks, AskFeatures, KeptWide), FilterMaskedSse2);
    }
    {
        const MaxIsa cap(std::string("avx2"));
        EXPECT_EQ(ChooseWorker(checks, AskFeatures, KeptWide), FilterMaskedAvx2);
    }
    EXPECT_EQ(ChooseWorker(checks, AskFeatures, KeptWide), Widest(FilterMaskedAvx512, FilterMaskedAvx2));
}

// The widest width this processor and system run, by the compiler's runtime.
WideIsa WidestHere() {
    return ProcessorRuns(Isa::Avx512) ? WideIsa::AVX512 : ProcessorRuns(Isa::Avx2) ? WideIsa::AVX2 : WideIsa::NONE;
}

// The plug-in's own query against the compiler's runtime, which asks CPUID and XGETBV in its own
// way: on a machine with a wide width a query that says less would leave every frame on narrower
// twins without a sign, and one that says more than the machine has would crash.
TEST(WorkerChoice, TheProcessorQueryFindsTheWidestPath) {
    const WideIsa widest = WidestHere();
    EXPECT_EQ(CpuUsableWideIsa(), widest) << "the plug-in's query and the processor disagree";
    EXPECT_EQ(CpuUsableWideIsaKept(), widest) << "the kept answer differs from the processor's";
    if (widest != WideIsa::AVX512) GTEST_SKIP() << "skipped: no AVX-512 (this processor or its system lacks it)";
}

namespace {

int32_t g_threads = 1;
ThreadWorker g_ran = nullptr;

int32_t HOST_CDECL ThreadedExecutor(ThreadWorker worker, FilterTable* live, ProcInfo* frame) {
    g_ran = worker;
    RunThreaded(worker, g_threads, live, frame, 3, static_cast<uint32_t>(g_threads));
    return 1;
}

}  // namespace

// The frame the host gets back with the SSE2 box on (any non-zero value) is the vector rounding
// rule's, for presets and the automatic divisor and all three channel choices; with the box off
// it is the integer rule's. With the box on, the worker handed to the host is the twin of the
// widest width the processor has under the cap TAVRIN_MAX_ISA sets, which is read afresh each frame.
TEST(ProcessFrameVector, FiltersByTheRuleAndTheWidthChosen) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<int32_t> coefficient(-256, 256), preset(0, PRESET_COUNT - 1), width(3, 60),
        height(3, 20);
    const int32_t thread_counts[] = {1, 2, 3, 8, 15, 25};
    const int32_t boxes[] = {1, 7, 0};
    const char* const caps[] = {nullptr, "sse2", "avx2", "sse2"};
    const WideIsa widest = std::min(WidestHere(), WIDEST_WORKERS);
    int32_t widest_frames = 0;
    for (int32_t run = 0; run < 180; ++run) {
        const bool y = run % 3 != 1, cbcr = run % 3 != 0;
        const int32_t box = boxes[(run / 3) % 3];
        const char* cap = caps[(run / 9) % 4];
        const MaxIsa max_isa(cap ? std::optional<std::string>(cap) : std::nullopt);
        const int32_t w = width(rng), h = height(rng), stride = w + run % 4;
        TestFrame frame(w, h, stride, Guard::None, rng);
        LiveRecord live;
        live.host.run_threaded = run % 5 == 0 ? nullptr : ThreadedExecutor;
        live.checks[CHECK_VECTOR_RULE] = box;
        live.checks[CHECK_APPLY_Y] = y;
        live.checks[CHECK_APPLY_CBCR] = cbcr;
        live.checks[CHECK_USE_PRESET] = run % 2;
        live.checks[CHECK_AUTO_DIVISOR] = 1;
        live.tracks[TRACK_PRESET] = preset(rng);
        for (int32_t i = 0; i < 9; ++i) live.tracks[i] = coefficient(rng);
        int32_t settled[TRACK_COUNT];
        std::copy(live.tracks, live.tracks + TRACK_COUNT, settled);
        if (run % 2)
            CopyPreset(settled);
        else
            ApplyAutoDivisor(settled);
        std::vector<int16_t> expected = frame.ScratchWords();  // the scratch image becomes current
        ReferenceFilter(frame.info.current, w, h, stride, settled, y, cbcr, box ? Rule::Vector : Rule::Integer,
                        reinterpret_cast<YcPixel*>(expected.data()));
        g_threads = thread_counts[run % 6];
        g_ran = nullptr;
        ASSERT_EQ(ProcessFrame(&live.table, &frame.info), 1);
        const std::string what = "run " + std::to_string(run) + ", box " + std::to_string(box) + ", TAVRIN_MAX_ISA " +
                                 (cap ? cap : "unset");
        ASSERT_EQ(frame.CurrentWords(), expected) << what;
        if (live.host.run_threaded == nullptr) continue;
        const WideIsa capped = cap == nullptr                 ? widest
                               : std::string(cap) == "sse2" ? WideIsa::NONE
                                                            : std::min(widest, WideIsa::AVX2);
        const Isa wide_isas[] = {Isa::Sse2, Isa::Avx2, Isa::Avx512};
        const Isa isa = box == 0 ? Isa::Integer : wide_isas[static_cast<int>(capped)];
        const std::span<const WorkerCase> twins = WorkersOf(isa);
        const bool handed = std::any_of(twins.begin(), twins.end(), [](const WorkerCase& c) { return c.worker == g_ran; });
        ASSERT_TRUE(handed) << what << ": the worker handed to the host is not one of the " << IsaName({isa, 0})
                            << " workers";
        widest_frames += box != 0 && capped == widest;
    }
    EXPECT_GT(widest_frames, 0) << "no frame went to the twins of the widest width here";
}
