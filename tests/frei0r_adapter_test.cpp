// The frei0r adapter as a host drives it: parameters and bad values, frames of every awkward size
// against the reference model applied to the mapped picture, several threads on one instance and
// on two, the sizes it must refuse, and the instance's pool.
#include <sched.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "core/amount.h"
#include "core/cpu_features.h"
#include "core/workers.h"  // which twins the build holds
#include "shared/system.h"
#include "pipeline/parameters.h"
#include "shared/worker_pool.h"
#include "shared/controls.h"
#include "tests/frei0r_pictures.h"
#include "tests/reference.h"

namespace {

// ---- Driving the plug-in as a host does --------------------------------------------------------

class Plugin {
public:
    Plugin(uint32_t width, uint32_t height) : instance_(f0r_construct(width, height)) {}
    ~Plugin() { f0r_destruct(instance_); }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    f0r_instance_t get() const { return instance_; }

    // The text is handed from an address whose low byte is zero. The plug-in also reads a text
    // handed itself (GStreamer's form), and where addresses are low (under qemu-user the program
    // lies at 0x5500000000) a literal's address can spell a value: 0x55000a3420 is " 4\n", preset 4.
    void Set(int index, const char* text) const {
        const size_t bytes = strlen(text) + 1;
        std::vector<char> buffer(bytes + 256);
        char* const at = buffer.data() + (256 - reinterpret_cast<uintptr_t>(buffer.data()) % 256) % 256;
        memcpy(at, text, bytes);
        f0r_param_string value = at;
        f0r_set_param_value(instance_, &value, index);
    }
    void Set(int index, double on) const { f0r_set_param_value(instance_, &on, index); }
    std::string Text(int index) const {
        f0r_param_string value = nullptr;
        f0r_get_param_value(instance_, &value, index);
        return value ? value : "(null)";
    }
    double Bool(int index) const {
        double value = -1;
        f0r_get_param_value(instance_, &value, index);
        return value;
    }

private:
    f0r_instance_t instance_;
};

// The output of one f0r_update into a buffer that starts with sentinels, so that any byte the
// adapter leaves unwritten shows.
std::vector<uint8_t> Update(const Plugin& plugin, const Picture& in) {
    std::vector<uint8_t> out(in.rgba.size(), 0xa5);
    f0r_update(plugin.get(), 0.0, reinterpret_cast<const uint32_t*>(in.rgba.data()),
               reinterpret_cast<uint32_t*>(out.data()));
    return out;
}

// ---- Parameters --------------------------------------------------------------------------------

TEST(Frei0rInfo, FilterOfRgbaWithTheEightParametersInOrder) {
    EXPECT_EQ(f0r_init(), 1);
    EXPECT_EQ(f0r_init(), 1);  // MLT initialises twice and never deinitialises
    f0r_plugin_info_t info{};
    f0r_get_plugin_info(&info);
    EXPECT_STREQ(info.name, "Tavrin");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.num_params, PARAM_COUNT);

    const struct {
        const char* name;
        int type;
    } published[] = {{"preset", F0R_PARAM_STRING}, {"kernel", F0R_PARAM_STRING}, {"divisor", F0R_PARAM_STRING},
                    {"y", F0R_PARAM_BOOL},        {"chroma", F0R_PARAM_BOOL},   {"vector", F0R_PARAM_BOOL},
                    {"workers", F0R_PARAM_STRING}, {"amount", F0R_PARAM_DOUBLE}};
    // The published parameters keep their places (FFmpeg's filter_params is positional, and saved
    // projects name them); a new one comes after them.
    ASSERT_GE(PARAM_COUNT, int(std::size(published)));
    for (int i = 0; i < PARAM_COUNT; ++i) {
        f0r_param_info_t p{};
        f0r_get_param_info(&p, i);
        if (i < int(std::size(published))) {
            EXPECT_STREQ(p.name, published[i].name);
            EXPECT_EQ(p.type, published[i].type) << p.name;
        }
        ASSERT_NE(p.explanation, nullptr);
        EXPECT_EQ(std::strchr(p.explanation, '\n'), nullptr) << p.name << ": one line";
    }
    f0r_param_info_t untouched{"x", 99, "y"};
    f0r_get_param_info(&untouched, PARAM_COUNT);
    f0r_get_param_info(&untouched, -1);
    EXPECT_STREQ(untouched.name, "x");
    f0r_deinit();
}

