/*
 * Samples what the current process holds from three separate system sources: the handle table, a
 * thread snapshot and the memory counters. Each is read independently and leaves its fields at
 * zero when it fails, so a zero can mean unknown. The figures are then formatted as one line of
 * text.
 */
#include "tools/host/process_stats.h"

#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <vector>

namespace {

// The system's list of open handles, each with its owner. GetProcessHandleCount would be simpler,
// but Wine answers it with 0.
struct SystemHandle {
    // Must match the system's record byte for byte, 16 bytes in a 32-bit build, so order and
    // widths are fixed.
    ULONG owner;
    BYTE type, flags;
    USHORT value;
    PVOID object;
    ULONG access;
};

const ULONG SYSTEM_HANDLE_INFORMATION = 16;
const LONG STATUS_INFO_LENGTH_MISMATCH = LONG(0xC0000004);
typedef LONG(WINAPI* QuerySystemInformation)(ULONG, PVOID, ULONG, PULONG);

uint32_t HandleCount(DWORD self) {
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    std::vector<uint8_t> buffer(size_t(1) << 16);
    LONG status;
    ULONG needed = 0;
    // The table's size is unknown beforehand and can change between calls, so the buffer at least
    // doubles until one call fits.
    while ((status = query(SYSTEM_HANDLE_INFORMATION, buffer.data(), ULONG(buffer.size()), &needed)) ==
           STATUS_INFO_LENGTH_MISMATCH)
        buffer.resize(std::max<size_t>(buffer.size() * 2, needed));
    if (status < 0) return 0;
    const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
    // The count takes a pointer-sized slot because the records after it are pointer-aligned.
    const SystemHandle* handles = reinterpret_cast<const SystemHandle*>(buffer.data() + sizeof(void*));
    uint32_t mine = 0;
    for (ULONG i = 0; i < count; ++i) mine += handles[i].owner == self;
    return mine;
}

}  // namespace

ProcessStats CurrentProcessStats() {
    ProcessStats s;
    const DWORD self = GetCurrentProcessId();
    // Before the snapshot, whose own handle would be counted.
    s.handles = HandleCount(self);
    // This snapshot covers the threads of the whole system whatever process ID is passed, hence
    // the owner test below.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 t{};
        t.dwSize = sizeof t;
        for (BOOL more = Thread32First(snapshot, &t); more; more = Thread32Next(snapshot, &t))
            if (t.th32OwnerProcessID == self) ++s.threads;
        CloseHandle(snapshot);
    }
    PROCESS_MEMORY_COUNTERS m{};
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m)) {
        s.working_set = m.WorkingSetSize;
        s.peak_working_set = m.PeakWorkingSetSize;
        s.private_bytes = m.PagefileUsage;
    }
    return s;
}

std::string DescribeStats(const ProcessStats& s) {
    return "handles " + std::to_string(s.handles) + ", threads " + std::to_string(s.threads) + ", working set " +
           std::to_string(s.working_set >> 10) + " KiB, private " + std::to_string(s.private_bytes >> 10) +
           " KiB, peak working set " + std::to_string(s.peak_working_set >> 10) + " KiB";
}
