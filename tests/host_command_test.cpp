// tavrin-host.exe as a user runs it: each test starts the real program (a child process under the
// same Wine) on the sample picture or on small generated Y4M streams, and checks its output files,
// its standard streams and its exit status.
#include <gtest/gtest.h>

#include <windows.h>

#include <stb_image.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/rgb_yc.h"
#include "core/yuv_planes.h"
#include "tools/host/streams.h"
#include "tools/host/y4m.h"
#include "shared/picture.h"
#include "tests/reference.h"

namespace {

std::string Env(const char* name) {
    const char* v = getenv(name);
    if (!v) ADD_FAILURE() << name << " is not set (the test is run by ctest)";
    return v ? v : "";
}

const std::string& HostExe() { static const std::string s = Env("TAVRIN_HOST_EXE"); return s; }
const std::string& OurPlugin() { static const std::string s = Env("TAVRIN_PLUGIN"); return s; }
const std::string& TestPlugin() { static const std::string s = Env("TAVRIN_TEST_PLUGIN"); return s; }
const std::string& NoTableDll() { static const std::string s = Env("TAVRIN_NO_TABLE_DLL"); return s; }
const std::string& Sample() { static const std::string s = Env("TAVRIN_SAMPLE"); return s; }

// A fresh, empty directory per test, so that "no output file" can be checked by listing it.
class HostCommand : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = Env("TAVRIN_TEST_TMP") + "/" + info->name();
        CreateDirectoryA(Env("TAVRIN_TEST_TMP").c_str(), nullptr);
        CreateDirectoryA(dir_.c_str(), nullptr);
        for (const std::string& f : Files()) DeleteFileA(Path(f).c_str());
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA((dir_ + "/*").c_str(), &d);
        if (h == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(d.cFileName);
        } while (FindNextFileA(h, &d));
        FindClose(h);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir_;
};

struct Outcome {
    DWORD status = 0;
    std::string out, err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    for (char c : arg) q += c == '"' ? std::string("\\\"") : std::string(1, c);
    return q + "\"";
}

// Runs tavrin-host.exe with `args`; standard input from `input` (bytes), output and error caught.
Outcome RunHost(const std::vector<std::string>& args, const std::string& scratch_dir, const std::string& input = "") {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::string in_path = scratch_dir + "/../" + "stdin.bin", out_path = scratch_dir + "/../stdout.bin",
                      err_path = scratch_dir + "/../stderr.txt";
    WriteFile(in_path, input);
    HANDLE in = CreateFileA(in_path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    std::string line = Quote(HostExe());
    for (const std::string& a : args) line += " " + Quote(a);
    PROCESS_INFORMATION pi{};
    Outcome r;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << line << ": error " << GetLastError();
        r.status = 99;
    } else {
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &r.status);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    r.out = ReadFile(out_path);
    r.err = ReadFile(err_path);
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
    const std::vector<std::string> lines = Lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

Rgb LoadRgb(const std::string& path) {
    const std::string bytes = ReadFile(path);
    Rgb p;
    int channels = 0;
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &p.width,
                                          &p.height, &channels, 3);
    if (!data) {
        ADD_FAILURE() << "cannot read " << path;
        return p;
    }
    p.pixels.assign(data, data + size_t(p.width) * p.height * 3);
    stbi_image_free(data);
    return p;
}

// A Y4M stream of `frames` random frames; every sample value of the range occurs.
std::string MakeY4m(const std::string& header, int frames, uint32_t seed) {
    const Y4mFormat f = ParseY4mHeader(header, "generated");
    std::mt19937 rng(seed);
    std::string s = header + "\n";
    for (int n = 0; n < frames; ++n) {
        s += n == 1 ? "FRAME Ixyz\n" : "FRAME\n";
        for (size_t i = 0; i < f.frame_bytes(); ++i) s += char(i < 256 ? i : rng());
    }
    return s;
}