TEST(Frei0rParameters, DefaultsAreTheIdentity) {
    const UserSettings s = DefaultSettings();
    EXPECT_EQ(s.preset, NO_PRESET);
    EXPECT_EQ(std::vector<int32_t>(s.kernel, s.kernel + 9), (std::vector<int32_t>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(s.divisor, AUTO_DIVISOR);
    EXPECT_TRUE(s.y && s.chroma && s.vector);
    EXPECT_EQ(s.workers, EVERY_PROCESSOR);
    EXPECT_EQ(s.amount, 1.0);

    Plugin plugin(16, 4);
    EXPECT_EQ(plugin.Text(PARAM_PRESET), "");
    EXPECT_EQ(plugin.Text(PARAM_KERNEL), "0 0 0 0 1 0 0 0 0");
    EXPECT_EQ(plugin.Text(PARAM_DIVISOR), "auto");
    EXPECT_EQ(plugin.Text(PARAM_WORKERS), "");
    for (int i : {PARAM_Y, PARAM_CHROMA, PARAM_VECTOR, PARAM_AMOUNT}) EXPECT_EQ(plugin.Bool(i), 1.0);
    const Picture in = RandomPicture(16, 4, 1);
    EXPECT_EQ(Update(plugin, in), Expected(in, Want{}));
}

// What the parser makes of a text: accepted or not, and the value of the parameter's field.
TEST(Frei0rParameters, StringForms) {
    const struct {
        int index;
        const char* text;
        bool accepted;
        std::vector<int32_t> value;  // preset, divisor, workers: one value; kernel: nine
    } cases[] = {
        {PARAM_PRESET, "4", true, {4}},
        {PARAM_PRESET, " 13 ", true, {13}},
        {PARAM_PRESET, "0", true, {0}},
        {PARAM_PRESET, "", true, {NO_PRESET}},
        {PARAM_PRESET, "  ", true, {NO_PRESET}},
        {PARAM_PRESET, "14", false, {}},
        {PARAM_PRESET, "-1", false, {}},
        {PARAM_PRESET, "+4", false, {}},
        {PARAM_PRESET, "4x", false, {}},
        {PARAM_PRESET, "4 5", false, {}},
        {PARAM_PRESET, "4294967300", false, {}},
        {PARAM_KERNEL, "1 2 3 4 5 6 7 8 9", true, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {PARAM_KERNEL, "-1,-1,-1,-1,9,-1,-1,-1,-1", true, {-1, -1, -1, -1, 9, -1, -1, -1, -1}},
        {PARAM_KERNEL, " 256, -256 ,0\t0  0,0 0 0 1 ", true, {256, -256, 0, 0, 0, 0, 0, 0, 1}},
        {PARAM_KERNEL, "1 2 3 4 5 6 7 8", false, {}},
        {PARAM_KERNEL, "1 2 3 4 5 6 7 8 9 10", false, {}},
        {PARAM_KERNEL, "1 2 3 4 257 6 7 8 9", false, {}},
        {PARAM_KERNEL, "1 2 3 4 -257 6 7 8 9", false, {}},
        {PARAM_KERNEL, "1,,2 3 4 5 6 7 8 9", false, {}},
        {PARAM_KERNEL, "1 2 3 4 5 6 7 8 9,", false, {}},
        {PARAM_KERNEL, ",1 2 3 4 5 6 7 8 9", false, {}},
        {PARAM_KERNEL, "1 2 3 4 5 6 7 8 9x", false, {}},
        {PARAM_KERNEL, "1 2 3 4 5.0 6 7 8 9", false, {}},
        {PARAM_KERNEL, "1-2 3 4 5 6 7 8 9", false, {}},
        {PARAM_KERNEL, "", false, {}},
        {PARAM_DIVISOR, "auto", true, {AUTO_DIVISOR}},
        {PARAM_DIVISOR, " auto ", true, {AUTO_DIVISOR}},
        {PARAM_DIVISOR, "", true, {AUTO_DIVISOR}},
        {PARAM_DIVISOR, "1", true, {1}},
        {PARAM_DIVISOR, "2560", true, {2560}},
        {PARAM_DIVISOR, "0", false, {}},
        {PARAM_DIVISOR, "2561", false, {}},
        {PARAM_DIVISOR, "-4", false, {}},
        {PARAM_DIVISOR, "autox", false, {}},
        {PARAM_DIVISOR, "Auto", false, {}},
        {PARAM_WORKERS, "", true, {EVERY_PROCESSOR}},
        {PARAM_WORKERS, "0", true, {EVERY_PROCESSOR}},
        {PARAM_WORKERS, "1", true, {1}},
        {PARAM_WORKERS, "256", true, {256}},
        {PARAM_WORKERS, "257", false, {}},
        {PARAM_WORKERS, "-1", false, {}},
        {PARAM_WORKERS, "many", false, {}},
        {PARAM_Y, "1", false, {}},  // not a string parameter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(PARAMS[c.index].name) + " \"" + c.text + "\"");
        // Start from values no case gives, so that an untouched field shows.
        UserSettings s = DefaultSettings();
        s.preset = 7, s.divisor = 77, s.workers = 3;
        for (int32_t& k : s.kernel) k = 42;
        const UserSettings before = s;
        ASSERT_EQ(ParseStringParam(c.index, c.text, s), c.accepted);
        std::vector<int32_t> value;
        switch (c.index) {
            case PARAM_PRESET: value = {s.preset}; break;
            case PARAM_KERNEL: value.assign(s.kernel, s.kernel + 9); break;
            case PARAM_DIVISOR: value = {s.divisor}; break;
            case PARAM_WORKERS: value = {s.workers}; break;
        }
        if (c.accepted) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_TRUE(s == before) << "a refused value changed the settings";
        }
    }
}

TEST(Frei0rParameters, BoolsAreOnFromOneHalfAndNanIsOff) {
    Plugin plugin(8, 8);
    const struct {
        double set;
        double read;
    } cases[] = {{1.0, 1.0}, {0.0, 0.0}, {0.5, 1.0}, {0.49999, 0.0}, {7.0, 1.0}, {-3.0, 0.0},
                 {NAN, 0.0}, {INFINITY, 1.0}, {-INFINITY, 0.0}};
    for (const auto& c : cases) {
        plugin.Set(PARAM_CHROMA, c.set);
        EXPECT_EQ(plugin.Bool(PARAM_CHROMA), c.read) << c.set;
    }
}

// A bad value takes the parameter's default (the previous value would be lost on load, so a saved
// project would render other than its monitor showed), reads back as it was set, and is reported
// once, in one line that names the parameter, the accepted form and the default, however often the
// host sets it again. Setting a good value again brings it back.
TEST(Frei0rParameters, BadValuesTakeTheDefaultAndAreReportedOncePerValue) {
    Plugin plugin(12, 12);
    plugin.Set(PARAM_KERNEL, "1,2,1, 2,4,2, 1,2,1");
    plugin.Set(PARAM_DIVISOR, "16");
    plugin.Set(PARAM_PRESET, "4");
    plugin.Set(PARAM_WORKERS, "2");
    const Picture in = RandomPicture(12, 12, 2);
    Want set;
    set.kernel = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    set.divisor = 16;

    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame) {  // as MLT sets every parameter before every frame
        plugin.Set(PARAM_KERNEL, "1 2 1 2 4 2 1 2");
        plugin.Set(PARAM_DIVISOR, "0");
        plugin.Set(PARAM_PRESET, "99");
        EXPECT_EQ(Update(plugin, in), Expected(in, Want{})) << "frame " << frame;
    }
    plugin.Set(PARAM_DIVISOR, "-1");
    plugin.Set(PARAM_DIVISOR, "0");
    auto pool_threads = [] { return int(ThreadStates(POOL_THREAD_NAME).size()); };
    const int before = CountOnceJoined(pool_threads, 1);  // two workers: this plug-in's one thread
    plugin.Set(PARAM_WORKERS, "\x1b]0;title\x07\xff");
    const int every = int(ThreadStates(POOL_THREAD_NAME).size());
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(plugin.Text(PARAM_KERNEL), "1 2 1 2 4 2 1 2") << "the value as the host set it";
    EXPECT_EQ(plugin.Text(PARAM_DIVISOR), "0");
    EXPECT_EQ(plugin.Text(PARAM_PRESET), "99");
    EXPECT_EQ(plugin.Text(PARAM_WORKERS), "\x1b]0;title\x07\xff");
    EXPECT_EQ(every - before, AffinityProcessorCount() - 2) << "from 2 workers to every processor";

    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    ASSERT_EQ(lines.size(), 5u) << log;
    const struct {
        int index;
        const char* shown;
        const char* used;
    } reported[] = {{PARAM_KERNEL, "\"1 2 1 2 4 2 1 2\"", "; the default is used (0 0 0 0 1 0 0 0 0)"},
                    {PARAM_DIVISOR, "\"0\"", "; the default is used (auto)"},
                    {PARAM_PRESET, "\"99\"", "; the default is used"},
                    {PARAM_DIVISOR, "\"-1\"", "; the default is used (auto)"},
                    {PARAM_WORKERS, "\"\\x1b]0;title\\x07\\xff\"", "; the default is used"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string name = std::string("tavrin: ") + PARAMS[reported[i].index].name + ": ";
        EXPECT_EQ(lines[i].rfind(name, 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(reported[i].shown), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(PARAMS[reported[i].index].form), std::string::npos) << lines[i];
        const std::string used = reported[i].used;
        EXPECT_EQ(lines[i].substr(lines[i].size() - std::min(lines[i].size(), used.size())), used) << lines[i];
    }

    // Good values again: the kernel, divisor and workers as they were, no preset.
    plugin.Set(PARAM_KERNEL, "1,2,1, 2,4,2, 1,2,1");
    plugin.Set(PARAM_DIVISOR, "16");
    plugin.Set(PARAM_PRESET, "");
    plugin.Set(PARAM_WORKERS, "2");
    EXPECT_EQ(Update(plugin, in), Expected(in, set));
    EXPECT_EQ(CountOnceJoined(pool_threads, before), before);
}

TEST(Frei0rParameters, LongBadValuesAreCutAndUtf8IsKept) {
    const std::string message = BadValueMessage(PARAM_PRESET, (std::string("\xe3\x81\x94") + std::string(200, '9')).c_str());
    EXPECT_NE(message.find("\"\xe3\x81\x94" + std::string(77, '9') + "...\""), std::string::npos) << message;
    EXPECT_EQ(BadValueMessage(PARAM_PRESET, "\xe3\x81").find("\xe3"), std::string::npos) << "a cut sequence is escaped";
}

// The preset overrides kernel and divisor while it is set; cleared, the user's kernel is back.
TEST(Frei0rParameters, ClearingThePresetBringsTheUsersKernelBack) {
    Plugin plugin(40, 9);
    const Picture in = RandomPicture(40, 9, 3);
    plugin.Set(PARAM_KERNEL, "0 0 0 0 3 0 0 0 0");
    plugin.Set(PARAM_DIVISOR, "2");
    plugin.Set(PARAM_PRESET, "4");
    Want preset;
    preset.preset = 4;
    EXPECT_EQ(Update(plugin, in), Expected(in, preset));
    EXPECT_EQ(Update(plugin, in), Expected(in, preset));
    EXPECT_EQ(plugin.Text(PARAM_KERNEL), "0 0 0 0 3 0 0 0 0") << "the preset is not written into the user's values";
    plugin.Set(PARAM_PRESET, "");
    Want user;
    user.kernel = {0, 0, 0, 0, 3, 0, 0, 0, 0};
    user.divisor = 2;
    EXPECT_EQ(Update(plugin, in), Expected(in, user));
    plugin.Set(PARAM_DIVISOR, "auto");
    user.divisor = 0;
    EXPECT_EQ(Update(plugin, in), Expected(in, user));
}

// ---- Frames ------------------------------------------------------------------------------------

struct FrameCase {
    const char* name;
    uint32_t width, height;
    const char* preset;  // null: left as it is
    const char* kernel;
    const char* divisor;
    const char* workers;
    double y, chroma, vector;
    Want want;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

Want Preset(int32_t p, bool y = true, bool chroma = true, bool vector = true) {
    Want w;
    w.preset = p, w.y = y, w.chroma = chroma, w.vector = vector;
    return w;
}

Want Kernel(std::array<int32_t, 9> k, int32_t divisor, bool vector, bool y = true, bool chroma = true) {
    Want w;
    w.kernel = k, w.divisor = divisor, w.vector = vector, w.y = y, w.chroma = chroma;
    return w;
}

const FrameCase FRAME_CASES[] = {
    {"1x1 is copied", 1, 1, "4", nullptr, nullptr, nullptr, 1, 1, 1, Preset(4)},
    {"2x2 is copied", 2, 2, "4", nullptr, nullptr, nullptr, 1, 1, 1, Preset(4)},
    {"width 2 is copied", 2, 40, "0", nullptr, nullptr, nullptr, 1, 1, 1, Preset(0)},
    {"height 2 is copied", 40, 2, "0", nullptr, nullptr, nullptr, 1, 1, 1, Preset(0)},
    {"3x3, the smallest filtered", 3, 3, "4", nullptr, nullptr, nullptr, 1, 1, 1, Preset(4)},
    {"both groups off: copied", 9, 9, "4", nullptr, nullptr, nullptr, 0, 0, 1, Preset(4, false, false)},
    {"odd width 451, preset 4", 451, 23, "4", nullptr, nullptr, nullptr, 1, 1, 1, Preset(4)},
    {"odd width 5, free kernel, divisor, integer rule", 5, 37, nullptr, "1 2 3 -4 5 -6 7 8 9", "7", nullptr, 1, 1, 0,
     Kernel({1, 2, 3, -4, 5, -6, 7, 8, 9}, 7, false)},
    {"odd width 13, commas, automatic divisor", 13, 11, nullptr, "1,2,1,2,4,2,1,2,1", "auto", nullptr, 1, 1, 1,
     Kernel({1, 2, 1, 2, 4, 2, 1, 2, 1}, 0, true)},
    {"Y alone, vector rule", 33, 17, "2", nullptr, nullptr, nullptr, 1, 0, 1, Preset(2, true, false)},
    {"chroma alone, integer rule", 17, 33, "10", nullptr, nullptr, nullptr, 0, 1, 0, Preset(10, false, true, false)},
    {"largest coefficients wrap, integer rule", 19, 7, nullptr, "256 256 256 256 256 256 256 256 256", "1", nullptr, 1, 1,
     0, Kernel({256, 256, 256, 256, 256, 256, 256, 256, 256}, 1, false)},
    {"largest coefficients saturate, vector rule", 19, 7, nullptr, "-256 256 -256 256 256 256 -256 256 -256", "1",
     nullptr, 1, 1, 1, Kernel({-256, 256, -256, 256, 256, 256, -256, 256, -256}, 1, true)},
    {"more workers than rows", 64, 3, "0", nullptr, nullptr, "16", 1, 1, 1, Preset(0)},
    {"one worker", 31, 29, "1", nullptr, nullptr, "1", 1, 1, 1, Preset(1)},
    {"seven workers, tall", 11, 200, "13", nullptr, nullptr, "7", 1, 1, 0, Preset(13, true, true, false)},
    // The frame goes in pieces of as many rows as a fraction of a core's L2 holds: a few rows at
    // this width, so several pieces for each participant, taken in whatever order they come free,
    // short last pieces, and in place bands of a row.
    {"wide, pieces, one worker", 8192, 23, "4", nullptr, nullptr, "1", 1, 1, 1, Preset(4)},
    {"wide, pieces, three workers, integer rule", 8190, 29, "10", nullptr, nullptr, "3", 1, 1, 0,
     Preset(10, true, true, false)},
    {"wide, a row per band", 8192, 5, "7", nullptr, nullptr, "5", 1, 1, 1, Preset(7)},
    // A frame far larger than a core's L2: where AVX-512 runs, the rows out skip the caches, from
    // one participant or from several, each ending its rows' stores on its own. An odd width, so
    // that each row starts elsewhere in a cache line.
    {"large, one worker, rows out streamed", 1283, 1001, "4", nullptr, nullptr, "1", 1, 1, 1, Preset(4)},
    {"large, three workers, rows out streamed", 1283, 1001, "4", nullptr, nullptr, "3", 1, 1, 1, Preset(4)},
};

class Frei0rFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(Frei0rFrames, MatchTheReferenceOnTheMappedPicture) {
    const FrameCase& c = GetParam();
    Plugin plugin(c.width, c.height);
    ASSERT_NE(plugin.get(), nullptr);
    const char* texts[PARAM_COUNT] = {c.preset, c.kernel, c.divisor, nullptr, nullptr, nullptr, c.workers};
    for (int i = 0; i < PARAM_COUNT; ++i)
        if (texts[i]) plugin.Set(i, texts[i]);
    plugin.Set(PARAM_Y, c.y);
    plugin.Set(PARAM_CHROMA, c.chroma);
    plugin.Set(PARAM_VECTOR, c.vector);
    // Two frames: nothing of the first may carry into the second.
    for (uint32_t seed : {11u, 12u}) {
        const Picture in = RandomPicture(c.width, c.height, seed);
        EXPECT_EQ(Update(plugin, in), Expected(in, c.want)) << "frame " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Frei0rFrames, testing::ValuesIn(FRAME_CASES),
                         [](const testing::TestParamInfo<FrameCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// In place, each band overwrites the rows its neighbours read around their edges.
TEST(Frei0rFrames, InPlaceUpdateIsRight) {
    const struct {
        uint32_t width, height;
        const char* workers;
    } cases[] = {{21, 13, ""}, {8192, 23, "3"}, {8192, 5, "5"}, {64, 3, "16"}, {1283, 1001, "1"}};
    for (const auto& c : cases) {
        Plugin plugin(c.width, c.height);
        plugin.Set(PARAM_PRESET, "7");
        plugin.Set(PARAM_WORKERS, c.workers);
        const Picture in = RandomPicture(c.width, c.height, 5);
        std::vector<uint8_t> frame = in.rgba;
        f0r_update(plugin.get(), 0, reinterpret_cast<const uint32_t*>(frame.data()), reinterpret_cast<uint32_t*>(frame.data()));
        EXPECT_EQ(frame, Expected(in, Preset(7))) << c.width << "x" << c.height << ", workers '" << c.workers << "'";
    }
}

// Pieces are as tall as the participants allow: a new workers setting gives an instance new
// buffers of another height, frame after frame, apart and in place.
TEST(Frei0rFrames, NewWorkerCountsBetweenFramesAreRight) {
    Plugin plugin(8192, 41);
    plugin.Set(PARAM_PRESET, "7");
    const Picture in = RandomPicture(8192, 41, 6);
    const std::vector<uint8_t> expected = Expected(in, Preset(7));
    for (const char* workers : {"1", "6", "2", "", "1", "11"}) {
        plugin.Set(PARAM_WORKERS, workers);
        EXPECT_EQ(Update(plugin, in), expected) << "workers '" << workers << "'";
        std::vector<uint8_t> frame = in.rgba;
        f0r_update(plugin.get(), 0, reinterpret_cast<const uint32_t*>(frame.data()), reinterpret_cast<uint32_t*>(frame.data()));
        EXPECT_EQ(frame, expected) << "in place, workers '" << workers << "'";
    }
}

TEST(Frei0rFrames, RefusesSizesWhoseBuffersCannotExist) {
    const struct {
        unsigned width, height;
    } refused[] = {{0, 10}, {10, 0}, {0x80000000u, 1}, {1, 0xffffffffu}, {0x7fffffff, 0x7fffffff}, {1u << 28, 1u << 28}};
    for (const auto& size : refused) {
        f0r_instance_t instance = f0r_construct(size.width, size.height);
        EXPECT_EQ(instance, nullptr) << size.width << "x" << size.height;
        f0r_destruct(instance);
    }
    // Calls on a refused (null) instance do nothing.
    double on = 1;
    f0r_set_param_value(nullptr, &on, PARAM_Y);
    f0r_get_param_value(nullptr, &on, PARAM_Y);
    f0r_update(nullptr, 0, nullptr, nullptr);
}

// ---- The amount --------------------------------------------------------------------------------

// The amounts that matter: the ends, one step from each, the last amounts below 1 that still
// blend and the first that do not, exact halves of a step, and a product just under a half that
// floor(a * 4096 + 0.5) would take up.
const double AMOUNTS[] = {0.0,
                          1.0,
                          1.0 / 4096,
                          4095.0 / 4096,
                          8191.0 / 8192 - 1e-12,
                          8191.0 / 8192,
                          0.99988,
                          0.99995,
                          1.0 / 8192,
                          3.0 / 8192,
                          4097.0 / 8192,
                          8189.0 / 8192,
                          0.49999999999999994 / 4096,
                          0.3,
                          0.5};

// The core's blend at each width over every tail length, on values from the whole 16-bit range:
// both ends of every difference, and every weight that matters.
TEST(Frei0rAmount, TheBlendIsTheReferencesOnEveryValueAndTail) {
    const struct {
        const char* name;
        void (*blend)(const YcPixel*, YcPixel*, size_t, int32_t);
        WideIsa needs;
    } twins[] = {{"SSE2", BlendAmount, WideIsa::NONE},
#if TAVRIN_WIDE_TWINS
                 {"AVX2", BlendAmountAvx2, WideIsa::AVX2},
                 {"AVX-512", BlendAmountAvx512, WideIsa::AVX512},
#endif
    };
    const int16_t extremes[] = {-32768, 32767, 0, -1, 1, 4096, -2048, 2048};
    std::vector<int32_t> weights = {0, 1, 2, 2047, 2048, 2049, 4095, 4096};
    for (double a : AMOUNTS) weights.push_back(ReferenceAmountWeight(a));
    for (const auto& twin : twins) {
        if (CpuUsableWideIsa() < twin.needs) {
            std::printf("[  SKIPPED ] the %s blend: this processor or system has no %s\n", twin.name, twin.name);
            continue;
        }
        std::mt19937 rng(71);
        for (int32_t weight : weights) {
            for (size_t pixels = 0; pixels <= 21; ++pixels) {
                std::vector<YcPixel> in(pixels + 1), filtered(pixels + 1);
                int16_t* a = &in[0].y;
                int16_t* f = &filtered[0].y;
                for (size_t i = 0; i < 3 * in.size(); ++i) {
                    a[i] = rng() % 3 ? int16_t(rng()) : extremes[rng() % 8];
                    f[i] = rng() % 3 ? int16_t(rng()) : extremes[rng() % 8];
                }
                std::vector<YcPixel> expected = filtered;
                for (size_t i = 0; i < 3 * pixels; ++i) (&expected[0].y)[i] = ReferenceBlend(a[i], f[i], weight);
                twin.blend(in.data(), filtered.data(), pixels, weight);
                EXPECT_EQ(0, memcmp(filtered.data(), expected.data(), expected.size() * sizeof(YcPixel)))
                    << twin.name << ", weight " << weight << ", " << pixels << " pixels (the one after them must stay)";
            }
        }
    }
    // Negative differences round their halves up too, and a weight of 4096 is the filtered value.
    EXPECT_EQ(ReferenceBlend(1, 0, 2048), 1);
    EXPECT_EQ(ReferenceBlend(0, -3, 4096), -3);
    EXPECT_EQ(ReferenceBlend(-32768, 32767, 4095), 32751);
}

TEST(Frei0rAmount, WeightsOfTheAmountsThatMatter) {
    const struct {
        double amount;
        int32_t weight;
    } cases[] = {{0.0, 0},    {-0.0, 0},   {1.0, 4096}, {1.0 / 4096, 1},    {4095.0 / 4096, 4095}, {8191.0 / 8192, 4096},
                 {0.99988, 4096}, {8191.0 / 8192 - 1e-12, 4095}, {1.0 / 8192, 1}, {3.0 / 8192, 2},
                 {0.49999999999999994 / 4096, 0}, {1.5, 4096}, {-1.0, 0}, {NAN, 4096}, {INFINITY, 4096}, {-INFINITY, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ReferenceAmountWeight(c.amount), c.weight) << c.amount;
        EXPECT_EQ(AmountWeight(c.amount), c.weight) << c.amount;
    }
}

// Every amount that matters and random ones, through the adapter, on every group choice and both
// rounding rules, odd widths, apart and in place.
TEST(Frei0rAmount, FramesMatchTheReference) {
    std::mt19937 rng(72);
    std::vector<double> amounts(std::begin(AMOUNTS), std::end(AMOUNTS));
    for (int i = 0; i < 6; ++i) amounts.push_back(std::uniform_real_distribution<double>(0, 1)(rng));
    const struct {
        bool y, chroma;
    } groups[] = {{true, true}, {true, false}, {false, true}};
    const uint32_t widths[] = {3, 5, 17, 37, 451};
    int frame = 0;
    for (double amount : amounts) {
        for (const auto& g : groups) {
            for (bool vector : {true, false}) {
                const uint32_t width = widths[frame % 5], height = 3 + frame % 11;
                const int32_t preset = (frame * 5) % PRESET_COUNT;
                Plugin plugin(width, height);
                plugin.Set(PARAM_PRESET, std::to_string(preset).c_str());
                plugin.Set(PARAM_Y, double(g.y));
                plugin.Set(PARAM_CHROMA, double(g.chroma));
                plugin.Set(PARAM_VECTOR, double(vector));
                plugin.Set(PARAM_AMOUNT, amount);
                Want want = Preset(preset, g.y, g.chroma, vector);
                want.amount = amount;
                const Picture in = RandomPicture(width, height, uint32_t(100 + frame));
                const std::vector<uint8_t> expected = Expected(in, want);
                SCOPED_TRACE(testing::Message() << "amount " << amount << ", preset " << preset << ", y " << g.y
                                                << ", chroma " << g.chroma << ", vector " << vector << ", " << width
                                                << "x" << height);
                EXPECT_EQ(Update(plugin, in), expected);
                std::vector<uint8_t> frame_in_place = in.rgba;
                f0r_update(plugin.get(), 0, reinterpret_cast<const uint32_t*>(frame_in_place.data()),
                           reinterpret_cast<uint32_t*>(frame_in_place.data()));
                EXPECT_EQ(frame_in_place, expected) << "in place";
                if (ReferenceAmountWeight(amount) == 0) {
                    EXPECT_EQ(expected, in.rgba) << "amount 0 is the frame itself";
                }
                ++frame;
            }
        }
    }
}

// Many pieces on several participants, and in place bands of a row, at either width of the
// vector code (TAVRIN_MAX_ISA, read on every frame, caps it).
TEST(Frei0rAmount, PiecesAndBandsAreBlended) {
    const struct {
        uint32_t width, height;
        const char* workers;
        const char* max_isa;  // null: unset
    } cases[] = {{8192, 23, "3", nullptr}, {8190, 29, "1", nullptr}, {8192, 5, "5", nullptr}, {8192, 23, "3", "sse2"},
                 {1001, 7, "2", "sse2"}};
    for (const auto& c : cases) {
        if (c.max_isa)
            setenv("TAVRIN_MAX_ISA", c.max_isa, 1);
        else
            unsetenv("TAVRIN_MAX_ISA");
        Plugin plugin(c.width, c.height);
        plugin.Set(PARAM_PRESET, "4");
        plugin.Set(PARAM_WORKERS, c.workers);
        plugin.Set(PARAM_AMOUNT, 0.375);
        Want want = Preset(4);
        want.amount = 0.375;
        const Picture in = RandomPicture(c.width, c.height, 8);
        const std::vector<uint8_t> expected = Expected(in, want);
        EXPECT_EQ(Update(plugin, in), expected) << c.width << "x" << c.height;
        std::vector<uint8_t> frame = in.rgba;
        f0r_update(plugin.get(), 0, reinterpret_cast<const uint32_t*>(frame.data()), reinterpret_cast<uint32_t*>(frame.data()));
        EXPECT_EQ(frame, expected) << "in place, " << c.width << "x" << c.height;
    }
    unsetenv("TAVRIN_MAX_ISA");
}

// What the hosts hand over: values outside 0..1 are clamped, NaN is the default, each distinct one
// reported once however often it is set; the getter gives back what was set; and no frame depends
// on the values set before its own.
TEST(Frei0rAmount, OutOfRangeValuesAreClampedAndReportedOnce) {
    Plugin plugin(23, 9);
    plugin.Set(PARAM_PRESET, "4");
    const Picture in = RandomPicture(23, 9, 9);
    Want full = Preset(4), half = Preset(4);
    half.amount = 0.5;
    const struct {
        double set;
        const char* line;  // null: nothing reported
    } cases[] = {
        {0.5, nullptr},
        {1.5, "tavrin: amount: 1.5 is not within 0..1; 1 is used"},
        {0.5, nullptr},
        {-1.0, "tavrin: amount: -1 is not within 0..1; 0 is used"},
        {0.5, nullptr},
        {NAN, "tavrin: amount: nan is not a number; the default (1) is used"},
        {1.125, "tavrin: amount: 1.125 is not within 0..1; 1 is used"},
        {1.5, nullptr},  // reported before
        {INFINITY, "tavrin: amount: inf is not within 0..1; 1 is used"},
        {-INFINITY, "tavrin: amount: -inf is not within 0..1; 0 is used"},
        {0.0, nullptr},
        {NAN, nullptr},
    };
    const std::vector<uint8_t> filtered = Expected(in, full), blended = Expected(in, half);
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        for (int again = 0; again < 3; ++again) plugin.Set(PARAM_AMOUNT, c.set);  // as MLT does, every frame
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, c.line ? std::string(c.line) + "\n" : "") << c.set;
        const double read = plugin.Bool(PARAM_AMOUNT);
        EXPECT_TRUE(read == c.set || (std::isnan(read) && std::isnan(c.set))) << c.set << " read back as " << read;
        const int32_t weight = ReferenceAmountWeight(c.set);
        const std::vector<uint8_t>& expected = weight == 4096 ? filtered : weight == 0 ? in.rgba : blended;
        EXPECT_EQ(Update(plugin, in), expected) << c.set;
    }
}

// ---- Threads -----------------------------------------------------------------------------------

TEST(Frei0rThreads, TwoInstancesOnTwoThreads) {
    struct Side {
        const char* preset;
        Picture in;
        std::vector<uint8_t> expected;
        int wrong = 0;
    } sides[2] = {{"4", RandomPicture(64, 48, 21), {}}, {"9", RandomPicture(37, 51, 22), {}}};
    sides[0].expected = Expected(sides[0].in, Preset(4));
    sides[1].expected = Expected(sides[1].in, Preset(9));
    std::vector<std::thread> threads;
    for (Side& side : sides)
        threads.emplace_back([&side] {
            Plugin plugin(side.in.width, side.in.height);
            plugin.Set(PARAM_WORKERS, "3");
            plugin.Set(PARAM_PRESET, side.preset);
            for (int frame = 0; frame < 20; ++frame) side.wrong += Update(plugin, side.in) != side.expected;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(sides[0].wrong, 0);
    EXPECT_EQ(sides[1].wrong, 0);
}

// MLT updates one instance from several threads, each with its own frames.
TEST(Frei0rThreads, OneInstanceUpdatedFromTwoThreads) {
    Plugin plugin(50, 40);
    plugin.Set(PARAM_WORKERS, "4");
    plugin.Set(PARAM_PRESET, "1");
    const Picture pictures[2] = {RandomPicture(50, 40, 31), RandomPicture(50, 40, 32)};
    int wrong[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            const std::vector<uint8_t> expected = Expected(pictures[t], Preset(1));
            for (int frame = 0; frame < 20; ++frame) wrong[t] += Update(plugin, pictures[t]) != expected;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

// Settings changed by one thread while another updates: every frame is wholly one setting or the
// other, never half of each.
TEST(Frei0rThreads, ParametersSetDuringUpdatesNeverSplitAFrame) {
    Plugin plugin(30, 60);
    plugin.Set(PARAM_WORKERS, "5");
    const Picture in = RandomPicture(30, 60, 41);
    const std::vector<uint8_t> sharpened = Expected(in, Preset(4)), identity = Expected(in, Want{});
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; !done.load(); ++i) plugin.Set(PARAM_PRESET, i % 2 ? "4" : "");
    });
    int split = 0;
    for (int frame = 0; frame < 40; ++frame) {
        const std::vector<uint8_t> out = Update(plugin, in);
        split += out != sharpened && out != identity;
    }
    done = true;
    setter.join();
    EXPECT_EQ(split, 0);
}

// ---- The pool ----------------------------------------------------------------------------------

std::vector<char> PoolThreadStates() { return ThreadStates(POOL_THREAD_NAME); }
int PoolThreads() { return int(PoolThreadStates().size()); }

TEST(Frei0rPool, EveryThreadHasEndedWhenTheInstanceIsDestroyed) {
    const int before = CountOnceJoined(PoolThreads, 0);  // the earlier tests' threads are joined
    f0r_instance_t instance = f0r_construct(64, 64);
    ASSERT_NE(instance, nullptr);
    f0r_param_string six = const_cast<char*>("6");
    f0r_set_param_value(instance, &six, PARAM_WORKERS);
    EXPECT_EQ(PoolThreads(), before + 5);
    f0r_param_string two = const_cast<char*>("2");
    f0r_set_param_value(instance, &two, PARAM_WORKERS);
    EXPECT_EQ(CountOnceJoined(PoolThreads, before + 1), before + 1);
    f0r_destruct(instance);
    EXPECT_EQ(CountOnceJoined(PoolThreads, before), before);
}

// "Every processor" is the affinity mask's, not the machine's.
TEST(Frei0rPool, EveryProcessorMeansTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) < 3) GTEST_SKIP() << "needs 3 processors in the affinity mask";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &two), ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const int before = CountOnceJoined(PoolThreads, 0);
    f0r_instance_t instance = f0r_construct(32, 32);
    const int started = PoolThreads() - before;
    f0r_destruct(instance);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(started, 1) << "two processors: the caller and one pool thread";
}

struct BarrierJob {
    WorkerPool* pool;
    std::vector<std::atomic<int>> calls;
    std::vector<std::atomic<uint32_t>> written;
    uint32_t round;
    std::atomic<int> missed{0};
    explicit BarrierJob(WorkerPool* p) : pool(p), calls(size_t(p->participants())), written(size_t(p->participants())) {}
};

void BarrierTask(int32_t index, int32_t count, void* context) {
    BarrierJob& job = *static_cast<BarrierJob*>(context);
    if (count != job.pool->participants()) job.missed++;
    job.calls[size_t(index)]++;
    job.written[size_t(index)].store(job.round, std::memory_order_relaxed);
    job.pool->ArriveAndWait();
    for (const auto& w : job.written) job.missed += w.load(std::memory_order_relaxed) != job.round;
    job.pool->ArriveAndWait();  // a barrier is reusable within a job
}

TEST(Frei0rPool, EveryParticipantRunsOnceAndTheBarrierHoldsThemAll) {
    for (int32_t participants : {1, 2, 5}) {
        WorkerPool pool(participants);
        ASSERT_EQ(pool.participants(), participants);
        BarrierJob job(&pool);
        for (job.round = 1; job.round <= 200; ++job.round) pool.Run(BarrierTask, &job);
        EXPECT_EQ(job.missed.load(), 0) << participants;
        for (const auto& c : job.calls) EXPECT_EQ(c.load(), 200) << participants;
    }
}

// Work shared out among whoever comes: every item is done once, no call of a job outlives it (its
// context is freed on return, so ASan and TSan see any late call's touch), and a thread that came
// too late to one job takes its part in the next, whether that job is shared out too or waits at
// the barrier for every participant.
struct SharedWork {
    std::atomic<int32_t> next{0};
    std::vector<std::atomic<int>> done = std::vector<std::atomic<int>>(64);
    std::atomic<int> wrong_count{0};
};

void SharedWorkTask(int32_t, int32_t count, void* context) {
    SharedWork& work = *static_cast<SharedWork*>(context);
    work.wrong_count += count < 1;
    for (int32_t i; (i = work.next.fetch_add(1)) < int32_t(work.done.size());) work.done[size_t(i)]++;
}

TEST(Frei0rPool, WorkSharedAsTheyComeIsDoneOnceAndNothingOutlivesTheJob) {
    for (int32_t participants : {1, 2, 5}) {
        WorkerPool pool(participants);
        BarrierJob barrier(&pool);
        barrier.round = 0;
        int wrong = 0;
        for (int round = 0; round < 300; ++round) {
            auto work = std::make_unique<SharedWork>();
            pool.RunAsTheyCome(SharedWorkTask, work.get());
            wrong += work->wrong_count.load();
            for (const auto& d : work->done) wrong += d.load() != 1;
            work.reset();
            if (round % 3 == 0) ++barrier.round, pool.Run(BarrierTask, &barrier);
        }
        EXPECT_EQ(wrong, 0) << participants;
        EXPECT_EQ(barrier.missed.load(), 0) << participants;
        for (const auto& c : barrier.calls) EXPECT_EQ(c.load(), int(barrier.round)) << participants;
    }
}

// A host that pauses costs nothing: idle threads end up blocked, not spinning.
TEST(Frei0rPool, IdleThreadsBlock) {
    WorkerPool pool(4);
    BarrierJob job(&pool);
    job.round = 1;
    pool.Run(BarrierTask, &job);
    // Polls until no pool thread runs. The bound is a hang guard, many thousand times the spin,
    // not a measure of speed.
    bool blocked = false;
    for (int poll = 0; poll < 6000 && !blocked; ++poll) {
        const std::vector<char> states = PoolThreadStates();
        blocked = states.size() == 3 && std::count(states.begin(), states.end(), 'R') == 0;
        if (!blocked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(blocked) << "pool threads still running (or missing) after 30 s idle";
}

}  // namespace
