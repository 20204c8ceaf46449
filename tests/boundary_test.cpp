// The plug-in as the host meets it: the built DLL loaded with LoadLibrary, its filter table read as
// raw words, its file read as a PE image, and its settings-change callback driven through the table
// with a real window. Nothing here includes the plug-in's own headers: every expected value is
// written out below, so a wrong table, label byte or offset cannot agree with itself.
//
// Usage: test_boundary PATH/TO/tavrin.auf [gtest options]
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/pe_image.h"

static_assert(sizeof(void*) == 4, "the host's records are 32-bit");

namespace {

const char* g_plugin_path = nullptr;

// Texts written out as code page 932 bytes; the text itself is in the comment.
const char* const PRESET_NAMES[14] = {
    "\x82\xda\x82\xa9\x82\xb5\x31",                                          // ぼかし1
    "\x82\xda\x82\xa9\x82\xb5\x32",                                          // ぼかし2
    "\x83\x56\x83\x83\x81\x5b\x83\x76\x31",                                  // シャープ1
    "\x83\x56\x83\x83\x81\x5b\x83\x76\x32",                                  // シャープ2
    "\x83\x56\x83\x83\x81\x5b\x83\x76\x33",                                  // シャープ3
    "\x82\xd4\x82\xea\x82\xe0\x82\xc7\x82\xab\x31",                          // ぶれもどき1
    "\x82\xd4\x82\xea\x82\xe0\x82\xc7\x82\xab\x32",                          // ぶれもどき2
    "\x83\x47\x83\x62\x83\x57\x92\x8a\x8f\x6f\x31",                          // エッジ抽出1
    "\x83\x47\x83\x62\x83\x57\x92\x8a\x8f\x6f\x32",                          // エッジ抽出2
    "\x83\x47\x83\x62\x83\x57\x82\xda\x82\xa9\x82\xb5\x28\x82\xa9\x82\xc8\x3f\x29",  // エッジぼかし(かな?)
    "\x83\x47\x83\x93\x83\x7b\x83\x58\x31",                                  // エンボス1
    "\x83\x47\x83\x93\x83\x7b\x83\x58\x32",                                  // エンボス2
    "\x83\x47\x83\x93\x83\x7b\x83\x58\x33",                                  // エンボス3
    "\x83\x47\x83\x93\x83\x7b\x83\x58\x34",                                  // エンボス4
};

// clang-format off
const int32_t PRESET_ROWS[14][10] = {
    //  k00 k01 k02  k10 k11 k12  k20 k21 k22  divisor
    {   1,  1,  1,   1,  1,  1,   1,  1,  1,   9 },
    {   1,  2,  1,   2,  4,  2,   1,  2,  1,  16 },
    {  -1,  1, -1,   1,  4,  1,  -1,  1, -1,   4 },
    {   0, -1,  0,  -1,  5, -1,   0, -1,  0,   1 },
    {  -1, -1, -1,  -1,  9, -1,  -1, -1, -1,   1 },
    {   1,  0,  0,   0,  0,  0,   0,  0,  1,   2 },
    {   0,  0,  1,   0,  0,  0,   1,  0,  0,   2 },
    {  -1, -1, -1,  -1,  8, -1,  -1, -1, -1,   1 },
    {   0,  1,  0,   1, -4,  1,   0,  1,  0,   1 },
    {   0,  1,  0,   1,  0,  1,   0,  1,  0,   4 },
    {   2,  2,  0,   0,  1,  0,   0, -2, -2,   1 },
    {   0,  2,  2,   0,  1,  0,  -2, -2,  0,   1 },
    {  -2, -2,  0,   0,  1,  0,   0,  2,  2,   1 },
    {   0, -2, -2,   0,  1,  0,   2,  2,  0,   1 },
};

struct TrackSpec { const char* label; int32_t initial, min, max; };
const TrackSpec TRACKS[11] = {
    {"00", 0, -256, 256}, {"01", 0, -256, 256}, {"02", 0, -256, 256},
    {"10", 0, -256, 256}, {"11", 1, -256, 256}, {"12", 0, -256, 256},
    {"20", 0, -256, 256}, {"21", 0, -256, 256}, {"22", 0, -256, 256},
    {"\x8f\x9c\x90\x94", 1, 1, 2560},                              // 除数
    {"\x83\x76\x83\x8a\x83\x5a\x83\x62\x83\x67", 0, 0, 13},        // プリセット
};

struct CheckSpec { const char* label; int32_t initial; };
const CheckSpec CHECKS[5] = {
    {"\x8f\x9c\x90\x94\x82\xf0\x8e\xa9\x93\xae\x8c\x76\x8e\x5a", 1},          // 除数を自動計算
    {"\x8e\x77\x92\xe8\x94\xd4\x8d\x86\x82\xcc\x83\x76\x83\x8a\x83\x5a"
     "\x83\x62\x83\x67\x82\xf0\x8e\x67\x82\xa4", 0},                         // 指定番号のプリセットを使う
    {"\x59\x28\x8b\x50\x93\x78\x29\x82\xc9\x93\x4b\x97\x70", 1},              // Y(輝度)に適用
    {"\x43\x62\x2c\x43\x72\x28\x90\x46\x8d\xb7\x29\x82\xc9\x93\x4b\x97\x70", 1},  // Cb,Cr(色差)に適用
    {"\x5b\x53\x53\x45\x32\x82\xc5\x8c\x76\x8e\x5a\x28\x91\xac\x82\xa2\x29\x5d", 1},  // [SSE2で計算(速い)]
};
// clang-format on

// Word indices of the filter table (byte offset / 4).
enum : int {
    W_FLAGS = 0, W_NAME = 3, W_TRACK_COUNT = 4, W_TRACK_NAMES = 5, W_TRACK_DEFAULTS = 6, W_TRACK_MIN = 7,
    W_TRACK_MAX = 8, W_CHECK_COUNT = 9, W_CHECK_NAMES = 10, W_CHECK_DEFAULTS = 11, W_ON_PROCESS = 12,
    W_ON_SETTINGS_CHANGED = 15, W_TRACK_VALUES = 17, W_CHECK_VALUES = 18, W_INFORMATION = 21, W_HOST = 24,
    W_WINDOW = 25, TABLE_WORDS = 40,
};
constexpr int HOST_REFRESH_WINDOW = 21;  // slots of the host's service table (byte offset / 4)
constexpr int HOST_SLOTS = 52;

using GetFilterTableFunction = const uint32_t*(__stdcall*)();
using SettingsCallback = int32_t(__cdecl*)(uint32_t* live, int32_t status);

template <typename T>
T* At(uint32_t word) { return reinterpret_cast<T*>(static_cast<uintptr_t>(word)); }
template <typename T>
uint32_t Word(T* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}

// FARPROC says nothing true about the function's type; void (*)() is the cast that says so.
GetFilterTableFunction AsGetFilterTable(FARPROC f) {
    return reinterpret_cast<GetFilterTableFunction>(reinterpret_cast<void (*)()>(f));
}

HMODULE Plugin() {
    static const HMODULE module = LoadLibraryA(g_plugin_path);
    return module;
}

const uint32_t* Table() {
    auto get = AsGetFilterTable(GetProcAddress(Plugin(), "GetFilterTable"));
    return get ? get() : nullptr;
}

const PeImage& PluginFile() {
    static const PeImage image = ParsePeImage(ReadFileBytes(g_plugin_path));
    return image;
}

#define ASSERT_PLUGIN_LOADED() \
    ASSERT_NE(Plugin(), nullptr) << "LoadLibrary(" << g_plugin_path << ") failed: " << GetLastError(); \
    ASSERT_NE(Table(), nullptr)

// ---- The exported function and the table ----

TEST(Export, BothNamesAndOrdinalsGiveOneFunctionReturningOneTable) {
    ASSERT_PLUGIN_LOADED();
    FARPROC by_name = GetProcAddress(Plugin(), "GetFilterTable");
    FARPROC decorated = GetProcAddress(Plugin(), "GetFilterTable@0");
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(decorated, by_name);
    EXPECT_EQ(GetProcAddress(Plugin(), MAKEINTRESOURCEA(1)), by_name);
    EXPECT_EQ(GetProcAddress(Plugin(), MAKEINTRESOURCEA(2)), by_name);

    const uint32_t* first = AsGetFilterTable(by_name)();
    ASSERT_NE(first, nullptr);
    for (FARPROC f : {by_name, decorated, by_name, decorated})
        EXPECT_EQ(AsGetFilterTable(f)(), first);
    // A second load of the same file is the same module and the same table.
    HMODULE again = LoadLibraryA(g_plugin_path);
    EXPECT_EQ(again, Plugin());
    FreeLibrary(again);
    EXPECT_EQ(Table(), first);
}

TEST(FilterTable, EveryWordHoldsItsValue) {
    ASSERT_PLUGIN_LOADED();
    const uint32_t* t = Table();
    const uintptr_t base = reinterpret_cast<uintptr_t>(Plugin());
    const uintptr_t end = base + PluginFile().size_of_image;

    // The words that are not 0; every other word, the host-filled ones included, must be 0.
    enum Kind { VALUE, INTO_MODULE };
    struct Expected { int word; Kind kind; uint32_t value; const char* field; };
    const Expected non_zero[] = {
        {W_FLAGS, VALUE, 0x40000, "flags"},
        {W_NAME, INTO_MODULE, 0, "name"},
        {W_TRACK_COUNT, VALUE, 11, "track_count"},
        {W_TRACK_NAMES, INTO_MODULE, 0, "track_names"},
        {W_TRACK_DEFAULTS, INTO_MODULE, 0, "track_defaults"},
        {W_TRACK_MIN, INTO_MODULE, 0, "track_min"},
        {W_TRACK_MAX, INTO_MODULE, 0, "track_max"},
        {W_CHECK_COUNT, VALUE, 5, "check_count"},
        {W_CHECK_NAMES, INTO_MODULE, 0, "check_names"},
        {W_CHECK_DEFAULTS, INTO_MODULE, 0, "check_defaults"},
        {W_ON_PROCESS, INTO_MODULE, 0, "on_process"},
        {W_ON_SETTINGS_CHANGED, INTO_MODULE, 0, "on_settings_changed"},
        {W_INFORMATION, INTO_MODULE, 0, "information"},
    };
    for (int w = 0; w < TABLE_WORDS; ++w) {
        SCOPED_TRACE("byte " + std::to_string(w * 4));
        const Expected* e = nullptr;
        for (const Expected& x : non_zero)
            if (x.word == w) e = &x;
        if (!e) {
            EXPECT_EQ(t[w], 0u);
        } else if (e->kind == VALUE) {
            EXPECT_EQ(t[w], e->value) << e->field;
        } else {
            EXPECT_TRUE(t[w] >= base && t[w] < end) << e->field << " = 0x" << std::hex << t[w] << " lies outside the module";
        }
    }
    EXPECT_NE(t[W_ON_PROCESS], t[W_ON_SETTINGS_CHANGED]);
}

TEST(FilterTable, TracksAndChecksCarryTheirLabelsDefaultsAndRanges) {
    ASSERT_PLUGIN_LOADED();
    const uint32_t* t = Table();
    ASSERT_EQ(t[W_TRACK_COUNT], 11u);
    ASSERT_EQ(t[W_CHECK_COUNT], 5u);
    const uint32_t* names = At<const uint32_t>(t[W_TRACK_NAMES]);
    const int32_t* defaults = At<const int32_t>(t[W_TRACK_DEFAULTS]);
    const int32_t* min = At<const int32_t>(t[W_TRACK_MIN]);
    const int32_t* max = At<const int32_t>(t[W_TRACK_MAX]);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        EXPECT_EQ(Hex(At<const char>(names[i])), Hex(TRACKS[i].label));
        EXPECT_EQ(defaults[i], TRACKS[i].initial);
        EXPECT_EQ(min[i], TRACKS[i].min);
        EXPECT_EQ(max[i], TRACKS[i].max);
    }
    const uint32_t* check_names = At<const uint32_t>(t[W_CHECK_NAMES]);
    const int32_t* check_defaults = At<const int32_t>(t[W_CHECK_DEFAULTS]);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("check " + std::to_string(i));
        EXPECT_EQ(Hex(At<const char>(check_names[i])), Hex(CHECKS[i].label));
        EXPECT_EQ(check_defaults[i], CHECKS[i].initial);
    }
}

