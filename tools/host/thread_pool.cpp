#include "tools/host/thread_pool.h"

#include <stdexcept>

IdlePolicy DefaultIdlePolicy() { return IdlePolicy{100, 500}; }

ThreadPool::ThreadPool(int32_t threads, IdlePolicy idle) : idle_(idle) {
    if (threads < 1) throw std::invalid_argument("a pool needs at least one thread");
    starts_.resize(size_t(threads - 1));
    for (int32_t t = 1; t < threads; ++t) {
        starts_[size_t(t - 1)] = Start{this, t};
        HANDLE h = CreateThread(nullptr, 0, ThreadMain, &starts_[size_t(t - 1)], 0, nullptr);
        if (!h) {
            Close();  // ends the threads already started
            throw std::runtime_error("cannot create a pool thread");
        }
        handles_.push_back(h);
    }
    // Under Wine a new thread takes a while to run; the first frame should not pay for that.
    while (started_.load() != threads - 1) SwitchToThread();
}

ThreadPool::~ThreadPool() { Close(); }

void ThreadPool::Close() {
    if (handles_.empty()) return;
    checked_in_.store(0);
    closing_ = true;
    generation_.fetch_add(1);
    AcquireSRWLockExclusive(&lock_);
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&wake_);
    for (HANDLE h : handles_) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
    handles_.clear();
}

DWORD WINAPI ThreadPool::ThreadMain(void* start) {
    const Start* s = static_cast<const Start*>(start);
    s->pool->Serve(s->participant);
    return 0;
}

void ThreadPool::RunShare(int32_t participant) {
    // Bands of one frame cost about the same, so a fixed share per participant balances well and
    // needs no shared claim counter.
    for (int32_t i = participant; i < count_; i += threads()) task_(i, context_);
}

void ThreadPool::Run(int32_t count, Task task, void* context) {
    count_ = count;
    task_ = task;
    context_ = context;
    if (handles_.empty()) return RunShare(0);

    checked_in_.store(0, std::memory_order_relaxed);
    generation_.fetch_add(1);  // publishes the job (seq_cst: pairs with the sleepers' check below)
    if (sleepers_.load() > 0) {
        // Taking the lock once orders this wake after any sleeper's last look at the generation.
        AcquireSRWLockExclusive(&lock_);
        ReleaseSRWLockExclusive(&lock_);
        WakeAllConditionVariable(&wake_);
    }
    RunShare(0);
    const int32_t helpers = int32_t(handles_.size());
    for (int32_t spin = 0; checked_in_.load(std::memory_order_acquire) != helpers; ++spin) {
        if (spin < idle_.spin_rounds)
            YieldProcessor();
        else
            SwitchToThread();
    }
}

void ThreadPool::WaitForJob(uint32_t seen) {
    auto changed = [&] { return generation_.load(std::memory_order_acquire) != seen; };
    for (int32_t i = 0; i < idle_.spin_rounds; ++i) {
        if (changed()) return;
        YieldProcessor();
    }
    // The performance counter, not the tick count: under Wine the tick moves in 16 ms steps, which
    // would stretch a short yield phase thirtyfold.
    LARGE_INTEGER frequency, start;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    auto idle_us = [&] {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return (now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
    };
    while (idle_us() < idle_.yield_us) {
        for (int32_t i = 0; i < 16; ++i) {
            if (changed()) return;
            SwitchToThread();
        }
    }
    AcquireSRWLockExclusive(&lock_);
    sleepers_.fetch_add(1);  // seq_cst: either Run sees this sleeper or this sees the new job
    while (generation_.load() == seen) SleepConditionVariableSRW(&wake_, &lock_, INFINITE, 0);
    sleepers_.fetch_sub(1);
    ReleaseSRWLockExclusive(&lock_);
}

void ThreadPool::Serve(int32_t participant) {
    started_.fetch_add(1);
    uint32_t seen = 0;
    for (;;) {
        WaitForJob(seen);
        seen = generation_.load(std::memory_order_acquire);
        if (closing_) return;
        RunShare(participant);
        checked_in_.fetch_add(1, std::memory_order_release);
    }
}
