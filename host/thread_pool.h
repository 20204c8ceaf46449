// The host's executor: a pool of Win32 threads created once and reused for every frame. Under Wine
// a blocking hand-off costs milliseconds, so idle threads first spin, then yield, then poll with
// short sleeps, and block only after a longer idle period: fast between frames, quiet when idle.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <atomic>
#include <vector>

struct IdlePolicy {
    int32_t spin_rounds;  // busy polls before the first yield
    int32_t yield_ms;     // then yields for this long
    int32_t poll_ms;      // then 1 ms sleeps until this much idle time has passed; then block
};

// What the host uses unless told otherwise; tests pass {0, 0, 0} to reach the blocking path at once.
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
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE wake_ = CONDITION_VARIABLE_INIT;
};