TEST(FilterTable, NameAndInformationText) {
    ASSERT_PLUGIN_LOADED();
    const uint32_t* t = Table();
    EXPECT_STREQ(At<const char>(t[W_NAME]), "Tavrin");
    // The version comes from the build once; the literal pins what this release must say.
    EXPECT_EQ(std::string(At<const char>(t[W_INFORMATION])), std::string("Tavrin ver") + TAVRIN_EXPECTED_VERSION);
    EXPECT_STREQ(At<const char>(t[W_INFORMATION]), "Tavrin ver0.2.0");
}

// ---- The file as shipped ----

TEST(PluginFile, IsA32BitDllExportingOneFunctionUnderTwoNames) {
    ASSERT_PLUGIN_LOADED();
    const PeImage& pe = PluginFile();
    EXPECT_EQ(pe.machine, 0x14c);
    EXPECT_EQ(pe.optional_magic, 0x10b);
    EXPECT_TRUE(pe.characteristics & 0x2000) << "not marked as a DLL";
    EXPECT_EQ(pe.export_module_name, "tavrin.auf");
    EXPECT_EQ(pe.ordinal_base, 1u);
    EXPECT_EQ(pe.export_names, (std::vector<PeExportName>{{"GetFilterTable", 1}, {"GetFilterTable@0", 2}}));
    // Both ordinals at the address the loader resolves the name to.
    const uint32_t rva = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetProcAddress(Plugin(), "GetFilterTable")) -
                                               reinterpret_cast<uintptr_t>(Plugin()));
    EXPECT_EQ(pe.export_functions, (std::vector<uint32_t>{rva, rva}));
}

