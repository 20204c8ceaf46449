// tavrin-demo PLUGIN PICTURE OUTDIR: loads the plug-in as the editor does (LoadLibrary, the
// exported GetFilterTable, the table's callbacks only), filters the picture with the weighted blur
// and the eight-neighbour sharpen presets, and writes the results as PNG files.
#include <windows.h>

#include <stdio.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "plugin/host_api.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace {

// BT.601, full range: y 0..4096 for black..white, cb and cr -2048..2048.
YcPixel FromRgb(const unsigned char* rgb) {
    const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return YcPixel{static_cast<int16_t>(std::lround(y * 4096)), static_cast<int16_t>(std::lround((b - y) / 1.772 * 4096)),
                   static_cast<int16_t>(std::lround((r - y) / 1.402 * 4096))};
}

unsigned char Clamp8(double v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

void ToRgb(const YcPixel& p, unsigned char* rgb) {
    const double y = p.y / 4096.0, cb = p.cb / 4096.0, cr = p.cr / 4096.0;
    rgb[0] = Clamp8((y + 1.402 * cr) * 255);
    rgb[1] = Clamp8((y - 0.344136 * cb - 0.714136 * cr) * 255);
    rgb[2] = Clamp8((y + 1.772 * cb) * 255);
}

int32_t HOST_CDECL RefreshWindow(FilterTable*) { return 1; }

int32_t HOST_CDECL RunThreaded(ThreadWorker worker, FilterTable* live, ProcInfo* frame) {
    const int32_t count = static_cast<int32_t>(std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < count; ++i) threads.emplace_back(worker, i, count, live, frame);
    for (std::thread& t : threads) t.join();
    return 1;
}

int Fail(const std::string& message) {
    fprintf(stderr, "tavrin-demo: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Fail("usage: tavrin-demo PLUGIN PICTURE OUTDIR");
    HMODULE plugin = LoadLibraryA(argv[1]);
    if (!plugin) return Fail(std::string("cannot load ") + argv[1]);
    auto get_table = reinterpret_cast<GetFilterTableFunction>(GetProcAddress(plugin, "GetFilterTable"));
    if (!get_table) return Fail(std::string(argv[1]) + " exports no GetFilterTable");
    const FilterTable* table = get_table();

    int width = 0, height = 0, channels = 0;
    unsigned char* rgb = stbi_load(argv[2], &width, &height, &channels, 3);
    if (!rgb) return Fail(std::string("cannot read ") + argv[2] + ": " + stbi_failure_reason());
    CreateDirectoryA(argv[3], nullptr);

    const struct {
        int32_t preset;
        const char* file;
    } runs[] = {{1, "blur.png"}, {4, "sharpen.png"}};
    for (const auto& run : runs) {
        std::vector<int32_t> tracks(table->track_defaults, table->track_defaults + table->track_count);
        std::vector<int32_t> checks(table->check_defaults, table->check_defaults + table->check_count);
        HostFunctions host{};
        host.refresh_window = RefreshWindow;
        host.run_threaded = RunThreaded;
        FilterTable live = *table;
        live.track_values = tracks.data();
        live.check_values = checks.data();
        live.host = &host;
        live.window = CreateWindowA("STATIC", "", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);

        tracks[10] = run.preset;  // the preset track, moved as a user would
        live.on_settings_changed(&live, TRACK_CHANGED_STATUS + 10);

        std::vector<YcPixel> a(size_t(width) * height), b(a.size());
        for (size_t i = 0; i < a.size(); ++i) a[i] = FromRgb(rgb + 3 * i);
        ProcInfo frame{};
        frame.current = a.data();
        frame.scratch = b.data();
        frame.width = width;
        frame.height = height;
        frame.stride = width;
        live.on_process(&live, &frame);

        std::vector<unsigned char> out(size_t(width) * height * 3);
        for (size_t i = 0; i < a.size(); ++i) ToRgb(frame.current[i], &out[3 * i]);
        const std::string path = std::string(argv[3]) + "/" + run.file;
        if (!stbi_write_png(path.c_str(), width, height, 3, out.data(), width * 3)) return Fail("cannot write " + path);
        char caption[260] = "";
        GetWindowTextA(static_cast<HWND>(live.window), caption, sizeof caption);
        printf("preset %d: %s\n", run.preset, path.c_str());
        DestroyWindow(static_cast<HWND>(live.window));
    }
    stbi_image_free(rgb);
    return 0;
}
