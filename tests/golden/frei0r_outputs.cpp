// The frames a frei0r library makes of seeded noise, for the golden record: the library loaded by
// path as the hosts load it, knowing nothing of it but frei0r.h and its parameters' names and
// types, so that it outlives any reorganisation of the plug-in's insides. Built by
// tests/golden/golden.py for Linux (tavrin.so) and for 64-bit Windows (tavrin.dll, under wine64).
//
//   frei0r_outputs LIBRARY OUT_DIR < CASES
//
// One case a line, its fields split by tabs: WIDTH HEIGHT SEED PLACE MAX_ISA [NAME=VALUE]...
// PLACE is "apart" (the output a buffer of its own) or "inplace" (the output buffer the input's);
// MAX_ISA is TAVRIN_MAX_ISA while the frames are filtered, "-" for unset. The parameters are set in
// their order on one instance, which then filters two frames (seeds SEED and SEED + 1), so that
// nothing of the first may carry into the second; both go to OUT_DIR/N.rgba for the Nth case
// (from 0). A library that cannot be loaded, or a parameter it does not have, ends the program
// with status 1 and one line.
extern "C" {
#include <frei0r.h>
}

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(_WIN32)
void* Open(const char* path) { return LoadLibraryA(path); }
void* Symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
// In the process's own environment, where the library reads it.
void SetMaxIsa(const char* value) { SetEnvironmentVariableA("TAVRIN_MAX_ISA", value); }
#else
void* Open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* Symbol(void* handle, const char* name) { return dlsym(handle, name); }
void SetMaxIsa(const char* value) { value ? setenv("TAVRIN_MAX_ISA", value, 1) : unsetenv("TAVRIN_MAX_ISA"); }
#endif

[[noreturn]] void Fail(const std::string& message) {
    fprintf(stderr, "frei0r_outputs: %s\n", message.c_str());
    exit(1);
}

// splitmix64: the same bytes from the same seed on every system and compiler.
std::vector<uint8_t> Noise(size_t bytes, uint64_t seed) {
    std::vector<uint8_t> out(bytes);
    uint64_t state = seed * 0x9e3779b97f4a7c15ull;
    for (size_t i = 0; i < bytes; i += 8) {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        for (size_t k = 0; k < 8 && i + k < bytes; ++k) out[i + k] = uint8_t(z >> (8 * k));
    }
    return out;
}

struct Library {
    decltype(&f0r_init) init;
    decltype(&f0r_get_plugin_info) plugin_info;
    decltype(&f0r_get_param_info) param_info;
    decltype(&f0r_construct) construct;
    decltype(&f0r_destruct) destruct;
    decltype(&f0r_set_param_value) set;
    decltype(&f0r_update) update;
    std::vector<f0r_param_info_t> params;

    explicit Library(const char* path) {
        void* handle = Open(path);
        if (!handle) Fail(std::string("cannot load ") + path);
        auto find = [&](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(Symbol(handle, name));
            if (!f) Fail(std::string(path) + " has no " + name);
        };
        find(init, "f0r_init"), find(plugin_info, "f0r_get_plugin_info"), find(param_info, "f0r_get_param_info");
        find(construct, "f0r_construct"), find(destruct, "f0r_destruct"), find(set, "f0r_set_param_value");
        find(update, "f0r_update");
        if (init() != 1) Fail("f0r_init failed");
        f0r_plugin_info_t info{};
        plugin_info(&info);
        params.resize(size_t(info.num_params));
        for (int i = 0; i < info.num_params; ++i) param_info(&params[size_t(i)], i);
    }

    // NAME=VALUE as a host sets it: a string through a pointer to its pointer, a bool or a double
    // as a double.
    void Set(f0r_instance_t instance, const std::string& setting) const {
        const size_t eq = setting.find('=');
        const std::string name = setting.substr(0, eq), value = eq == std::string::npos ? "" : setting.substr(eq + 1);
        for (size_t i = 0; i < params.size(); ++i) {
            if (name != params[i].name) continue;
            if (params[i].type == F0R_PARAM_STRING) {
                f0r_param_string text = const_cast<char*>(value.c_str());
                set(instance, &text, int(i));
            } else {
                double number = strtod(value.c_str(), nullptr);
                set(instance, &number, int(i));
            }
            return;
        }
        Fail("no parameter " + name);
    }
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s LIBRARY OUT_DIR < CASES\n", argv[0]);
        return 2;
    }
    const Library lib(argv[1]);
    std::string line;
    for (int n = 0; std::getline(std::cin, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = Fields(line);
        if (f.size() < 5 || (f[3] != "apart" && f[3] != "inplace")) Fail("bad case line: " + line);
        const uint32_t width = uint32_t(atol(f[0].c_str())), height = uint32_t(atol(f[1].c_str()));
        const uint64_t seed = strtoull(f[2].c_str(), nullptr, 10);
        const size_t bytes = size_t(width) * height * 4;
        f0r_instance_t instance = lib.construct(width, height);
        if (!instance) Fail("f0r_construct(" + f[0] + ", " + f[1] + ") failed");
        for (size_t i = 5; i < f.size(); ++i) lib.Set(instance, f[i]);
        SetMaxIsa(f[4] == "-" ? nullptr : f[4].c_str());
        std::vector<uint8_t> outputs;
        for (uint64_t frame = 0; frame < 2; ++frame) {
            std::vector<uint8_t> in = Noise(bytes, seed + frame), out;
            if (f[3] == "inplace") {
                lib.update(instance, double(frame), reinterpret_cast<const uint32_t*>(in.data()),
                           reinterpret_cast<uint32_t*>(in.data()));
                out.swap(in);
            } else {
                out.assign(bytes, 0x5a);
                lib.update(instance, double(frame), reinterpret_cast<const uint32_t*>(in.data()),
                           reinterpret_cast<uint32_t*>(out.data()));
            }
            outputs.insert(outputs.end(), out.begin(), out.end());
        }
        SetMaxIsa(nullptr);
        lib.destruct(instance);
        const std::string path = std::string(argv[2]) + "/" + std::to_string(n) + ".rgba";
        FILE* file = fopen(path.c_str(), "wb");
        if (!file || fwrite(outputs.data(), 1, outputs.size(), file) != outputs.size() || fclose(file) != 0)
            Fail("cannot write " + path);
    }
    return 0;
}
