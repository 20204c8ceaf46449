// tavrin.so's calls of its system (Linux).
#include "shared/system.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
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

namespace {

// The first line of a small file, without its newline; empty where it cannot be read.
std::string FirstLine(const std::string& path) {
    char line[64] = {};
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return {};
    const bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!read) return {};
    line[strcspn(line, "\n")] = '\0';
    return line;
}

// The kernel writes a cache's size as a count with a unit, "1024K".
size_t SizeInBytes(const std::string& text) {
    constexpr struct {
        char unit;
        size_t bytes;
    } UNITS[] = {{'K', size_t{1} << 10}, {'M', size_t{1} << 20}, {'G', size_t{1} << 30}};
    char* end = nullptr;
    const unsigned long long count = strtoull(text.c_str(), &end, 10);
    if (end == text.c_str() || count == 0) return 0;
    if (*end == '\0') return size_t(count);
    for (const auto& u : UNITS)
        if (end[0] == u.unit && end[1] == '\0') return count > SIZE_MAX / u.bytes ? 0 : size_t(count) * u.bytes;
    return 0;
}

constexpr int MAX_CACHE_INDEX = 16;

}  // namespace

size_t L2CacheBytesFrom(const char* cache_folder) {
    for (int index = 0; index < MAX_CACHE_INDEX; ++index) {
        const std::string cache = std::string(cache_folder) + "/index" + std::to_string(index) + "/";
        const std::string type = FirstLine(cache + "type");
        if (FirstLine(cache + "level") == "2" && (type == "Unified" || type == "Data"))
            return SizeInBytes(FirstLine(cache + "size"));
    }
    return 0;
}

// glibc 2.36 answers 0 on arm64, whose cache registers it does not read: the kernel's description
// of the first processor's caches then says.
size_t L2CacheBytes() {
    const long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    return l2 > 0 ? size_t(l2) : L2CacheBytesFrom("/sys/devices/system/cpu/cpu0/cache");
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
