// tavrin.so's calls of its system (Linux).
#include "shared/system.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

int32_t AffinityProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int32_t(n) : 1;
}

size_t L2CacheBytes() {
    const long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    return l2 > 0 ? size_t(l2) : 0;
}

void NameThread(std::thread& thread, const char* name) { pthread_setname_np(thread.native_handle(), name); }

size_t CheckedReader::PageBytes() {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

CheckedReader::CheckedReader() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

CheckedReader::~CheckedReader() {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
}

bool CheckedReader::usable() const { return fds_[0] >= 0; }

// The kernel reads `from` for the pipe and reports an unreadable page as EFAULT; the bytes are
// then read back out, which also leaves the pipe empty for the next call (a pipe takes a page in
// one write). The write is a plain system call so that a sanitizer's check of the whole range,
// which would call a read past an object's end an overflow, does not stand in for the kernel's.
bool CheckedReader::Read(const void* from, void* to, size_t bytes) {
    ssize_t written;
    do written = syscall(SYS_write, fds_[1], from, bytes);
    while (written < 0 && errno == EINTR);
    if (written <= 0) return false;
    char* dst = static_cast<char*>(to);
    size_t got = 0;
    while (got < size_t(written)) {
        const ssize_t r = read(fds_[0], dst + got, size_t(written) - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += size_t(r);
    }
    return size_t(written) == bytes;
}
