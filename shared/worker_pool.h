// A pool of threads for the boundaries that own theirs: each frei0r instance, and the playground's
// threaded module. A job runs one task on every participant at once (the calling thread is
// participant 0), so a task may wait at the pool's barrier for the others.
// Idle threads spin briefly and then block, so a paused host costs no processor time; every
// thread has ended when the pool is destroyed or resized, and nothing of it lives in a static.
#pragma once

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The name every pool thread carries (at most 15 bytes, the system's limit).
inline constexpr const char* POOL_THREAD_NAME = "tavrin-worker";

class WorkerPool {
public:
    typedef void (*Task)(int32_t index, int32_t count, void* context);

    // `participants` in all: the caller and participants - 1 threads. Should the system refuse a
    // thread, the pool runs with those it got; it never fails.
    explicit WorkerPool(int32_t participants);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int32_t participants() const { return int32_t(threads_.size()) + 1; }

    // Ends every thread and starts anew with `participants` (a no-op when that many are there).
    void Resize(int32_t participants);

    // Calls task(i, participants(), context) once on every participant, all at the same time, and
    // returns when every call has ended. One Run at a time: the caller serialises.
    void Run(Task task, void* context);

    // The same for a task that shares its work out among whoever comes (through a counter of its
    // own): only the threads that come before the caller's own call has returned take part, and
    // it returns once those calls have ended; a thread that comes later (woken late, or its
    // processor lost to another thread) is not waited for and does not call the task. Its tasks
    // must not wait at the barrier.
    void RunAsTheyCome(Task task, void* context);

    // For tasks inside Run: returns once every participant of the job has arrived here.
    void ArriveAndWait();

private:
    void Start(int32_t participants);
    void Stop();
    void Serve(int32_t index, uint32_t seen);  // `seen`: the generation before its first job
    void Publish(Task task, void* context, bool as_they_come);
    // Whether the calling thread takes part in job `generation`; if it does, it calls Leave after.
    bool Join(uint32_t generation);
    void Leave();
    // Returns once `word` no longer holds `seen`: spins for up to `spin_time`, then blocks.
    void WaitForChange(const std::atomic<uint32_t>& word, uint32_t seen, std::chrono::microseconds spin_time);
    // After `word` was changed: wakes whoever blocked in WaitForChange.
    void WakeAll();

    std::vector<std::thread> threads_;

    // The job, written only while no thread reads it (before the generation step that publishes it).
    Task task_ = nullptr;
    void* context_ = nullptr;
    bool as_they_come_ = false;
    // Atomic, since a thread that came too late to a job may still be on its way back to waiting.
    std::atomic<bool> closing_{false};

    std::atomic<uint32_t> job_{0};       // generation: a step publishes a job (or the close)
    std::atomic<int32_t> unfinished_{0}; // threads still in the current job (Run)
    // The current job's generation (the upper half), whether it is closed to threads that come
    // now (RunAsTheyCome) and how many are in it (the rest).
    std::atomic<uint64_t> entry_{0};
    std::atomic<uint32_t> finished_{0};  // generation: a step says the last thread left the job
    std::atomic<int32_t> arrived_{0};    // at the barrier
    std::atomic<uint32_t> barrier_{0};   // generation: a step opens the barrier

    std::atomic<int32_t> sleepers_{0};
    std::mutex lock_;
    std::condition_variable wake_;
};
