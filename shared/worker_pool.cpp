#include "shared/worker_pool.h"

#include <sched.h>

#include <chrono>

#include "shared/threads.h"

namespace {

// How long an idle thread keeps looking for the next job before it blocks: long enough to catch
// the next job of a host that hands frames over back to back, short enough that a paused host
// costs nothing, or no more than a frame: with 15 threads, 100 us cost 1.2-1.4 ms of processor
// time in every pause, as much as a 1080p frame on one thread, and 50 us half of that, with frames
// back to back as fast. Inside a job a thread waits for the others' share of the same frame.
constexpr std::chrono::microseconds IDLE_SPIN_TIME{50};
constexpr std::chrono::microseconds JOB_SPIN_TIME{100};
// While it looks, it offers its processor to any other thread that is ready every so many looks.
// With a participant on every processor, a thread that spins without yielding makes the system
// take a processor from a participant that has work instead, and the whole frame then waits a time
// slice for it: on 15 threads a 16x16 frame took 0.4 ms so, and 20 us with the offers.
constexpr uint32_t LOOKS_PER_YIELD = 64;

constexpr uint64_t CLOSED = uint64_t{1} << 31;
constexpr uint64_t IN_JOB = CLOSED - 1;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

WorkerPool::WorkerPool(int32_t participants) { Start(participants); }

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Resize(int32_t participants) {
    if (participants == this->participants()) return;
    Stop();
    Start(participants);
}

void WorkerPool::Start(int32_t participants) {
    closing_.store(false, std::memory_order_relaxed);
    // A thread may first run after the first job was published: it must know the idle generation.
    const uint32_t current_job = job_.load();
    try {
        threads_.reserve(size_t(participants > 1 ? participants - 1 : 0));
        for (int32_t i = 1; i < participants; ++i) {
            threads_.emplace_back([this, i, current_job] { Serve(i, current_job); });
            // Named here rather than by the thread itself, so that the name is there on return.
            NameThread(threads_.back(), POOL_THREAD_NAME);
        }
    } catch (...) {
        // Out of threads or memory: the pool works with the participants it has.
    }
}

void WorkerPool::Stop() {
    if (threads_.empty()) return;
    closing_.store(true, std::memory_order_relaxed);
    job_.fetch_add(1);
    WakeAll();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void WorkerPool::Serve(int32_t index, uint32_t seen) {
    for (;;) {
        WaitForChange(job_, seen, IDLE_SPIN_TIME);
        seen = job_.load(std::memory_order_acquire);
        if (closing_.load(std::memory_order_relaxed)) return;
        // Too late for that job: the next one is awaited.
        if (!Join(seen)) continue;
        task_(index, participants(), context_);
        Leave();
    }
}

bool WorkerPool::Join(uint32_t generation) {
    uint64_t entry = entry_.load(std::memory_order_acquire);
    do {
        if (uint32_t(entry >> 32) != generation || (entry & CLOSED)) return false;
    } while (!entry_.compare_exchange_weak(entry, entry + 1, std::memory_order_acq_rel, std::memory_order_acquire));
    return true;
}

void WorkerPool::Leave() {
    // Read while still in the job: once out of a job that takes threads as they come, the caller
    // may have returned and published the next.
    const bool as_they_come = as_they_come_;
    const uint64_t entry = entry_.fetch_sub(1, std::memory_order_acq_rel);
    const bool last = as_they_come ? (entry & CLOSED) && (entry & IN_JOB) == 1
                                   : unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1;
    if (last) {
        finished_.fetch_add(1);
        WakeAll();
    }
}

void WorkerPool::Publish(Task task, void* context, bool as_they_come) {
    task_ = task;
    context_ = context;
    as_they_come_ = as_they_come;
    unfinished_.store(int32_t(threads_.size()), std::memory_order_relaxed);
    entry_.store(uint64_t(job_.load(std::memory_order_relaxed) + 1) << 32, std::memory_order_relaxed);
    job_.fetch_add(1);  // publishes the job
    WakeAll();
}

void WorkerPool::Run(Task task, void* context) {
    if (threads_.empty()) return task(0, 1, context);
    const uint32_t finished = finished_.load(std::memory_order_relaxed);
    Publish(task, context, false);
    task(0, participants(), context);
    WaitForChange(finished_, finished, JOB_SPIN_TIME);
}

void WorkerPool::RunAsTheyCome(Task task, void* context) {
    if (threads_.empty()) return task(0, 1, context);
    const uint32_t finished = finished_.load(std::memory_order_relaxed);
    Publish(task, context, true);
    task(0, participants(), context);
    // Closed: whoever comes now leaves the job alone; those in it are waited for.
    if ((entry_.fetch_or(CLOSED, std::memory_order_acq_rel) & IN_JOB) != 0) WaitForChange(finished_, finished, JOB_SPIN_TIME);
}

void WorkerPool::ArriveAndWait() {
    const uint32_t generation = barrier_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == participants()) {
        arrived_.store(0, std::memory_order_relaxed);
        barrier_.fetch_add(1);
        WakeAll();
        return;
    }
    WaitForChange(barrier_, generation, JOB_SPIN_TIME);
}

void WorkerPool::WaitForChange(const std::atomic<uint32_t>& word, uint32_t seen, std::chrono::microseconds spin_time) {
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 1;; ++i) {
        if (word.load(std::memory_order_acquire) != seen) return;
        Relax();
        if (i % LOOKS_PER_YIELD == 0) {
            if (std::chrono::steady_clock::now() - start > spin_time) break;
            sched_yield();
        }
    }
    std::unique_lock<std::mutex> hold(lock_);
    sleepers_.fetch_add(1);  // either the waker sees this sleeper, or the load below sees the change
    while (word.load() == seen) wake_.wait(hold);
    sleepers_.fetch_sub(1);
}

void WorkerPool::WakeAll() {
    if (sleepers_.load() == 0) return;
    // Taking the lock orders this wake after any sleeper's last look at its word.
    { std::lock_guard<std::mutex> hold(lock_); }
    wake_.notify_all();
}