const char EXPECTED_INFO[] =
    "name: Tavrin\n"
    "information: Tavrin ver0.2.0\n"
    "11 tracks\n"
    "  track 0 \"00\": default 0, range -256..256\n"
    "  track 1 \"01\": default 0, range -256..256\n"
    "  track 2 \"02\": default 0, range -256..256\n"
    "  track 3 \"10\": default 0, range -256..256\n"
    "  track 4 \"11\": default 1, range -256..256\n"
    "  track 5 \"12\": default 0, range -256..256\n"
    "  track 6 \"20\": default 0, range -256..256\n"
    "  track 7 \"21\": default 0, range -256..256\n"
    "  track 8 \"22\": default 0, range -256..256\n"
    "  track 9 \"除数\": default 1, range 1..2560\n"
    "  track 10 \"プリセット\": default 0, range 0..13\n"
    "5 checks\n"
    "  check 0 \"除数を自動計算\": default on\n"
    "  check 1 \"指定番号のプリセットを使う\": default off\n"
    "  check 2 \"Y(輝度)に適用\": default on\n"
    "  check 3 \"Cb,Cr(色差)に適用\": default on\n"
    "  check 4 \"[SSE2で計算(速い)]\": default on\n"
    "callbacks: on_process yes, on_settings_changed yes\n";

const char EXPECTED_TEST_PLUGIN_INFO[] =
    "name: 明るさテスト\n"
    "information: \n"
    "2 tracks\n"
    "  track 0 \"明るさ\": default 256, range -4096..4096\n"
    "  track 1 \"gain\": default 1, range 0..4\n"
    "1 checks\n"
    "  check 0 \"反転\": default on\n"
    "callbacks: on_process yes, on_settings_changed no\n";

}  // namespace

TEST_F(HostCommand, InfoListsEveryControlWithItsUtf8Label) {
    const struct {
        const std::string& plugin;
        const char* expected;
    } cases[] = {{OurPlugin(), EXPECTED_INFO}, {TestPlugin(), EXPECTED_TEST_PLUGIN_INFO}};
    for (const auto& c : cases) {
        const Outcome r = RunHost({"info", c.plugin}, dir_);
        EXPECT_EQ(r.status, 0u) << r.err;
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(HostCommand, IdentityKernelGivesThePictureBackExactly) {
    const Outcome r = RunHost({"apply", OurPlugin(), Sample(), Path("same.png")}, dir_);
    ASSERT_EQ(r.status, 0u) << r.err;
    EXPECT_TRUE(HasLine(r.out, "caption: Tavrin")) << r.out;
    const Rgb in = LoadRgb(Sample()), out = LoadRgb(Path("same.png"));
    ASSERT_EQ(out.width, in.width);
    ASSERT_EQ(out.height, in.height);
    size_t differing = 0;
    for (size_t i = 0; i < in.pixels.size(); ++i) differing += in.pixels[i] != out.pixels[i];
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(Files(), std::vector<std::string>{"same.png"});
}

TEST_F(HostCommand, PresetsMatchTheReferenceModelOnTheConvertedFrameOnBothPaths) {
    const Rgb in = LoadRgb(Sample());
    std::vector<YcPixel> frame(size_t(in.width) * in.height);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = RgbToYc(&in.pixels[3 * i]);
    // Each path with its own rounding rule (the processor running the tests has SSE2). With the
    // divisor 1 of preset 4 the two rules agree on this picture; the box blur's 9 tells them apart.
    const struct {
        const char* preset;
        int32_t kernel[10];
        const char* caption;
        const char* option;
        Rule rule;
    } cases[] = {
        {"4", {-1, -1, -1, -1, 9, -1, -1, -1, -1, 1}, "caption: Tavrin #preset シャープ3", "--no-sse2", Rule::Integer},
        {"4", {-1, -1, -1, -1, 9, -1, -1, -1, -1, 1}, "caption: Tavrin #preset シャープ3", "--sse2", Rule::Vector},
        {"0", {1, 1, 1, 1, 1, 1, 1, 1, 1, 9}, "caption: Tavrin #preset ぼかし1", "--no-sse2", Rule::Integer},
        {"0", {1, 1, 1, 1, 1, 1, 1, 1, 1, 9}, "caption: Tavrin #preset ぼかし1", "--sse2", Rule::Vector},
    };
    std::vector<std::vector<uint8_t>> blurs;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("--preset ") + c.preset + " " + c.option);
        const Outcome r = RunHost({"apply", OurPlugin(), Sample(), Path("out.png"), "--preset", c.preset, c.option, "--threads", "5"}, dir_);
        ASSERT_EQ(r.status, 0u) << r.err;
        EXPECT_TRUE(HasLine(r.out, c.caption)) << r.out;

        std::vector<YcPixel> expected(frame.size());
        ReferenceFilter(frame.data(), in.width, in.height, in.width, c.kernel, true, true, c.rule, expected.data());
        std::vector<uint8_t> rgb(in.pixels.size());
        for (size_t i = 0; i < frame.size(); ++i) YcToRgb(expected[i], &rgb[3 * i]);
        const Rgb out = LoadRgb(Path("out.png"));
        ASSERT_EQ(out.pixels.size(), rgb.size());
        EXPECT_TRUE(out.pixels == rgb);
        EXPECT_NE(rgb, in.pixels);
        if (std::string(c.preset) == "0") blurs.push_back(out.pixels);
    }
    ASSERT_EQ(blurs.size(), 2u);
    EXPECT_NE(blurs[0], blurs[1]);
}