TEST(PluginFile, ImportsOnlyWindowsSystemDlls) {
    const PeImage& pe = PluginFile();
    EXPECT_FALSE(pe.imported_dlls.empty());
    for (const std::string& dll : pe.imported_dlls) {
        std::string lower = dll;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(lower == "kernel32.dll" || lower == "user32.dll" || lower == "msvcrt.dll")
            << dll << " would have to be shipped beside the plug-in";
    }
    EXPECT_EQ(pe.delay_import_size, 0u);
}

TEST(PluginFile, ReaderRejectsTruncatedFilesWithoutFaulting) {
    const std::vector<uint8_t> bytes = ReadFileBytes(g_plugin_path);
    ASSERT_GT(bytes.size(), 0x40u);
    uint32_t pe = 0;
    memcpy(&pe, &bytes[0x3c], 4);
    for (size_t cut : {size_t(0), size_t(2), size_t(0x3c), size_t(0x40), size_t(pe) + 2, size_t(pe) + 24 + 64}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ASSERT_LT(cut, bytes.size());
        EXPECT_THROW(ParsePeImage(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)), std::runtime_error);
    }
}

// ---- The settings-change callback, as the host calls it ----

using Tracks = std::array<int32_t, 11>;
using Checks = std::array<int32_t, 5>;

