// The shipped plug-in as the real hosts load it: by path (dlopen for tavrin.so, LoadLibrary for
// tavrin.dll), in FFmpeg's order (init, one instance, deinit, unload), in MLT's (init twice,
// instances made and destroyed on other threads, no deinit), loaded, run and unloaded again and
// again from a host thread, and over one table of cases. Every frame matches the reference on the
// mapped picture, and no thread of the library outlives its instance or the unload.
//
// The same program is built for both systems. With --record FILE it writes every case's output;
// with --against FILE it also demands that each output is that record's, byte for byte: the
// win64 tests record tavrin.so's outputs and hold tavrin.dll's to them.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dlfcn.h>
#include <sys/mman.h>
#endif

#include <fenv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cctype>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "pipeline/parameters.h"  // the parameter count only
#include "shared/controls.h"  // the preset count only
#include "shared/worker_pool.h"  // the pool threads' name only: nothing of the library is linked
#include "tests/frei0r_pictures.h"

namespace {

const char* g_library = nullptr;
const char* g_record = nullptr;                        // --record FILE: this run's outputs go there
std::map<std::string, std::vector<uint8_t>> g_outputs;  // this run's, by case
std::map<std::string, std::vector<uint8_t>> g_against;  // --against FILE: the recorded ones
bool g_comparing = false;

// ---- The system's loader -----------------------------------------------------------------------

#if defined(_WIN32)
void* OpenLibrary(const char* path) { return LoadLibraryA(path); }
void* Symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
bool StillLoaded(const char* path) { return GetModuleHandleA(path) != nullptr; }
std::string LoadError() { return "LoadLibrary: error " + std::to_string(GetLastError()); }

// The threads of this process named as the plug-in names its pool threads.
int PluginThreads() {
    typedef HRESULT(WINAPI * Describe)(HANDLE, PWSTR*);
    static const Describe describe = reinterpret_cast<Describe>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (!describe) return -1;
    wchar_t wanted[16] = {};
    for (size_t i = 0; POOL_THREAD_NAME[i]; ++i) wanted[i] = wchar_t(POOL_THREAD_NAME[i]);
    int count = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
        const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread) continue;
        PWSTR name = nullptr;
        if (SUCCEEDED(describe(thread, &name)) && name) {
            count += wcscmp(name, wanted) == 0;
            LocalFree(name);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return count;
}

// 128 KiB of address space that no one may read.
char* UnreadableRegion() { return static_cast<char*>(VirtualAlloc(nullptr, 2 << 16, MEM_RESERVE, PAGE_NOACCESS)); }
// In the process's own environment, where the plug-in reads it.
void SetEnvironment(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }
#else
void* OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* Symbol(void* handle, const char* name) { return dlsym(handle, name); }
void CloseLibrary(void* handle) { dlclose(handle); }
bool StillLoaded(const char* path) { return dlopen(path, RTLD_NOW | RTLD_NOLOAD) != nullptr; }
std::string LoadError() { return dlerror(); }
int PluginThreads() { return int(ThreadStates(POOL_THREAD_NAME).size()); }
char* UnreadableRegion() {
    void* region = mmap(nullptr, 2 << 16, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return region == MAP_FAILED ? nullptr : static_cast<char*>(region);
}
void SetEnvironment(const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); }
#endif

struct Library {
    void* handle = nullptr;
    decltype(&f0r_init) init = nullptr;
    decltype(&f0r_deinit) deinit = nullptr;
    decltype(&f0r_get_plugin_info) plugin_info = nullptr;
    decltype(&f0r_get_param_info) param_info = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) set = nullptr;
    decltype(&f0r_get_param_value) get = nullptr;
    decltype(&f0r_update) update = nullptr;

