// The host's executor: a pool of Win32 threads created once and reused for every frame. A hand-off
// to a blocked thread is slow under Wine, so idle threads first spin, then yield, and block only
// after an idle period: fast when frames follow each other closely, quiet when nothing runs.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <atomic>
#include <vector>

struct IdlePolicy {
    int32_t spin_rounds;  // busy looks before the first yield
    int32_t yield_us;     // then yields the processor until this much idle time has passed; then blocks
};

// What the host uses unless told otherwise; tests pass {0, 0} to reach the blocking path at once.
// Measured under Wine 8 with 15 threads: a hand-off to spinning or yielding threads takes about
// 10 us, a wake from the blocked state 0.3-0.5 ms, and 1 ms sleeps between looks would cost a full
// millisecond; so the threads yield for half a millisecond (about 7 ms of processor time per frame
// in all) and then block, taking no processor time at all.
IdlePolicy DefaultIdlePolicy();

class ThreadPool {
public:
    typedef void (*Task)(int32_t index, void* context);

    // `threads` participants in all: the calling thread and threads - 1 pool threads.
    explicit ThreadPool(int32_t threads, IdlePolicy idle = DefaultIdlePolicy());
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int32_t threads() const { return int32_t(handles_.size()) + 1; }

    // Calls task(i, context) once for every i in 0..count-1, spread over all participants, and
    // returns when every call has ended. Not reentrant: one Run at a time.
    void Run(int32_t count, Task task, void* context);

private:
    static DWORD WINAPI ThreadMain(void* self);
    void Serve(int32_t participant);
    void WaitForJob(uint32_t seen);  // returns once the generation has moved on from `seen`
    void Close();
    void RunShare(int32_t participant);

    IdlePolicy idle_;
    std::vector<HANDLE> handles_;
    struct Start {
        ThreadPool* pool;
        int32_t participant;
    };
    std::vector<Start> starts_;

    // The job, written only while no pool thread reads it (between the last check-in of one job
    // and the generation step that publishes the next).
    int32_t count_ = 0;
    Task task_ = nullptr;
    void* context_ = nullptr;
    bool closing_ = false;

    std::atomic<uint32_t> generation_{0};
    std::atomic<int32_t> checked_in_{0};  // pool threads done with the current job
    std::atomic<int32_t> sleepers_{0};
    std::atomic<int32_t> started_{0};
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE wake_ = CONDITION_VARIABLE_INIT;
};