TEST_F(HostCommand, Y4mThroughThePipeComesBackUnchangedWithTheIdentityKernel) {
    const struct {
        const char* header;
        int tolerance;  // per sample
    } cases[] = {
        {"YUV4MPEG2 W7 H5 F25:1 Ip A1:1 C444 XYSCSS=444", 0},
        {"YUV4MPEG2 W7 H5 F30000:1001 C444 XCOLORRANGE=FULL", 0},
        {"YUV4MPEG2 W9 H7 C420jpeg", 0},  // odd sizes: edge blocks of 2 and 1 pixels
        // 16 bits through a 12-bit frame: half a step of 219*256/4096 (or 224*256/4096) samples.
        {"YUV4MPEG2 W6 H4 C444p16 XYSCSS=444P16", 7},
        {"YUV4MPEG2 W6 H4 C420p16", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        std::string in = MakeY4m(c.header, 3, 11);
        const Y4mFormat f = ParseY4mHeader(c.header, "generated");
        const Outcome r = RunHost({"apply", OurPlugin(), "-", "-"}, dir_, in);
        ASSERT_EQ(r.status, 0u) << r.err;
        EXPECT_NE(r.err.find("wrote standard output (3 frames of"), std::string::npos) << r.err;
        ASSERT_EQ(r.out.size(), in.size());
        if (c.tolerance == 0) {
            EXPECT_TRUE(r.out == in);
            continue;
        }
        EXPECT_EQ(r.out.substr(0, in.find("FRAME")), in.substr(0, in.find("FRAME")));
        int worst = 0;
        size_t frame_start = in.find("FRAME");
        for (int n = 0; n < 3; ++n) {
            const size_t data = in.find('\n', frame_start) + 1;
            EXPECT_EQ(r.out.substr(frame_start, data - frame_start), in.substr(frame_start, data - frame_start));
            for (size_t i = 0; i < f.frame_bytes(); i += 2) {
                const int a = uint8_t(in[data + i]) | uint8_t(in[data + i + 1]) << 8;
                const int b = uint8_t(r.out[data + i]) | uint8_t(r.out[data + i + 1]) << 8;
                worst = std::max(worst, std::abs(a - b));
            }
            frame_start = data + f.frame_bytes();
        }
        EXPECT_LE(worst, c.tolerance);
        EXPECT_GT(worst, 0);  // the frame is 12-bit: the low bits cannot all survive
    }
}

TEST_F(HostCommand, Y4mFramesAreFilteredAsTheReferenceModelSays) {
    // Y alone, so that a mix-up of the luma and chroma planes or mappings shows.
    const std::string header = "YUV4MPEG2 W11 H6 F25:1 C444";
    const std::string in = MakeY4m(header, 2, 3);
    const Outcome r = RunHost({"apply", OurPlugin(), "-", "-", "--kernel", "1,2,1,2,4,2,1,2,1", "--no-cbcr", "--no-sse2"}, dir_, in);
    ASSERT_EQ(r.status, 0u) << r.err;
    EXPECT_TRUE(HasLine(r.err, "tracks: 1 2 1 2 4 2 1 2 1 16 0")) << r.err;

    const Y4mFormat f = ParseY4mHeader(header, "generated");
    const int32_t blur[10] = {1, 2, 1, 2, 4, 2, 1, 2, 1, 16};
    const size_t plane = size_t(f.width) * f.height;
    std::string expected = header + "\n";
    size_t at = header.size() + 1;
    for (int n = 0; n < 2; ++n) {
        const size_t data = in.find('\n', at) + 1;
        expected += in.substr(at, data - at);
        std::vector<YcPixel> frame(plane), filtered(plane);
        for (size_t i = 0; i < plane; ++i) {
            frame[i].y = SampleToValue(uint8_t(in[data + i]), f.mapping.luma);
            frame[i].cb = SampleToValue(uint8_t(in[data + plane + i]), f.mapping.chroma);
            frame[i].cr = SampleToValue(uint8_t(in[data + 2 * plane + i]), f.mapping.chroma);
        }
        ReferenceFilter(frame.data(), f.width, f.height, f.width, blur, true, false, Rule::Integer, filtered.data());
        std::string planes(3 * plane, '\0');
        for (size_t i = 0; i < plane; ++i) {
            planes[i] = char(ValueToSample(filtered[i].y, 1, f.mapping.luma, 255));
            planes[plane + i] = char(ValueToSample(filtered[i].cb, 1, f.mapping.chroma, 255));
            planes[2 * plane + i] = char(ValueToSample(filtered[i].cr, 1, f.mapping.chroma, 255));
        }
        EXPECT_EQ(planes.substr(plane), in.substr(data + plane, 2 * plane));  // chroma untouched
        expected += planes;
        at = data + 3 * plane;
    }
    EXPECT_TRUE(r.out == expected);
}

TEST_F(HostCommand, OptionsAreSetInTheirFixedOrderWithTheirStatuses) {
    // Whatever the command line's order: the kernel first (the automatic divisor, still on, follows
    // it to 9), then the automatic divisor off; a divisor written by hand switches it off.
    const struct {
        std::vector<std::string> options;
        const char* tracks;
        const char* checks;
        const char* caption;
    } cases[] = {
        {{"--no-auto-divisor", "--kernel", "1,1,1,1,1,1,1,1,1"}, "1 1 1 1 1 1 1 1 1 9 0", "0 0 1 1 1", "Tavrin"},
        {{"--divisor", "3", "--kernel", "1,1,1,1,1,1,1,1,1"}, "1 1 1 1 1 1 1 1 1 3 0", "0 0 1 1 1", "Tavrin"},
        {{"--kernel", "0,-1,0,-1,5,-1,0,-1,0"}, "0 -1 0 -1 5 -1 0 -1 0 1 0", "1 0 1 1 1", "Tavrin"},
        {{"--no-sse2", "--no-y", "--preset", "9"}, "0 1 0 1 0 1 0 1 0 4 9", "1 1 0 1 0", "Tavrin #preset エッジぼかし(かな?)"},
        {{"--preset", "0"}, "1 1 1 1 1 1 1 1 1 9 0", "1 1 1 1 1", "Tavrin #preset ぼかし1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"apply", OurPlugin(), Sample(), Path("out.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = RunHost(args, dir_);
        ASSERT_EQ(r.status, 0u) << r.err;
        EXPECT_TRUE(HasLine(r.out, std::string("tracks: ") + c.tracks)) << r.out;
        EXPECT_TRUE(HasLine(r.out, std::string("checks: ") + c.checks)) << r.out;
        EXPECT_TRUE(HasLine(r.out, std::string("caption: ") + c.caption)) << r.out;
    }
}

TEST_F(HostCommand, EachErrorGivesOneLineStatusOneAndNoOutputFile) {
    const std::string y4m = MakeY4m("YUV4MPEG2 W4 H4 C444", 2, 1);
    WriteFile(Path("text.txt"), "hello\n");
    WriteFile(Path("short.y4m"), y4m.substr(0, y4m.size() - 5));
    WriteFile(Path("no-w.y4m"), "YUV4MPEG2 H4 C444\nFRAME\n");
    WriteFile(Path("bad-frame.y4m"), "YUV4MPEG2 W1 H1 C444\nFRAMES\nabc");
    WriteFile(Path("no-newline.y4m"), "YUV4MPEG2 W1 H1 C444");
    WriteFile(Path("c411.y4m"), "YUV4MPEG2 W4 H2 C411\n");
    WriteFile(Path("README.md"), "# Tavrin\n\nA 3x3 convolution filter.\n");
    const std::vector<std::string> inputs = Files();
    const std::string out = Path("out.png"), video = Path("out.y4m");
    // Only a stream that fails after its first whole frame was filtered has shown its controls (on
    // standard output, beside an output file); every other failure prints its error and nothing else.
    const struct {
        std::vector<std::string> args;
        std::string message;
        bool after_first_frame = false;
    } cases[] = {
        {{"apply", Path("missing.auf"), Sample(), out}, Path("missing.auf") + ": no such file"},
        {{"apply", Sample(), Sample(), out}, Sample() + ": not a plug-in (not a 32-bit Windows DLL"},
        {{"apply", NoTableDll(), Sample(), out}, NoTableDll() + ": not a plug-in (exports no GetFilterTable)"},
        {{"info", Path("text.txt")}, Path("text.txt") + ": not a plug-in (not a 32-bit Windows DLL"},
        {{"apply", OurPlugin(), Path("missing.png"), out}, Path("missing.png") + ": no such file"},
        {{"apply", OurPlugin(), Path("text.txt"), out}, Path("text.txt") + ": not a PNG, JPEG or BMP picture, nor a Y4M stream"},
        {{"apply", OurPlugin(), Path("short.y4m"), video}, Path("short.y4m") + ": frame 2 is cut short", true},
        {{"apply", OurPlugin(), Path("README.md"), out}, Path("README.md") + ": not a PNG, JPEG or BMP picture, nor a Y4M stream"},
        {{"apply", OurPlugin(), Path("no-w.y4m"), video}, Path("no-w.y4m") + ": broken Y4M header: no W or no H"},
        {{"apply", OurPlugin(), Path("bad-frame.y4m"), video}, Path("bad-frame.y4m") + ": frame 1 does not start with FRAME"},
        {{"apply", OurPlugin(), Path("no-newline.y4m"), video}, Path("no-newline.y4m") + ": the Y4M header ends without a line break"},
        {{"apply", OurPlugin(), Path("c411.y4m"), video}, "C411 is not supported"},
        {{"apply", OurPlugin(), Sample(), Path("out.jpg")}, "pictures are written as PNG"},
        {{"apply", OurPlugin(), Sample(), Path("no-such-dir/out.png")}, "cannot write " + Path("no-such-dir/out.png")},
        {{"apply", OurPlugin(), Sample(), out, "--preset", "14"}, "--preset: 14 is outside the range 0..13 of track \"プリセット\""},
        {{"apply", OurPlugin(), Sample(), out, "--divisor", "0"}, "--divisor: 0 is outside the range 1..2560 of track \"除数\""},
        {{"apply", OurPlugin(), Sample(), out, "--kernel", "0,0,0,0,257,0,0,0,0"}, "--kernel: 257 is outside the range -256..256 of track \"11\""},
        {{"apply", OurPlugin(), Sample(), out, "--preset", "4", "--kernel", "1,1,1,1,1,1,1,1,1"}, "cannot be combined"},
        {{"apply", OurPlugin(), Sample(), out, "--preset", "4", "--no-auto-divisor"}, "cannot be combined"},
        {{"apply", OurPlugin(), Sample(), out, "--sharpen"}, "unknown option --sharpen"},
        {{"apply", TestPlugin(), Sample(), out, "--divisor", "3"}, "--divisor: this plug-in has no track 9"},
        {{"apply", TestPlugin(), Sample(), out, "--sse2"}, "--sse2/--no-sse2: this plug-in has no check 4"},
        {{"apply", OurPlugin(), Sample()}, "usage: tavrin-host apply PLUGIN IN OUT"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Outcome r = RunHost(c.args, dir_);
        EXPECT_EQ(r.status, 1u);
        EXPECT_EQ(r.err.rfind("tavrin-host: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        if (c.after_first_frame) {
            EXPECT_EQ(r.out.rfind("caption: ", 0), 0u) << r.out;
        } else {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(Files(), inputs);  // neither the output nor a temporary file is left
    }
}

TEST_F(HostCommand, AStreamThatBreaksOffKeepsItsWholeFramesOnStandardOutput) {
    const std::string header = "YUV4MPEG2 W5 H3 C444";
    const std::string whole = MakeY4m(header, 3, 8);
    const size_t frame = 6 + 3 * 5 * 3;
    const std::string cut = whole.substr(0, whole.size() - frame / 2);  // the third frame is cut
    const Outcome r = RunHost({"apply", OurPlugin(), "-", "-"}, dir_, cut);
    EXPECT_EQ(r.status, 1u);
    EXPECT_NE(r.err.find("tavrin-host: standard input: frame 3 is cut short"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out == whole.substr(0, whole.size() - frame)) << r.out.size();
}

TEST_F(HostCommand, TheSecondPluginRunsOnThePoolAndMeetsTheServiceStubs) {
    const std::string header = "YUV4MPEG2 W8 H9 C444 XCOLORRANGE=FULL";
    std::string in = header + "\n";
    for (int n = 0; n < 3; ++n) in += "FRAME\n" + std::string(72, char(100)) + std::string(72, char(28)) + std::string(72, char(228));
    const Outcome r = RunHost({"apply", TestPlugin(), "-", "-", "--threads", "4"}, dir_, in);
    ASSERT_EQ(r.status, 0u) << r.err;
    // No settings callback: the caption stays the window's title, the plug-in's name.
    EXPECT_TRUE(HasLine(r.err, "caption: 明るさテスト")) << r.err;
    EXPECT_TRUE(HasLine(r.err, "tracks: 256 1")) << r.err;
    EXPECT_EQ(Count(r.err, "tavrin-host: unsupported host service 0\n"), 1u) << r.err;
    EXPECT_EQ(Count(r.err, "tavrin-host: unsupported host service 50\n"), 1u) << r.err;
    EXPECT_EQ(Count(r.err, "unsupported host service"), 2u) << r.err;
    // Full range: y += 256 is 16 samples; cb and cr negated about 128.
    std::string expected = header + "\n";
    for (int n = 0; n < 3; ++n) expected += "FRAME\n" + std::string(72, char(116)) + std::string(72, char(228)) + std::string(72, char(28));
    EXPECT_TRUE(r.out == expected);
}

TEST_F(HostCommand, GalleryShowsTheOriginalAndEveryPresetOnItsOwnTile) {
    const Outcome r = RunHost({"gallery", OurPlugin(), Sample(), Path("sheet.png")}, dir_);
    ASSERT_EQ(r.status, 0u) << r.err;
    EXPECT_TRUE(r.err.empty() || r.err.find("labelling by number and transliterated name") != std::string::npos) << r.err;
    EXPECT_NE(r.out.find("(15 tiles, "), std::string::npos) << r.out;
    const Rgb sheet = LoadRgb(Path("sheet.png"));
    // 451x300 is reduced to 320x213; five columns of tiles with 8-pixel gaps, three rows.
    const int tile_w = 320, tile_h = 213, gap = 8;
    ASSERT_EQ(sheet.width, gap + 5 * (tile_w + gap));
    const int cell_h = (sheet.height - gap) / 3 - gap;
    ASSERT_EQ(sheet.height, gap + 3 * (cell_h + gap));
    std::vector<std::vector<uint8_t>> tiles;
    for (int t = 0; t < 15; ++t) {
        const int x0 = gap + (t % 5) * (tile_w + gap), y0 = gap + (t / 5) * (cell_h + gap);
        std::vector<uint8_t> tile;
        for (int y = y0; y < y0 + tile_h; ++y)
            tile.insert(tile.end(), &sheet.pixels[3 * (size_t(y) * sheet.width + x0)], &sheet.pixels[3 * (size_t(y) * sheet.width + x0 + tile_w)]);
        tiles.push_back(tile);
        int label_pixels = 0;  // light text on the dark band under the tile
        for (int y = y0 + tile_h; y < y0 + cell_h; ++y)
            for (int x = x0; x < x0 + tile_w; ++x) label_pixels += sheet.pixels[3 * (size_t(y) * sheet.width + x)] > 128;
        EXPECT_GT(label_pixels, 20) << "tile " << t;
    }
    for (int a = 0; a < 15; ++a)
        for (int b = a + 1; b < 15; ++b) EXPECT_NE(tiles[size_t(a)], tiles[size_t(b)]) << "tiles " << a << " and " << b;

    const Outcome refused = RunHost({"gallery", TestPlugin(), Sample(), Path("other.png")}, dir_);
    EXPECT_EQ(refused.status, 1u);
    EXPECT_NE(refused.err.find("has no preset track"), std::string::npos) << refused.err;
    EXPECT_EQ(Files(), std::vector<std::string>{"sheet.png"});
}

TEST_F(HostCommand, BadInputIsRefusedWithOneLineAndNoPartialOutput) {
    const std::string y4m = MakeY4m("YUV4MPEG2 W4 H4 C444", 2, 5);
    const std::string frame_one = y4m.substr(0, y4m.find("FRAME", y4m.find("FRAME") + 1));
    std::string png_header = "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\x0dIHDR", 8);
    png_header += std::string("\0\0\x27\x10\0\0\x27\x10\x08\x02\0\0\0", 13) + std::string(4, '\0');  // 10000x10000
    const std::string picture = ReadFile(Sample());
    // A BMP of five columns and no rows, which the decoder takes.
    std::string bmp = "BM" + std::string("\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x05\0\0\0\0\0\0\0\x01\0\x18\0", 28);
    bmp += std::string(24, '\0');
    // A Huffman table declaring 16 x 255 codes, more than the decoder has room for.
    const std::string huffman = std::string("\xff\xd8\xff\xc4\x10\x13\x00", 7) + std::string(16, '\xff') + std::string(4080, '\0');
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
        std::string piped_out = "";  // on standard output: the whole frames before the fault, unchanged
    } inputs[] = {
        {"empty.png", "", "not a PNG, JPEG or BMP picture, nor a Y4M stream"},
        {"huge.png", png_header, "a picture of 10000x10000 is too large"},
        {"half.png", picture.substr(0, picture.size() / 2), "cannot read the picture"},
        {"no-rows.bmp", bmp, "a picture of 5x0 has no pixels"},
        {"huffman.jpg", huffman, "broken JPEG picture (a Huffman table of more than 256 codes)"},
        {"zero-frames.y4m", "YUV4MPEG2 W4 H4 C444\n", "the Y4M stream has no frames"},
        {"first-cut.y4m", y4m.substr(0, frame_one.size() - 1), "frame 1 is cut short"},
        {"header-only-frame.y4m", "YUV4MPEG2 W4 H4 C444\nFRAME", "a frame header ends without a line break"},
        {"long-frame-line.y4m", "YUV4MPEG2 W4 H4 C444\nFRAME " + std::string(5000, 'x') + "\n", "a frame header is longer than 4096 bytes"},
        {"long-header.y4m", "YUV4MPEG2 W4 H4 C444 X" + std::string(5000, 'x') + "\n", "the Y4M header is longer than 4096 bytes"},
        {"junk-after-frame.y4m", frame_one + "junk\n", "frame 2 does not start with FRAME", frame_one},
        {"w0.y4m", "YUV4MPEG2 W0 H4\nFRAME\n", "broken Y4M header: bad size W0"},
        {"w-huge.y4m", "YUV4MPEG2 W65536 H4\nFRAME\n", "broken Y4M header: bad size W65536"},
        {"w-overflow.y4m", "YUV4MPEG2 W99999999999999999999 H4\n", "broken Y4M header: bad size W99999999999999999999"},
        {"w-sign.y4m", "YUV4MPEG2 W+4 H-4\n", "broken Y4M header: bad size W+4"},
        {"w-junk.y4m", "YUV4MPEG2 W4x H4\n", "broken Y4M header: bad size W4x"},
        {"too-large.y4m", "YUV4MPEG2 W65535 H65535 C444\nFRAME\n", "Y4M frames of 65535x65535 are too large"},
        {"empty-plugin.auf", "", "not a plug-in (not a 32-bit Windows DLL"},
    };
    CreateDirectoryA(Path("a-directory").c_str(), nullptr);
    CreateDirectoryA(Path("folder.png").c_str(), nullptr);
    for (const auto& i : inputs) WriteFile(Path(i.name), i.bytes);
    const std::vector<std::string> files = Files();
    const std::string in = Path("zero-frames.y4m"), plugin = OurPlugin();
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string stdin_bytes = "";
        std::string out = "";
        bool after_first_frame = false;
    };
    std::vector<Case> cases = {
        {{"apply", Path("a-directory"), Sample(), Path("out.png")}, Path("a-directory") + ": is a directory"},
        {{"apply", plugin, Path("a-directory"), Path("out.png")}, Path("a-directory") + ": is a directory"},
        {{"apply", plugin, Sample(), Path("folder.png")}, Path("folder.png") + ": is a directory"},
        {{"info", Path("a-directory")}, Path("a-directory") + ": is a directory"},
        {{"apply", Path("empty-plugin.auf"), Sample(), Path("out.png")}, "not a plug-in (not a 32-bit Windows DLL"},
        {{"apply", HostExe(), Sample(), Path("out.png")}, HostExe() + ": not a plug-in ("},
        {{"apply", plugin, "-", "-"}, "standard input: not a PNG, JPEG or BMP picture, nor a Y4M stream", ""},
        {{"gallery", plugin, in, Path("sheet.png")}, in + ": a Y4M stream: only pictures (PNG, JPEG or BMP) are taken here; tavrin-host apply filters Y4M"},
        {{"apply", plugin, in, Path("out.y4m"), "--threads", "0"}, "--threads: 0 is outside 1..256"},
        {{"apply", plugin, in, Path("out.y4m"), "--threads=257"}, "--threads: 257 is outside 1..256"},
        {{"apply", plugin, in, Path("out.y4m"), "--kernel", "1,2,3"}, "nine coefficients a,b,c,d,e,f,g,h,i (got 3)"},
        {{"apply", plugin, in, Path("out.y4m"), "--kernel", "1,,1,1,1,1,1,1,1"}, "--kernel: '' is not a whole number"},
        {{"apply", plugin, in, Path("out.y4m"), "--divisor", "2147483648"}, "--divisor: '2147483648' is not a whole number"},
        {{"apply", plugin, in, Path("out.y4m"), "--divisor", " 3"}, "--divisor: ' 3' is not a whole number"},
        {{"apply", plugin, in, Path("out.y4m"), "--divisor", "0x10"}, "--divisor: '0x10' is not a whole number"},
        {{"apply", plugin, in, Path("out.y4m"), "--y=1"}, "--y takes no value"},
        {{"apply", plugin, in, Path("out.y4m"), "--preset"}, "--preset needs a value"},
        {{"apply", plugin, in, Path("out.y4m"), "--preset", "1", "--preset=2"}, "--preset is given twice"},
        {{"apply", plugin, in, Path("out.y4m"), "--y", "--no-y"}, "--y/--no-y is given twice"},
    };
    // Each input as a file, and each Y4M input once more through the pipe, where a header or a frame
    // written early would show.
    for (const auto& i : inputs) {
        if (std::string(i.name) == "empty-plugin.auf") continue;
        const bool picture_input = !HasExtension(i.name, ".y4m");
        const bool after_first_frame = !i.piped_out.empty();
        cases.push_back({{"apply", plugin, Path(i.name), Path(picture_input ? "out.png" : "out.y4m")}, Path(i.name) + ": " + i.message,
                         "", "", after_first_frame});
        if (!picture_input)
            cases.push_back({{"apply", plugin, "-", "-"}, "standard input: " + i.message, i.bytes, i.piped_out, after_first_frame});
    }
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Outcome r = RunHost(c.args, dir_, c.stdin_bytes);
        EXPECT_EQ(r.status, 1u);
        // One error line, the last. Only a stream that broke off after a whole frame has shown its
        // controls before it: on standard error with the frames on standard output, else on standard output.
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_FALSE(lines.empty());
        const bool piped = c.args.back() == "-";
        EXPECT_EQ(lines.size(), c.after_first_frame && piped ? 4u : 1u) << r.err;
        if (!piped) {
            EXPECT_EQ(r.out.empty(), !c.after_first_frame) << r.out;
        }
        EXPECT_EQ(Count(r.err, "tavrin-host: "), 1u) << r.err;
        EXPECT_EQ(lines.back().rfind("tavrin-host: ", 0), 0u) << r.err;
        EXPECT_NE(lines.back().find(c.message), std::string::npos) << r.err;
        if (c.args.back() == "-") {
            EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes";
        }
        EXPECT_EQ(Files(), files);
    }
}