// The host's side of one call: a live record built from the exported table, a service table whose
// only live slot is refresh_window, and a real window whose WM_SETTEXT messages are counted.
struct HostState {
    HWND window = nullptr;
    WNDPROC static_proc = nullptr;
    int set_text_calls = 0;
    int refresh_calls = 0;
    int other_service_calls = 0;
    const uint32_t* refresh_argument = nullptr;
    // What the host would show when it redraws: the values as they stood inside refresh_window.
    Tracks tracks_at_refresh{};
    Checks checks_at_refresh{};
    std::string caption_at_refresh;
    int set_text_calls_at_refresh = 0;
};
HostState g_host;

std::string Caption() {
    char text[512];
    const int n = GetWindowTextA(g_host.window, text, sizeof text);
    return std::string(text, n > 0 ? n : 0);
}

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_SETTEXT) ++g_host.set_text_calls;
    return CallWindowProcA(g_host.static_proc, window, message, w, l);
}

int32_t __cdecl RefreshWindow(const uint32_t* live) {
    ++g_host.refresh_calls;
    g_host.refresh_argument = live;
    memcpy(g_host.tracks_at_refresh.data(), At<int32_t>(live[W_TRACK_VALUES]), sizeof(Tracks));
    memcpy(g_host.checks_at_refresh.data(), At<int32_t>(live[W_CHECK_VALUES]), sizeof(Checks));
    g_host.caption_at_refresh = Caption();
    g_host.set_text_calls_at_refresh = g_host.set_text_calls;
    return 0;
}

