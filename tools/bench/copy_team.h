// The floor of a frame's time on N threads: a copy of the frame by a team of N (the caller and
// N - 1 helpers) that takes pieces of PIECE_BYTES as they come, so that a helper that starts late
// or loses its processor leaves its share to the others, as a filter's pool does. Between frames the
// helpers spin (they live only while the floor is timed) and give way to other threads every so
// many looks. The copy is either memcpy or streamed: stores that skip the caches in whole lines,
// which need not read the target's lines from memory first. The floor is the faster of the two.
#pragma once

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

class CopyTeam {
public:
    static constexpr size_t PIECE_BYTES = size_t{256} << 10;
    enum Kind { MEMCPY, STREAMED };

    explicit CopyTeam(int threads) : count_(threads < 1 ? 1 : threads) {
        for (int i = 1; i < count_; ++i) helpers_.emplace_back([this] { Serve(); });
    }
    ~CopyTeam() {
        closing_.store(true, std::memory_order_relaxed);
        job_.fetch_add(1, std::memory_order_release);
        for (std::thread& t : helpers_) t.join();
    }
    CopyTeam(const CopyTeam&) = delete;
    CopyTeam& operator=(const CopyTeam&) = delete;

    void Copy(uint8_t* out, const uint8_t* in, size_t bytes, Kind kind) {
        out_ = out, in_ = in, bytes_ = bytes, kind_ = kind;
        next_.store(0, std::memory_order_relaxed);
        left_.store(count_ - 1, std::memory_order_relaxed);
        job_.fetch_add(1, std::memory_order_release);
        Pieces();
        for (unsigned i = 1; left_.load(std::memory_order_acquire) != 0; ++i) Pause(i);
    }

private:
    static void Pause(unsigned i) {
        if (i % 256 == 0)
            std::this_thread::yield();
        else
            _mm_pause();
    }
    // 16-byte stores past the caches, four to a line; the head up to the first aligned byte and
    // the tail are plain copies.
    static void Streamed(uint8_t* out, const uint8_t* in, size_t bytes) {
        const size_t head = (16 - (reinterpret_cast<uintptr_t>(out) & 15)) & 15;
        if (head >= bytes) return (void)memcpy(out, in, bytes);
        memcpy(out, in, head);
        size_t i = head;
        for (; i + 64 <= bytes; i += 64)
            for (size_t k = 0; k < 64; k += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + k),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + k)));
        memcpy(out + i, in + i, bytes - i);
    }
    void Pieces() {
        for (size_t at; (at = next_.fetch_add(PIECE_BYTES, std::memory_order_relaxed)) < bytes_;) {
            const size_t n = bytes_ - at < PIECE_BYTES ? bytes_ - at : PIECE_BYTES;
            if (kind_ == STREAMED)
                Streamed(out_ + at, in_ + at, n);
            else
                memcpy(out_ + at, in_ + at, n);
        }
        if (kind_ == STREAMED) _mm_sfence();  // the streamed lines are out before the frame is done
    }
    void Serve() {
        for (uint32_t seen = 0;;) {
            uint32_t now;
            for (unsigned i = 1; (now = job_.load(std::memory_order_acquire)) == seen; ++i) Pause(i);
            seen = now;
            if (closing_.load(std::memory_order_relaxed)) return;
            Pieces();
            left_.fetch_sub(1, std::memory_order_release);
        }
    }

    const int count_;
    std::vector<std::thread> helpers_;
    std::atomic<uint32_t> job_{0};
    std::atomic<int> left_{0};
    std::atomic<size_t> next_{0};
    std::atomic<bool> closing_{false};
    uint8_t* out_ = nullptr;
    const uint8_t* in_ = nullptr;
    size_t bytes_ = 0;
    Kind kind_ = MEMCPY;
};
