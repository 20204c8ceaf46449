// The shipped tavrin.so as the real hosts load it: by path with dlopen, in FFmpeg's order (init,
// one instance, deinit, unload) and in MLT's (init twice, instances made and destroyed on other
// threads, no deinit). The release build's frames match the reference on the mapped picture, and
// no thread of the library outlives its instance or the unload.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

extern "C" {
#include <frei0r.h>
}

#include "pool/worker_pool.h"  // the pool threads' name only: nothing of the library is linked
#include "tests/frei0r_pictures.h"

namespace {

const char* g_library = nullptr;

// Threads of this process named as the plug-in names its pool threads.
int PluginThreads() { return int(ThreadStates(POOL_THREAD_NAME).size()); }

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
        handle = dlopen(g_library, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        auto find = [&](auto& f, const char* name) { f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(handle, name)); return f != nullptr; };
        return find(init, "f0r_init") && find(deinit, "f0r_deinit") && find(plugin_info, "f0r_get_plugin_info") &&
               find(param_info, "f0r_get_param_info") && find(construct, "f0r_construct") &&
               find(destruct, "f0r_destruct") && find(set, "f0r_set_param_value") &&
               find(get, "f0r_get_param_value") && find(update, "f0r_update");
    }
    // True when the library really left the process.
    bool Close() {
        dlclose(handle);
        return dlopen(g_library, RTLD_NOW | RTLD_NOLOAD) == nullptr;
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

TEST(Frei0rLibrary, FfmpegOrder) {
    Library lib;
    ASSERT_TRUE(lib.Open()) << dlerror();
    ASSERT_EQ(lib.init(), 1);
    f0r_plugin_info_t info{};
    lib.plugin_info(&info);
    EXPECT_STREQ(info.name, "Tavrin");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.major_version, 0);
    EXPECT_EQ(info.minor_version, 3);
    ASSERT_EQ(info.num_params, 7);
    const char* names[] = {"preset", "kernel", "divisor", "y", "chroma", "vector", "workers"};
    for (int i = 0; i < 7; ++i) {
        f0r_param_info_t p{};
        lib.param_info(&p, i);
        EXPECT_STREQ(p.name, names[i]);
    }

    f0r_instance_t instance = lib.construct(448, 300);
    ASSERT_NE(instance, nullptr);
    // FFmpeg's positional filter_params=4|...|...|n: the preset, and the vector rule off.
    lib.SetString(instance, 0, "4");
    double off = 0;
    lib.set(instance, &off, 5);
    const Picture in = RandomPicture(448, 300, 7);
    Want want;
    want.preset = 4, want.vector = false;
    EXPECT_EQ(lib.Filter(instance, in), Expected(in, want));
    lib.destruct(instance);
    EXPECT_EQ(PluginThreads(), 0) << "pool threads outlived f0r_destruct";
    lib.deinit();
    EXPECT_TRUE(lib.Close()) << "the library stayed loaded";
}

TEST(Frei0rLibrary, MltOrder) {
    Library lib;
    ASSERT_TRUE(lib.Open()) << dlerror();
    ASSERT_EQ(lib.init(), 1);
    ASSERT_EQ(lib.init(), 1);
    // MLT sends odd sizes and destroys instances on another thread than the one that made them.
    f0r_instance_t instance = nullptr;
    std::thread([&] { instance = lib.construct(451, 300); }).join();
    ASSERT_NE(instance, nullptr);
    lib.SetString(instance, 1, "1 2 1 2 4 2 1 2 1");
    lib.SetString(instance, 6, "3");
    const Picture in = RandomPicture(451, 300, 8);
    Want want;
    want.kernel = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    std::vector<uint8_t> outs[2];
    std::thread a([&] { outs[0] = lib.Filter(instance, in); }), b([&] { outs[1] = lib.Filter(instance, in); });
    a.join();
    b.join();
    const std::vector<uint8_t> expected = Expected(in, want);
    EXPECT_EQ(outs[0], expected);
    EXPECT_EQ(outs[1], expected);
    EXPECT_EQ(PluginThreads(), 2);
    std::thread([&] { lib.destruct(instance); }).join();
    EXPECT_EQ(PluginThreads(), 0);
    EXPECT_TRUE(lib.Close()) << "the library stayed loaded";
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s tavrin.so\n", argv[0]);
        return 2;
    }
    g_library = argv[1];
    return RUN_ALL_TESTS();
}