int32_t __cdecl OtherService() {
    ++g_host.other_service_calls;
    return 0;
}

struct SettingsOutcome {
    int32_t result;
    Tracks tracks;
    Checks checks;
    std::string caption;
};

// One call of on_settings_changed, checked for what every call must do whatever the case.
SettingsOutcome CallSettingsChanged(int32_t status, const Tracks& tracks_in, const Checks& checks_in) {
    if (!g_host.window) {
        g_host.window = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
        g_host.static_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(g_host.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc)));
    }
    EXPECT_NE(g_host.window, nullptr);

    static void* services[HOST_SLOTS];
    for (void*& s : services) s = reinterpret_cast<void*>(OtherService);
    services[HOST_REFRESH_WINDOW] = reinterpret_cast<void*>(RefreshWindow);

    SettingsOutcome out{0, tracks_in, checks_in, {}};
    uint32_t live[TABLE_WORDS];
    memcpy(live, Table(), sizeof live);
    live[W_TRACK_VALUES] = Word(out.tracks.data());
    live[W_CHECK_VALUES] = Word(out.checks.data());
    live[W_HOST] = Word(services);
    live[W_WINDOW] = Word(g_host.window);

    SetWindowTextA(g_host.window, "stale caption");
    g_host.set_text_calls = g_host.refresh_calls = g_host.other_service_calls = 0;
    g_host.refresh_argument = nullptr;

    out.result = reinterpret_cast<SettingsCallback>(static_cast<uintptr_t>(live[W_ON_SETTINGS_CHANGED]))(live, status);
    out.caption = Caption();

    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(g_host.set_text_calls, 1) << "the caption is set once per call";
    EXPECT_EQ(g_host.refresh_calls, 1) << "refresh_window ends every call";
    EXPECT_EQ(g_host.other_service_calls, 0) << "a service slot other than refresh_window was called";
    EXPECT_EQ(g_host.refresh_argument, live);
    // refresh_window comes last, so the host redraws from the values as they now stand.
    EXPECT_EQ(g_host.tracks_at_refresh, out.tracks);
    EXPECT_EQ(g_host.checks_at_refresh, out.checks);
    EXPECT_EQ(Hex(g_host.caption_at_refresh), Hex(out.caption));
    EXPECT_EQ(g_host.set_text_calls_at_refresh, 1);
    return out;
}

const std::string PLAIN = "Tavrin";
std::string PresetCaption(int row) { return "Tavrin #preset " + std::string(PRESET_NAMES[row]); }

Tracks WithPreset(int row, int32_t track_10) {
    Tracks t{};
    std::copy(PRESET_ROWS[row], PRESET_ROWS[row] + 10, t.begin());
    t[10] = track_10;
    return t;
}

// Checks 2..4 hold values the handler must never touch.
constexpr Checks C(int32_t auto_divisor, int32_t use_preset) { return {auto_divisor, use_preset, 0, 7, 1}; }

