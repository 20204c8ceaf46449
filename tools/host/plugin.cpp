#include "tools/host/plugin.h"

#include <stdio.h>

#include <atomic>
#include <utility>

#include "shared/host_error.h"
#include "tools/host/text.h"

namespace {

// A sane table declares a modest number of controls with their arrays; anything else is not a
// table of this layout, and reading it would run off into the DLL's memory.
const int32_t MAX_CONTROLS = 256;

// The slots of HostFunctions, in words; refresh_window and run_threaded are ours, the rest are
// answered by stubs that say once that the plug-in asked for something this host does not offer.
const int32_t SERVICE_SLOTS = int32_t(sizeof(HostFunctions) / sizeof(void*));
std::atomic<bool> service_reported[SERVICE_SLOTS];

template <int32_t N>
int32_t HOST_CDECL UnsupportedService() {
    // cdecl: the caller removes whatever arguments it pushed, so ignoring them is safe.
    if (!service_reported[N].exchange(true)) fprintf(stderr, "tavrin-host: unsupported host service %d\n", int(N));
    return 0;
}

template <int32_t... N>
void FillStubs(void** slots, std::integer_sequence<int32_t, N...>) {
    ((slots[N] = reinterpret_cast<void*>(&UnsupportedService<N>)), ...);
}

int32_t HOST_CDECL RefreshWindow(FilterTable*) { return 1; }

ThreadPool* active_pool = nullptr;

struct Job {
    ThreadWorker worker;
    int32_t count;
    FilterTable* live;
    ProcInfo* frame;
};

int32_t HOST_CDECL RunThreaded(ThreadWorker worker, FilterTable* live, ProcInfo* frame) {
    Job job{worker, active_pool->threads(), live, frame};
    active_pool->Run(job.count, [](int32_t index, void* context) {
        const Job* j = static_cast<const Job*>(context);
        j->worker(index, j->count, j->live, j->frame);
    }, &job);
    return 1;
}

// The settings window keeps the caption bytes exactly as the plug-in passed them: an ANSI window
// procedure receives SetWindowTextA's pointer unconverted, whatever the system code page.
const char WINDOW_CLASS[] = "TavrinHostSettings";

LRESULT CALLBACK SettingsWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETTEXT) {
        std::string* caption = reinterpret_cast<std::string*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (caption) *caption = lparam ? reinterpret_cast<const char*>(lparam) : "";
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// Under Wine the first window of a session starts a desktop process, which is handed this
// process's standard error and keeps it open long after the command has ended, so that a reader
// of that pipe would wait for it. The desktop is therefore started with NUL as standard error.
void StartDesktopQuietly() {
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, nul);
    GetDesktopWindow();
    SetStdHandle(STD_ERROR_HANDLE, error);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
}

HWND CreateSettingsWindow(const char* title, std::string* caption) {
    StartDesktopQuietly();
    static const ATOM registered = [] {
        WNDCLASSA c{};
        c.lpfnWndProc = SettingsWindowProc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = WINDOW_CLASS;
        return RegisterClassA(&c);
    }();
    if (!registered) throw HostError("cannot register the settings window class");
    // Not WS_VISIBLE: the window is real, but nobody needs to see it.
    HWND window = CreateWindowA(WINDOW_CLASS, title, WS_OVERLAPPEDWINDOW, 0, 0, 320, 480, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    if (!window) throw HostError("cannot create the settings window");
    *caption = title;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(caption));
    return window;
}

void CheckArray(const Plugin& p, int32_t count, const void* array, const char* what) {
    if (count < 0 || count > MAX_CONTROLS || (count > 0 && !array))
        throw HostError(p.path + ": not a plug-in (its table declares " + std::to_string(count) + " " + what + ")");
}

}  // namespace

int32_t ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? int32_t(info.dwNumberOfProcessors) : 1;
}

Plugin LoadPlugin(const std::string& path) {
    Plugin p;
    p.path = path;
    const std::wstring wide = Utf8ToWide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) throw HostError(path + ": no such file");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw HostError(path + ": is a directory");

    // The full path, so that a bare name can never pick up a DLL of the same name elsewhere.
    wchar_t full[MAX_PATH * 4];
    const DWORD n = GetFullPathNameW(wide.c_str(), DWORD(sizeof full / sizeof full[0]), full, nullptr);
    if (n == 0 || n >= sizeof full / sizeof full[0]) throw HostError(path + ": cannot resolve the path");
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    p.module = LoadLibraryW(full);
    if (!p.module)
        throw HostError(path + ": not a plug-in (not a 32-bit Windows DLL, or one that does not load: error " +
                        std::to_string(GetLastError()) + ")");
    FARPROC get = GetProcAddress(p.module, "GetFilterTable");
    if (!get) get = GetProcAddress(p.module, "GetFilterTable@0");
    if (!get) throw HostError(path + ": not a plug-in (exports no GetFilterTable)");
    p.table = reinterpret_cast<GetFilterTableFunction>(reinterpret_cast<void*>(get))();
    if (!p.table) throw HostError(path + ": not a plug-in (GetFilterTable returned no table)");
    CheckArray(p, p.table->track_count, p.table->track_names, "tracks");
    CheckArray(p, p.table->track_count, p.table->track_defaults, "tracks");
    CheckArray(p, p.table->track_count, p.table->track_min, "tracks");
    CheckArray(p, p.table->track_count, p.table->track_max, "tracks");
    CheckArray(p, p.table->check_count, p.table->check_names, "checks");
    CheckArray(p, p.table->check_count, p.table->check_defaults, "checks");
    return p;
}

Session::Session(const Plugin& plugin, int32_t threads) : plugin_(plugin), pool_(threads) {
    const FilterTable& t = *plugin.table;
    tracks_.assign(t.track_defaults, t.track_defaults + t.track_count);
    checks_.assign(t.check_defaults, t.check_defaults + t.check_count);
    FillStubs(reinterpret_cast<void**>(&services_), std::make_integer_sequence<int32_t, SERVICE_SLOTS>());
    services_.refresh_window = RefreshWindow;
    services_.run_threaded = RunThreaded;
    active_pool = &pool_;

    live_ = t;
    live_.track_values = tracks_.data();
    live_.check_values = checks_.data();
    live_.host = &services_;
    window_ = CreateSettingsWindow(t.name ? t.name : "", &caption_);
    live_.window = window_;
}

Session::~Session() {
    DestroyWindow(window_);
    active_pool = nullptr;
}

void Session::MoveTrack(int32_t track, int32_t value) {
    tracks_[size_t(track)] = value;
    if (live_.on_settings_changed) live_.on_settings_changed(&live_, TRACK_CHANGED_STATUS + track);
}

void Session::SetCheck(int32_t check, int32_t value) {
    checks_[size_t(check)] = value;
    if (live_.on_settings_changed) live_.on_settings_changed(&live_, 0);
}

const YcPixel* Session::Filter(FrameBuffers& frame) {
    ProcInfo info{};
    info.current = frame.current.data();
    info.scratch = frame.scratch.data();
    info.width = frame.width;
    info.height = frame.height;
    info.stride = frame.width;
    if (live_.on_process) live_.on_process(&live_, &info);
    return info.current;
}
