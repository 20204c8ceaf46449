// A frei0r filter that only records what its host hands it: one double parameter, `amount`, and
// before every frame the value in force, written to the file TAVRIN_PROBE_LOG as "time value".
// The host tests run it where tavrin.so runs, to learn what each host passes for a value (an
// out-of-range amount, a keyframe between its points) without taking Tavrin's word for it.
// Frames pass through unchanged.
extern "C" {
#pragma GCC visibility push(default)
#include <frei0r.h>
#pragma GCC visibility pop
}

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#define F0R_EXPORT extern "C"

namespace {

struct Probe {
    unsigned width, height;
    double amount = 1;
};

std::mutex g_log_lock;

}  // namespace

F0R_EXPORT int f0r_init(void) { return 1; }
F0R_EXPORT void f0r_deinit(void) {}

F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = "Tavrin probe";
    info->author = "The Tavrin developers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 0;
    info->minor_version = 1;
    info->num_params = 1;
    info->explanation = "records the amount it is handed";
}

F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (index != 0) return;
    info->name = "amount";
    info->type = F0R_PARAM_DOUBLE;
    info->explanation = "recorded";
}

F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) { return new Probe{width, height}; }
F0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete static_cast<Probe*>(instance); }

F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (index == 0) static_cast<Probe*>(instance)->amount = *static_cast<const double*>(param);
}

F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (index == 0) *static_cast<double*>(param) = static_cast<Probe*>(instance)->amount;
}

F0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* in, uint32_t* out) {
    const Probe& p = *static_cast<Probe*>(instance);
    memmove(out, in, size_t(p.width) * p.height * 4);
    std::lock_guard<std::mutex> hold(g_log_lock);
    if (const char* path = getenv("TAVRIN_PROBE_LOG"))
        if (FILE* f = fopen(path, "a")) {
            fprintf(f, "%.17g %.17g\n", time, p.amount);
            fclose(f);
        }
}