// clang-format off
constexpr Tracks USER      = {3, -1, 4, 1, -5, 9, 2, 6, 5,  7, 2};  // coefficients sum to 24
constexpr Tracks USER_AUTO = {3, -1, 4, 1, -5, 9, 2, 6, 5, 24, 2};
const Tracks PRESET_2 = WithPreset(2, 2);

struct SettingsCase {
    int32_t status;
    Tracks tracks;
    Checks checks;
    Tracks want_tracks;
    Checks want_checks;
    std::string want_caption;
    const char* what;
};

const SettingsCase SETTINGS_CASES[] = {
    // Both checks at 7: which of them each status overwrites, and what the survivors do.
    {0x10000, USER, C(7, 7), USER_AUTO, C(7, 0), PLAIN, "coefficient 00: preset off, divisor from the sum"},
    {0x10001, USER, C(7, 7), USER_AUTO, C(7, 0), PLAIN, "coefficient 01"},
    {0x10002, USER, C(7, 7), USER_AUTO, C(7, 0), PLAIN, "coefficient 02"},
    {0x10003, USER, C(7, 7), USER_AUTO, C(7, 0), PLAIN, "coefficient 10"},
    {0x10004, USER, C(7, 7), USER_AUTO, C(7, 0), PLAIN, "coefficient 11"},
    {0x10005, USER, C(7, 7), USER_AUTO, C(7, 0), PLAIN, "coefficient 12"},
    {0x10006, USER, C(7, 7), USER_AUTO, C(7, 0), PLAIN, "coefficient 20"},
    {0x10007, USER, C(7, 7), USER_AUTO, C(7, 0), PLAIN, "coefficient 21"},
    {0x10008, USER, C(7, 7), USER_AUTO, C(7, 0), PLAIN, "coefficient 22"},
    {0x10009, USER, C(7, 7), USER,      C(0, 0), PLAIN, "divisor by hand: both off, divisor as passed"},
    {0x1000A, USER, C(7, 7), PRESET_2,  C(7, 1), PresetCaption(2), "preset number: preset on, its divisor stands"},
    {0x1000B, USER, C(7, 7), PRESET_2,  C(7, 7), PresetCaption(2), "not a track: no check changes"},
    {0x30005, USER, C(7, 7), PRESET_2,  C(7, 7), PresetCaption(2), "track bit with other high bits"},
    {0x0FFFF, USER, C(7, 7), PRESET_2,  C(7, 7), PresetCaption(2), "just below the track statuses"},
    {0,       USER, C(7, 7), PRESET_2,  C(7, 7), PresetCaption(2), "zero"},
    {-1,      USER, C(7, 7), PRESET_2,  C(7, 7), PresetCaption(2), "minus one"},
    {0,       USER, C(-1, 0), USER_AUTO, C(-1, 0), PLAIN, "a negative automatic-divisor check counts as on"},
    {0,       USER, C(0, -1), PRESET_2,  C(0, -1), PresetCaption(2), "a negative preset check counts as on"},

    // Both off: only the preset number switches anything on.
    {0x10000, USER, C(0, 0), USER,      C(0, 0), PLAIN, "off: coefficient"},
    {0x10009, USER, C(0, 0), USER,      C(0, 0), PLAIN, "off: divisor"},
    {0x1000A, USER, C(0, 0), PRESET_2,  C(0, 1), PresetCaption(2), "off: preset number switches the preset on"},
    {0x1000B, USER, C(0, 0), USER,      C(0, 0), PLAIN, "off: not a track"},
    {-1,      USER, C(0, 0), USER,      C(0, 0), PLAIN, "off: minus one"},

    // The automatic divisor alone.
    {0x10008, USER, C(1, 0), USER_AUTO, C(1, 0), PLAIN, "auto: coefficient"},
    {0x10009, USER, C(1, 0), USER,      C(0, 0), PLAIN, "auto: divisor by hand switches it off"},
    {0x1000A, USER, C(1, 0), PRESET_2,  C(1, 1), PresetCaption(2), "auto: preset number, the preset's divisor wins"},
    {0x30005, USER, C(1, 0), USER_AUTO, C(1, 0), PLAIN, "auto: other status, only the divisor follows"},

    // The preset alone.
    {0x10004, USER, C(0, 1), USER,      C(0, 0), PLAIN, "preset: coefficient moved, tracks kept"},
    {0,       USER, C(0, 1), PRESET_2,  C(0, 1), PresetCaption(2), "preset: other status copies the row again"},
    {0x30005, USER, C(0, 7), PRESET_2,  C(0, 7), PresetCaption(2), "preset at 7 stays 7"},

    // The sums that matter.
    {0, {5, 5, 5, 5, 5, 5, 5, 0, 0, 3, 0}, C(1, 1), {1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 0}, C(1, 1), PresetCaption(0),
     "sum 35, both on, preset 0: nine 1s and divisor 9"},
    {0x10004, {-1, -1, -1, -1, 8, -1, -1, -1, -1, 5, 7}, C(1, 1), {-1, -1, -1, -1, 8, -1, -1, -1, -1, 1, 7}, C(1, 0),
     PLAIN, "coefficient moved under a preset, sum 0: divisor 1"},
    {0x10004, {0, 0, 0, 0, -5, 0, 0, 0, 0, 4, 7}, C(1, 1), {0, 0, 0, 0, -5, 0, 0, 0, 0, 1, 7}, C(1, 0),
     PLAIN, "coefficient moved under a preset, sum -5: divisor 1"},
    {0x10004, {256, 256, 256, 256, 256, 256, 256, 256, 256, 5, 3}, C(1, 0),
     {256, 256, 256, 256, 256, 256, 256, 256, 256, 2304, 3}, C(1, 0), PLAIN, "largest sum: 2304"},
};
// clang-format on