    bool Open() {
        handle = OpenLibrary(g_library);
        if (!handle) return false;
        auto find = [&](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(Symbol(handle, name));
            return f != nullptr;
        };
        return find(init, "f0r_init") && find(deinit, "f0r_deinit") && find(plugin_info, "f0r_get_plugin_info") &&
               find(param_info, "f0r_get_param_info") && find(construct, "f0r_construct") &&
               find(destruct, "f0r_destruct") && find(set, "f0r_set_param_value") &&
               find(get, "f0r_get_param_value") && find(update, "f0r_update");
    }
    // True when the library really left the process.
    bool Close() {
        CloseLibrary(handle);
        return !StillLoaded(g_library);
    }

    std::vector<uint8_t> Filter(f0r_instance_t instance, const Picture& in) const {
        std::vector<uint8_t> out(in.rgba.size(), 0x5a);
        update(instance, 0, reinterpret_cast<const uint32_t*>(in.rgba.data()), reinterpret_cast<uint32_t*>(out.data()));
        return out;
    }
    void SetString(f0r_instance_t instance, int index, const char* text) const {
        f0r_param_string value = const_cast<char*>(text);
        set(instance, &value, index);
    }
};

// The index of the first byte where the two differ, or -1.
long long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return (long long)i;
    return -1;
}

// Keeps `output` under `name` for the record, and holds it to the recorded one when comparing.
void Recorded(const std::string& name, const std::vector<uint8_t>& output) {
    g_outputs[name] = output;
    if (!g_comparing) return;
    const auto found = g_against.find(name);
    ASSERT_NE(found, g_against.end()) << "no recorded output for \"" << name << "\"";
    EXPECT_EQ(output.size(), found->second.size());
    EXPECT_EQ(FirstDifference(output, found->second), -1) << "the first byte that differs from the record";
}

enum Param { PRESET, KERNEL, DIVISOR, Y, CHROMA, VECTOR, WORKERS, AMOUNT };
// The published parameters, which keep their places (FFmpeg's filter_params is positional); a new
// one comes after them.
const char* const PARAM_NAMES[] = {"preset", "kernel", "divisor", "y", "chroma", "vector", "workers", "amount"};

TEST(Frei0rLibrary, FfmpegOrder) {
    Library lib;
    ASSERT_TRUE(lib.Open()) << LoadError();
    ASSERT_EQ(lib.init(), 1);
    f0r_plugin_info_t info{};
    lib.plugin_info(&info);
    EXPECT_STREQ(info.name, "Tavrin");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.major_version, 0);
    EXPECT_EQ(info.minor_version, 4);
    ASSERT_EQ(info.num_params, PARAM_COUNT);
    ASSERT_GE(PARAM_COUNT, int(std::size(PARAM_NAMES)));
    for (int i = 0; i < int(std::size(PARAM_NAMES)); ++i) {
        f0r_param_info_t p{};
        lib.param_info(&p, i);
        EXPECT_STREQ(p.name, PARAM_NAMES[i]);
    }

    f0r_instance_t instance = lib.construct(448, 300);
    ASSERT_NE(instance, nullptr);
    // FFmpeg's positional filter_params=4|...|...|n|...|0.625: the preset, the vector rule off, and
    // an amount.
    lib.SetString(instance, PRESET, "4");
    double off = 0, amount = 0.625;
    lib.set(instance, &off, VECTOR);
    lib.set(instance, &amount, AMOUNT);
    const Picture in = RandomPicture(448, 300, 7);
    Want want;
    want.preset = 4, want.vector = false, want.amount = 0.625;
    const std::vector<uint8_t> out = lib.Filter(instance, in);
    EXPECT_EQ(FirstDifference(out, Expected(in, want)), -1);
    Recorded("FFmpeg's order", out);
    lib.destruct(instance);
    EXPECT_EQ(CountOnceJoined(PluginThreads, 0), 0) << "pool threads outlived f0r_destruct";
    lib.deinit();
    EXPECT_TRUE(lib.Close()) << "the library stayed loaded";
}

