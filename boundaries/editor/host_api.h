// The editor's records, byte for byte as its 32-bit host lays them out. This header is the single
// source of that binary interface: the editor's boundary, the stand-in host and their tests include
// it, and nothing else does. The pixels are the core's YcPixel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/frame.h"
#include "shared/calling_convention.h"

struct FilterTable;
struct ProcInfo;

// A worker: filters the row band of thread `index` of `count` from `current` into `scratch`.
typedef void(HOST_CDECL* ThreadWorker)(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);

typedef int32_t(HOST_CDECL* ProcessCallback)(FilterTable* live, ProcInfo* frame);
typedef int32_t(HOST_CDECL* SettingsCallback)(FilterTable* live, int32_t status);
typedef int32_t(HOST_CDECL* RefreshWindowService)(FilterTable* live);
typedef int32_t(HOST_CDECL* RunThreadedService)(ThreadWorker worker, FilterTable* live, ProcInfo* frame);

// The host's service table. Only two slots are ours to call; the rest belong to the host and are
// never touched, so they are kept as opaque words.
struct HostFunctions {
    void* services_0_to_20[21];
    RefreshWindowService refresh_window;
    void* services_22_to_50[29];
    RunThreadedService run_threaded;  // may be null: the plug-in then runs workers itself
};

struct ProcInfo {
    int32_t host_word_0;  // the host's; never read
    YcPixel* current;     // the image to filter; holds the result when on_process returns
    YcPixel* scratch;     // same geometry, written by the workers
    int32_t width;
    int32_t height;
    int32_t stride;       // pixels from one row to the next, in both images
};

// The filter table: 40 words. The exported table is constant after load; the host's live record
// has the same layout with the host's fields filled in.
struct FilterTable {
    uint32_t flags;
    int32_t reserved_4;
    int32_t reserved_8;
    const char* name;
    int32_t track_count;
    const char* const* track_names;
    const int32_t* track_defaults;
    const int32_t* track_min;
    const int32_t* track_max;
    int32_t check_count;
    const char* const* check_names;
    const int32_t* check_defaults;
    ProcessCallback on_process;
    void* reserved_52;
    void* reserved_56;
    SettingsCallback on_settings_changed;
    void* reserved_64;
    int32_t* track_values;  // host-filled
    int32_t* check_values;  // host-filled
    void* reserved_76;
    void* reserved_80;
    const char* information;
    void* reserved_88;
    void* reserved_92;
    HostFunctions* host;    // host-filled
    void* window;           // host-filled: the settings window (HWND)
    uint32_t reserved_104[14];
};

typedef FilterTable*(HOST_STDCALL* GetFilterTableFunction)(void);

// on_settings_changed status: TRACK_CHANGED_STATUS + n says that track n moved; any other value
// is some other change.
inline constexpr int32_t TRACK_CHANGED_STATUS = 0x10000;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(ProcInfo, current) == 4, "ProcInfo.current");
static_assert(offsetof(ProcInfo, scratch) == 8, "ProcInfo.scratch");
static_assert(offsetof(ProcInfo, width) == 12, "ProcInfo.width");
static_assert(offsetof(ProcInfo, height) == 16, "ProcInfo.height");
static_assert(offsetof(ProcInfo, stride) == 20, "ProcInfo.stride");

static_assert(offsetof(HostFunctions, refresh_window) == 84, "HostFunctions.refresh_window");
static_assert(offsetof(HostFunctions, run_threaded) == 204, "HostFunctions.run_threaded");

static_assert(sizeof(FilterTable) == 160, "FilterTable is 40 words");
static_assert(offsetof(FilterTable, flags) == 0, "FilterTable.flags");
static_assert(offsetof(FilterTable, name) == 12, "FilterTable.name");
static_assert(offsetof(FilterTable, track_count) == 16, "FilterTable.track_count");
static_assert(offsetof(FilterTable, track_names) == 20, "FilterTable.track_names");
static_assert(offsetof(FilterTable, track_defaults) == 24, "FilterTable.track_defaults");
static_assert(offsetof(FilterTable, track_min) == 28, "FilterTable.track_min");
static_assert(offsetof(FilterTable, track_max) == 32, "FilterTable.track_max");
static_assert(offsetof(FilterTable, check_count) == 36, "FilterTable.check_count");
static_assert(offsetof(FilterTable, check_names) == 40, "FilterTable.check_names");
static_assert(offsetof(FilterTable, check_defaults) == 44, "FilterTable.check_defaults");
static_assert(offsetof(FilterTable, on_process) == 48, "FilterTable.on_process");
static_assert(offsetof(FilterTable, on_settings_changed) == 60, "FilterTable.on_settings_changed");
static_assert(offsetof(FilterTable, track_values) == 68, "FilterTable.track_values");
static_assert(offsetof(FilterTable, check_values) == 72, "FilterTable.check_values");
static_assert(offsetof(FilterTable, information) == 84, "FilterTable.information");
static_assert(offsetof(FilterTable, host) == 96, "FilterTable.host");
static_assert(offsetof(FilterTable, window) == 100, "FilterTable.window");
static_assert(offsetof(FilterTable, reserved_104) == 104, "FilterTable tail");
#endif