TEST(SettingsChanged, StatusAndCheckCases) {
    ASSERT_PLUGIN_LOADED();
    uint32_t exported[TABLE_WORDS];
    memcpy(exported, Table(), sizeof exported);

    for (const SettingsCase& c : SETTINGS_CASES) {
        SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << c.status << ": " << c.what);
        const SettingsOutcome out = CallSettingsChanged(c.status, c.tracks, c.checks);
        EXPECT_EQ(out.tracks, c.want_tracks);
        EXPECT_EQ(out.checks, c.want_checks);
        EXPECT_EQ(Hex(out.caption), Hex(c.want_caption));
    }
    // The callbacks work on the live record only; the exported table stays as it was.
    EXPECT_EQ(memcmp(exported, Table(), sizeof exported), 0);
}

TEST(SettingsChanged, EveryPresetNumberCopiesItsRowAndNamesIt) {
    ASSERT_PLUGIN_LOADED();
    struct Number { int32_t value; int row; };
    std::vector<Number> numbers;
    for (int p = 0; p < 14; ++p) numbers.push_back({p, p});
    // Outside the declared range the nearest row is used, and track 10 keeps what the host set.
    for (Number n : {Number{-1, 0}, Number{INT_MIN, 0}, Number{14, 13}, Number{INT_MAX, 13}}) numbers.push_back(n);

    for (const Number& n : numbers) {
        SCOPED_TRACE("preset number " + std::to_string(n.value));
        Tracks in = USER;
        in[10] = n.value;
        const SettingsOutcome out = CallSettingsChanged(0x1000A, in, C(1, 0));
        EXPECT_EQ(out.tracks, WithPreset(n.row, n.value));
        EXPECT_EQ(out.checks, C(1, 1));
        EXPECT_EQ(Hex(out.caption), Hex(PresetCaption(n.row)));
    }
}

TEST(SettingsChanged, PlainCaptionIsTheTableName) {
    ASSERT_PLUGIN_LOADED();
    const SettingsOutcome out = CallSettingsChanged(0x10009, USER, C(1, 1));
    EXPECT_EQ(Hex(out.caption), Hex(At<const char>(Table()[W_NAME])));
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: test_boundary PATH/TO/tavrin.auf [gtest options]\n");
        return 2;
    }
    g_plugin_path = argv[1];
    return RUN_ALL_TESTS();
}