TEST(Frei0rLibrary, MltOrder) {
    Library lib;
    ASSERT_TRUE(lib.Open()) << LoadError();
    ASSERT_EQ(lib.init(), 1);
    ASSERT_EQ(lib.init(), 1);
    // MLT sends odd sizes and destroys instances on another thread than the one that made them.
    f0r_instance_t instance = nullptr;
    std::thread([&] { instance = lib.construct(451, 300); }).join();
    ASSERT_NE(instance, nullptr);
    lib.SetString(instance, KERNEL, "1 2 1 2 4 2 1 2 1");
    lib.SetString(instance, WORKERS, "3");
    const Picture in = RandomPicture(451, 300, 8);
    Want want;
    want.kernel = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    std::vector<uint8_t> outs[2];
    std::thread a([&] { outs[0] = lib.Filter(instance, in); }), b([&] { outs[1] = lib.Filter(instance, in); });
    a.join();
    b.join();
    const std::vector<uint8_t> expected = Expected(in, want);
    EXPECT_EQ(FirstDifference(outs[0], expected), -1);
    EXPECT_EQ(FirstDifference(outs[1], expected), -1);
    Recorded("MLT's order", outs[0]);
    EXPECT_EQ(PluginThreads(), 2);
    std::thread([&] { lib.destruct(instance); }).join();
    EXPECT_EQ(CountOnceJoined(PluginThreads, 0), 0);
    EXPECT_TRUE(lib.Close()) << "the library stayed loaded";
}

// A host thread loads the library, filters a frame on its pool and unloads it, again and again.
// tavrin.dll carries its own C++ runtime and thread library, whose hooks must go with it.
TEST(Frei0rLibrary, LoadRunUnloadFromAHostThread) {
    const Picture in = RandomPicture(64, 48, 9);
    Want want;
    want.preset = 7;
    const std::vector<uint8_t> expected = Expected(in, want);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<uint8_t> out;
        bool opened = false, closed = false;
        int threads = -1;
        std::thread([&] {
            Library lib;
            if (!(opened = lib.Open())) return;
            lib.init();
            f0r_instance_t instance = lib.construct(in.width, in.height);
            lib.SetString(instance, WORKERS, "4");
            lib.SetString(instance, PRESET, "7");
            out = lib.Filter(instance, in);
            threads = PluginThreads();
            lib.destruct(instance);
            lib.deinit();
            closed = lib.Close();
        }).join();
        ASSERT_TRUE(opened) << LoadError();
        EXPECT_EQ(threads, 3);
        EXPECT_EQ(FirstDifference(out, expected), -1);
        EXPECT_TRUE(closed) << "the library stayed loaded";
        EXPECT_EQ(CountOnceJoined(PluginThreads, 0), 0);
        if (round == 0) Recorded("load, run, unload", out);
    }
}

#if defined(_WIN32)
// "Every processor" is the process's affinity mask's, not the machine's (tavrin.so's is checked
// by the adapter's own test).
TEST(Frei0rLibrary, EveryProcessorMeansTheAffinityMask) {
    DWORD_PTR saved = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &saved, &system));
    if (__builtin_popcountll(saved) < 3) GTEST_SKIP() << "needs 3 processors in the affinity mask";
    DWORD_PTR two = 0;
    for (DWORD_PTR bit = 1, taken = 0; bit != 0 && taken < 2; bit <<= 1)
        if (saved & bit) two |= bit, ++taken;
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), two));
    Library lib;
    const bool opened = lib.Open();
    int started = -1;
    if (opened) {
        lib.init();
        f0r_instance_t instance = lib.construct(32, 32);
        started = PluginThreads();
        lib.destruct(instance);
        lib.deinit();
        lib.Close();
    }
    SetProcessAffinityMask(GetCurrentProcess(), saved);
    ASSERT_TRUE(opened) << LoadError();
    EXPECT_EQ(started, 1) << "two processors: the caller and one pool thread";
}
#endif

