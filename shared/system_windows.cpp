// tavrin.dll's calls of its system (64-bit Windows).
#include "shared/system.h"

#include <pthread.h>
#include <windows.h>

#include <memory>
#include <new>

// The processors of the process's affinity mask. Windows splits more than 64 processors into
// groups, and a mask covers one: a process whose threads all run in one group (every process on
// Windows 10 and earlier, unless it moves its threads itself) gets the processors of its mask in
// that group, since more threads would only share them. A process whose threads already span
// groups has no mask (the call answers 0); it gets every active processor of every group. Windows
// 11 may spread a process's threads over groups on its own, but until it has, this counts the
// first group's (no machine here has more than one group).
int32_t AffinityProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return int32_t(__builtin_popcountll(process));
    const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return all > 0 ? int32_t(all) : 1;
}

// The first level-2 cache the system lists: the first core's, as on Linux, where a processor has
// cores of two kinds.
size_t L2CacheBytes() {
    DWORD bytes = 0;
    GetLogicalProcessorInformation(nullptr, &bytes);
    if (bytes == 0) return 0;
    const DWORD count = bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
    const std::unique_ptr<SYSTEM_LOGICAL_PROCESSOR_INFORMATION[]> info(
        new (std::nothrow) SYSTEM_LOGICAL_PROCESSOR_INFORMATION[count]);
    if (!info) return 0;
    size_t l2 = 0;
    if (GetLogicalProcessorInformation(info.get(), &bytes))
        for (DWORD i = 0; i < bytes / sizeof info[0] && l2 == 0; ++i)
            if (info[i].Relationship == RelationCache && info[i].Cache.Level == 2 && info[i].Cache.Type != CacheInstruction)
                l2 = info[i].Cache.Size;
    return l2;
}

// SetThreadDescription came with Windows 10 (1607): looked up, so that the DLL still loads on an
// older system, whose threads then go unnamed.
void NameThread(std::thread& thread, const char* name) {
    typedef HRESULT(WINAPI * Describe)(HANDLE, PCWSTR);
    static const Describe describe = reinterpret_cast<Describe>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!describe) return;
    wchar_t wide[16] = {};
    for (size_t i = 0; i + 1 < sizeof wide / sizeof wide[0] && name[i]; ++i) wide[i] = wchar_t(name[i]);
    describe(static_cast<HANDLE>(pthread_gethandle(thread.native_handle())), wide);
}

size_t CheckedReader::PageBytes() {
    static const size_t page = [] {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        return size_t(system.dwPageSize);
    }();
    return page;
}

CheckedReader::CheckedReader() {}
CheckedReader::~CheckedReader() {}

bool CheckedReader::usable() const { return true; }

// The system copies from this process as it would from another, and answers where a page cannot
// be read (ERROR_PARTIAL_COPY, ERROR_NOACCESS) instead of faulting.
bool CheckedReader::Read(const void* from, void* to, size_t bytes) {
    SIZE_T got = 0;
    return ReadProcessMemory(GetCurrentProcess(), from, to, bytes, &got) && got == bytes;
}