// ---- The table of cases ------------------------------------------------------------------------

// One value handed to a parameter: a text in frei0r's form (a pointer to its pointer), a text
// itself (as GStreamer hands a running element's), or a bool's double.
enum class Form { Text, Itself, Bool };
struct Setting {
    Param index;
    Form form;
    const char* text;
    double value;
};
Setting Text(Param index, const char* text) { return {index, Form::Text, text, 0}; }
Setting Itself(Param index, const char* text) { return {index, Form::Itself, text, 0}; }
Setting Bool(Param index, double value) { return {index, Form::Bool, nullptr, value}; }
Setting Number(Param index, double value) { return Bool(index, value); }  // a double, as a bool is

struct LibraryCase {
    std::string name;
    uint32_t width, height;
    std::vector<Setting> settings;  // in this order
    Want want;
    std::vector<Param> reported;  // the parameters named by the lines on stderr, in order
    const char* max_isa = nullptr;  // TAVRIN_MAX_ISA while the frames are filtered
};

void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

Want Preset(int32_t p, bool vector = true, bool y = true, bool chroma = true) {
    Want w;
    w.preset = p, w.vector = vector, w.y = y, w.chroma = chroma;
    return w;
}

Want Kernel(std::array<int32_t, 9> k, int32_t divisor, bool vector) {
    Want w;
    w.kernel = k, w.divisor = divisor, w.vector = vector;
    return w;
}

Want Amount(Want w, double amount) {
    w.amount = amount;
    return w;
}

const std::array<int32_t, 9> BLUR = {1, 2, 1, 2, 4, 2, 1, 2, 1};

// The vector rule's float steps give the same bits whatever rounding mode the host runs in, on its
// own thread and on the pool's, which start in the mode of the thread that made the instance; and
// the host gets its mode back. float(1/10) lies above 1/10 and float(1/50) below 1/50, so sums of
// either sign that end in a half meet a product that another mode rounds to the other side of it;
// the free kernel takes the amount's blend too, and chroma alone the masked worker.
TEST(Frei0rLibrary, TheCallersRoundingModeChangesNothing) {
    struct Mode {
        const char* name;
        int mode;
    };
    const Mode MODES[] = {{"upward", FE_UPWARD}, {"downward", FE_DOWNWARD}, {"toward zero", FE_TOWARDZERO}};
    struct Settings {
        const char* name;
        const char *kernel, *divisor;
        bool y;
        double amount;
        Want want;
    };
    const Settings SETTINGS[] = {
        {"divisor 10, amount 0.37", "-256 255 3 -4 256 -6 7 8 -9", "10", true, 0.37,
         Amount(Kernel({-256, 255, 3, -4, 256, -6, 7, 8, -9}, 10, true), 0.37)},
        {"divisor 50, chroma alone", "9 -8 7 -6 5 -4 3 -2 1", "50", false, 1, [] {
             Want w = Kernel({9, -8, 7, -6, 5, -4, 3, -2, 1}, 50, true);
             w.y = false;
             return w;
         }()},
    };
    const Picture in = RandomPicture(67, 21, 13);
    Library lib;
    ASSERT_TRUE(lib.Open()) << LoadError();
    lib.init();
    for (const Settings& settings : SETTINGS) {
        const std::vector<uint8_t> expected = Expected(in, settings.want);
        for (const Mode& m : MODES)
            for (const char* workers : {"1", "4"}) {
                const std::string name = std::string("caller rounding ") + m.name + ", " + workers + " workers, " +
                                         settings.name;
                SCOPED_TRACE(name);
                ASSERT_EQ(fesetround(m.mode), 0);
                f0r_instance_t instance = lib.construct(in.width, in.height);
                lib.SetString(instance, WORKERS, workers);
                lib.SetString(instance, KERNEL, settings.kernel);
                lib.SetString(instance, DIVISOR, settings.divisor);
                double y = settings.y, amount = settings.amount;
                lib.set(instance, &y, Y);
                lib.set(instance, &amount, AMOUNT);
                const std::vector<uint8_t> out = lib.Filter(instance, in);
                const int after = fegetround();
                lib.destruct(instance);
                fesetround(FE_TONEAREST);
                EXPECT_EQ(after, m.mode) << "the caller's rounding mode was not given back";
                EXPECT_EQ(FirstDifference(out, expected), -1);
                Recorded(name, out);
            }
    }
    lib.deinit();
    EXPECT_TRUE(lib.Close());
}

// Settings no case above spells, drawn from one seed: sizes, free kernels and divisors over their
// whole ranges, one group or both, either rule, any amount, one worker or many, and the host in
// each rounding mode by turns. Recorded, so that every other build's outputs are held to these.
TEST(Frei0rLibrary, DrawnSettingsMatchTheReference) {
    const int MODES[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    std::mt19937 rng(29);
    Library lib;
    ASSERT_TRUE(lib.Open()) << LoadError();
    lib.init();
    for (int n = 0; n < 48; ++n) {
        const uint32_t width = 3 + rng() % 200, height = 3 + rng() % 40;
        Want want;
        std::string kernel;
        for (int32_t& k : want.kernel) {
            k = int32_t(rng() % 513) - 256;
            kernel += std::to_string(k) + " ";
        }
        want.divisor = rng() % 4 == 0 ? 0 : int32_t(1 + rng() % 2560);
        const int groups = int(rng() % 3);
        want.y = groups != 1, want.chroma = groups != 2;
        want.vector = rng() % 4 != 0;
        want.amount = rng() % 3 == 0 ? 1.0 : double(rng() % 4097) / 4096;
        const std::string divisor = want.divisor ? std::to_string(want.divisor) : "auto";
        const std::string workers = rng() % 2 ? "1" : std::to_string(rng() % 9);
        const int mode = MODES[n % 4];
        const std::string name = "drawn settings " + std::to_string(n);
        SCOPED_TRACE(name + ": " + std::to_string(width) + "x" + std::to_string(height) + ", kernel " + kernel +
                     "divisor " + divisor + ", workers " + workers + ", rounding mode " + std::to_string(n % 4));
        const Picture in = RandomPicture(width, height, uint32_t(1000 + n));
        const std::vector<uint8_t> expected = Expected(in, want);
        ASSERT_EQ(fesetround(mode), 0);
        f0r_instance_t instance = lib.construct(width, height);
        lib.SetString(instance, KERNEL, kernel.c_str());
        lib.SetString(instance, DIVISOR, divisor.c_str());
        lib.SetString(instance, WORKERS, workers.c_str());
        double y = want.y, chroma = want.chroma, vector = want.vector, amount = want.amount;
        lib.set(instance, &y, Y);
        lib.set(instance, &chroma, CHROMA);
        lib.set(instance, &vector, VECTOR);
        lib.set(instance, &amount, AMOUNT);
        const std::vector<uint8_t> out = lib.Filter(instance, in);
        lib.destruct(instance);
        const int after = fegetround();
        fesetround(FE_TONEAREST);
        EXPECT_EQ(after, mode);
        EXPECT_EQ(FirstDifference(out, expected), -1);
        Recorded(name, out);
    }
    lib.deinit();
    EXPECT_TRUE(lib.Close());
}

std::vector<LibraryCase> Cases() {
    std::vector<LibraryCase> cases;
    static const std::vector<std::string> PRESETS = [] {
        std::vector<std::string> numbers;
        for (int32_t p = 0; p < PRESET_COUNT; ++p) numbers.push_back(std::to_string(p));
        return numbers;
    }();
    for (int32_t p = 0; p < PRESET_COUNT; ++p)
        for (bool vector : {true, false})
            cases.push_back({"preset " + std::to_string(p) + (vector ? ", vector rule" : ", integer rule"), 37, 19,
                             {Text(PRESET, PRESETS[p].c_str()), Bool(VECTOR, vector)}, Preset(p, vector), {}});
    const LibraryCase more[] = {
        {"2x2 is copied", 2, 2, {Text(PRESET, "4")}, Preset(4), {}},
        {"3x3, the smallest filtered", 3, 3, {Text(PRESET, "4")}, Preset(4), {}},
        {"both groups off: copied", 9, 9, {Text(PRESET, "4"), Bool(Y, 0), Bool(CHROMA, 0)}, Preset(4, true, false, false), {}},
        {"Y alone", 33, 17, {Text(PRESET, "2"), Bool(CHROMA, 0)}, Preset(2, true, true, false), {}},
        {"chroma alone, integer rule", 17, 33, {Text(PRESET, "10"), Bool(Y, 0), Bool(VECTOR, 0)},
         Preset(10, false, false, true), {}},
        {"width 5, free kernel and divisor, integer rule", 5, 37,
         {Text(KERNEL, "1 2 3 -4 5 -6 7 8 9"), Text(DIVISOR, "7"), Bool(VECTOR, 0)},
         Kernel({1, 2, 3, -4, 5, -6, 7, 8, 9}, 7, false), {}},
        {"width 13, commas, automatic divisor", 13, 11, {Text(KERNEL, "1,2,1,2,4,2,1,2,1"), Text(DIVISOR, "auto")},
         Kernel(BLUR, 0, true), {}},
        {"largest coefficients wrap, integer rule", 19, 7,
         {Text(KERNEL, "256 256 256 256 256 256 256 256 256"), Text(DIVISOR, "1"), Bool(VECTOR, 0)},
         Kernel({256, 256, 256, 256, 256, 256, 256, 256, 256}, 1, false), {}},
        {"largest coefficients saturate, vector rule", 19, 7,
         {Text(KERNEL, "-256 256 -256 256 256 256 -256 256 -256"), Text(DIVISOR, "1")},
         Kernel({-256, 256, -256, 256, 256, 256, -256, 256, -256}, 1, true), {}},
        {"every processor, width 451", 451, 23, {Text(PRESET, "4"), Text(WORKERS, "")}, Preset(4), {}},
        {"one worker", 31, 29, {Text(PRESET, "1"), Text(WORKERS, "1")}, Preset(1), {}},
        {"seven workers, tall, integer rule", 11, 200, {Text(PRESET, "13"), Text(WORKERS, "7"), Bool(VECTOR, 0)},
         Preset(13, false), {}},
        {"more workers than rows", 64, 3, {Text(PRESET, "0"), Text(WORKERS, "16")}, Preset(0), {}},
        {"wide, pieces, three workers, integer rule", 8190, 29,
         {Text(PRESET, "10"), Text(WORKERS, "3"), Bool(VECTOR, 0)}, Preset(10, false), {}},
        // One participant's share beyond a core's L2: where AVX-512 runs, the rows out are streamed.
        {"one worker, a frame beyond the L2", 1283, 500, {Text(PRESET, "4"), Text(WORKERS, "1")}, Preset(4), {}},
        {"bad values take the defaults, not the previous ones", 23, 15,
         {Text(KERNEL, "1,2,1, 2,4,2, 1,2,1"), Text(DIVISOR, "16"), Text(KERNEL, "1 2 1 2 4 2 1 2"),
          Text(KERNEL, "1,2,1, 2,4,2, 1,2,1"), Text(DIVISOR, "-1"), Text(PRESET, "14"), Text(WORKERS, "many")},
         Kernel(BLUR, 0, true), {KERNEL, DIVISOR, PRESET, WORKERS}},
        {"amount 0.5, preset 4, width 451", 451, 23, {Text(PRESET, "4"), Number(AMOUNT, 0.5)}, Amount(Preset(4), 0.5), {}},
        {"amount 1/4096, Y alone, integer rule", 37, 19, {Text(PRESET, "7"), Bool(CHROMA, 0), Bool(VECTOR, 0),
         Number(AMOUNT, 1.0 / 4096)}, Amount(Preset(7, false, true, false), 1.0 / 4096), {}},
        {"amount 1.5 is clamped to 1", 37, 19, {Text(PRESET, "4"), Number(AMOUNT, 1.5)}, Preset(4), {AMOUNT}},
        {"amount 0.375 held to 128 bits, width 451", 451, 23, {Text(PRESET, "4"), Number(AMOUNT, 0.375)},
         Amount(Preset(4), 0.375), {}, "sse2"},
        // frei0r's own test harness sets every string parameter to "0": the preset and the
        // workers take it quietly, the kernel and the divisor refuse it in a line each.
        {"every string \"0\"", 21, 17, {Text(PRESET, "0"), Text(KERNEL, "0"), Text(DIVISOR, "0"), Text(WORKERS, "0")},
         Preset(0), {KERNEL, DIVISOR}},
        // A refused value takes its default: the kernel set before "0" is the identity's now.
        {"every string \"0\" after a kernel, then no preset", 21, 17,
         {Text(KERNEL, "1 2 1 2 4 2 1 2 1"), Text(PRESET, "0"), Text(KERNEL, "0"), Text(DIVISOR, "0"),
          Text(WORKERS, "0"), Text(PRESET, "")},
         Want{}, {KERNEL, DIVISOR}},
        // Short texts whose leftover bytes spell the address of a page no one may read.
        {"texts handed themselves beside an unreadable page", 27, 13,
         {Itself(PRESET, "5"), Itself(WORKERS, "2")}, Preset(5), {}},
        {"a kernel and divisor handed themselves", 27, 13,
         {Itself(KERNEL, "1 2 1 2 4 2 1 2 1"), Itself(DIVISOR, "9"), Itself(WORKERS, "3")}, Kernel(BLUR, 9, true), {}},
        // The vector rule's narrow twin where the wide one would otherwise run.
        {"vector rule held to 128 bits, width 451", 451, 23, {Text(PRESET, "4")}, Preset(4), {}, "sse2"},
        {"free kernel held to 128 bits, width 13", 13, 11, {Text(KERNEL, "-1 -1 -1 -1 9 -1 -1 -1 -1")},
         Kernel({-1, -1, -1, -1, 9, -1, -1, -1, -1}, 0, true), {}, "sse2"},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    return cases;
}

// Where a text handed itself lies: 64 KiB-aligned in readable memory, so that its first bytes
// keep an address's low two bytes while its leftover bytes give the rest, which point into the
// unreadable region.
struct ItselfBuffer {
    alignas(8) char bytes[64];
    const char* Place(const char* text, const char* unreadable) {
        const uintptr_t block = (reinterpret_cast<uintptr_t>(unreadable) + 0xffff) & ~uintptr_t{0xffff};
        memcpy(bytes, &block, sizeof block);
        memset(bytes + sizeof block, 0, sizeof bytes - sizeof block);
        memcpy(bytes, text, strlen(text) + 1);
        return bytes;
    }
};

class Frei0rLibraryCases : public testing::TestWithParam<LibraryCase> {};

TEST_P(Frei0rLibraryCases, MatchTheReference) {
    const LibraryCase& c = GetParam();
    static char* const unreadable = UnreadableRegion();
    ASSERT_NE(unreadable, nullptr);
    Library lib;
    ASSERT_TRUE(lib.Open()) << LoadError();
    lib.init();
    f0r_instance_t instance = lib.construct(c.width, c.height);
    ASSERT_NE(instance, nullptr);
    std::vector<uint8_t> outputs;
    testing::internal::CaptureStderr();
    for (const Setting& s : c.settings) {
        ItselfBuffer itself;
        switch (s.form) {
            case Form::Text: lib.SetString(instance, s.index, s.text); break;
            case Form::Itself: lib.set(instance, const_cast<char*>(itself.Place(s.text, unreadable)), s.index); break;
            case Form::Bool: {
                double value = s.value;
                lib.set(instance, &value, s.index);
                break;
            }
        }
    }
    // Two frames: nothing of the first may carry into the second.
    SetEnvironment("TAVRIN_MAX_ISA", c.max_isa);
    for (uint32_t seed : {11u, 12u}) {
        const Picture in = RandomPicture(c.width, c.height, seed);
        const std::vector<uint8_t> out = lib.Filter(instance, in);
        EXPECT_EQ(FirstDifference(out, Expected(in, c.want)), -1) << "frame " << seed;
        outputs.insert(outputs.end(), out.begin(), out.end());
    }
    SetEnvironment("TAVRIN_MAX_ISA", nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    lib.destruct(instance);
    lib.deinit();
    EXPECT_TRUE(lib.Close());
    Recorded(c.name, outputs);

    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    ASSERT_EQ(lines.size(), c.reported.size()) << log;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(std::string("tavrin: ") + PARAM_NAMES[c.reported[i]] + ": ", 0), 0u) << lines[i];
}

INSTANTIATE_TEST_SUITE_P(Cases, Frei0rLibraryCases, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<LibraryCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The record: for each output, its name, a newline, its size as 8 bytes (least significant first)
// and its bytes.
bool WriteRecord(const char* path) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    for (const auto& [name, bytes] : g_outputs) {
        uint8_t size[8];
        for (int i = 0; i < 8; ++i) size[i] = uint8_t(uint64_t(bytes.size()) >> (8 * i));
        fprintf(f, "%s\n", name.c_str());
        fwrite(size, 1, sizeof size, f);
        fwrite(bytes.data(), 1, bytes.size(), f);
    }
    return fclose(f) == 0;
}

bool ReadRecord(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    for (;;) {
        std::string name;
        int ch;
        while ((ch = fgetc(f)) != EOF && ch != '\n') name.push_back(char(ch));
        if (ch == EOF) break;
        uint8_t size[8];
        if (fread(size, 1, sizeof size, f) != sizeof size) break;
        uint64_t n = 0;
        for (int i = 7; i >= 0; --i) n = n << 8 | size[i];
        std::vector<uint8_t>& bytes = g_against[name];
        bytes.resize(size_t(n));
        if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) break;
    }
    const bool whole = feof(f) != 0;
    fclose(f);
    return whole && !g_against.empty();
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const char* usage = "usage: %s LIBRARY [--record FILE | --against FILE]\n";
    if (argc != 2 && !(argc == 4 && (strcmp(argv[2], "--record") == 0 || strcmp(argv[2], "--against") == 0))) {
        fprintf(stderr, usage, argv[0]);
        return 2;
    }
    g_library = argv[1];
    if (argc == 4 && strcmp(argv[2], "--record") == 0) g_record = argv[3];
    if (argc == 4 && strcmp(argv[2], "--against") == 0) {
        if (!ReadRecord(argv[3])) {
            fprintf(stderr, "%s: cannot read the record %s\n", argv[0], argv[3]);
            return 2;
        }
        g_comparing = true;
    }
    const int status = RUN_ALL_TESTS();
    if (g_record && !WriteRecord(g_record)) {
        fprintf(stderr, "%s: cannot write %s\n", argv[0], g_record);
        return 1;
    }
    if (g_comparing && GTEST_FLAG_GET(filter) == "*") {
        // Every recorded output was met: a case that ran on one system only would compare nothing.
        for (const auto& entry : g_against)
            if (!g_outputs.count(entry.first)) {
                fprintf(stderr, "%s: \"%s\" was recorded but not run here\n", argv[0], entry.first.c_str());
                return 1;
            }
    }
    return status;
}
