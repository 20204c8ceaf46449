// The frei0r boundary: each instance keeps the user's parameters, settles them into the kernel
// before every frame and hands the frame to its pipeline (pipeline/frame_pipeline.h).

// The header declares the nine functions without C linkage or visibility; both are given here, so
// that they and only they are what the library exports.
extern "C" {
#pragma GCC visibility push(default)
#include <frei0r.h>
#pragma GCC visibility pop
}

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>

#include "boundaries/frei0r/param_text.h"
#include "core/amount.h"
#include "pipeline/bad_value_log.h"
#include "pipeline/frame_pipeline.h"
#include "pipeline/parameters.h"

#ifndef TAVRIN_VERSION_MAJOR
#error "TAVRIN_VERSION_MAJOR and TAVRIN_VERSION_MINOR come from the build"
#endif

#define F0R_EXPORT extern "C"

namespace {

struct Instance {
    explicit Instance(std::unique_ptr<FramePipeline> frames) : settings(DefaultSettings()), pipeline(std::move(frames)) {
        for (int i = 0; i < PARAM_COUNT; ++i) {
            if (PARAMS[i].type == ParamType::String) texts[i] = PARAMS[i].default_text;
            if (PARAMS[i].type == ParamType::Double) numbers[i] = PARAMS[i].default_number;
        }
    }

    // Held by every call on the instance: MLT updates one instance from several threads, and the
    // pipeline serves one frame at a time.
    std::mutex lock;
    UserSettings settings;
    std::string texts[PARAM_COUNT];  // the string parameters as last set, refused or not, for the getter
    double numbers[PARAM_COUNT] = {};  // the number parameters as last set, refused or not, for the getter
    BadValueLog reported;
    ParamTextReader param_text;
    std::unique_ptr<FramePipeline> pipeline;
};

Instance* Get(f0r_instance_t instance) { return static_cast<Instance*>(instance); }

// Whether parameter `index` takes `text`, leaving every instance's settings as they are.
bool Accepts(int index, const char* text) {
    UserSettings scratch{};
    return ParseStringParam(index, text, scratch);
}

}  // namespace

// Nothing to set up or tear down: all state belongs to the instances, so hosts that call these
// twice, or never, are served alike.
F0R_EXPORT int f0r_init(void) { return 1; }
F0R_EXPORT void f0r_deinit(void) {}

F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (!info) return;
    info->name = "Tavrin";
    info->author = "The Tavrin developers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = TAVRIN_VERSION_MAJOR;
    info->minor_version = TAVRIN_VERSION_MINOR;
    info->num_params = PARAM_COUNT;
    info->explanation = "3x3 convolution of Y, Cb and Cr (BT.601, full range): a preset or a kernel of your own";
}

F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    if (!info || param_index < 0 || param_index >= PARAM_COUNT) return;
    const ParamSpec& p = PARAMS[param_index];
    info->name = p.name;
    info->type = p.type == ParamType::Bool ? F0R_PARAM_BOOL : p.type == ParamType::Double ? F0R_PARAM_DOUBLE : F0R_PARAM_STRING;
    info->explanation = p.form;
}

// Every allocation of the instance happens here, so that f0r_update cannot fail; the pipeline
// refuses the sizes no frame can have.
F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        std::unique_ptr<FramePipeline> frames = FramePipeline::Make(width, height, ParticipantsFor(DefaultSettings().workers));
        if (!frames) return nullptr;
        return new Instance(std::move(frames));
    } catch (...) {
        return nullptr;
    }
}

// Joins the instance's threads before it returns.
F0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete Get(instance); }

// frei0r's setter cannot refuse: a bad value takes the parameter's default and is reported on
// stderr, once per distinct value. Not the previous value: a host saves what it set, and on load
// there is no previous value, so only the default renders a saved project as its monitor showed
// it. The getter gives back what was set, so that a host that writes its field back from it does
// not rewrite what the user typed. A number outside its range is settled by its rule (the amount:
// clamped to 0..1, NaN the default).
F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    Instance* in = Get(instance);
    if (!in || !param || param_index < 0 || param_index >= PARAM_COUNT) return;
    try {
        std::lock_guard<std::mutex> hold(in->lock);
        if (PARAMS[param_index].type == ParamType::Bool) {
            *BoolParamField(in->settings, param_index) = BoolParamValue(*static_cast<const double*>(param));
            return;
        }
        if (PARAMS[param_index].type == ParamType::Double) {
            const double value = *static_cast<const double*>(param);
            in->numbers[param_index] = value;
            if (!SetNumberParam(param_index, value, in->settings) && in->reported.FirstTime(param_index, NumberText(value).c_str()))
                fprintf(stderr, "%s\n", BadNumberMessage(param_index, value).c_str());
            return;
        }
        // The text in whichever form the host handed it, copied before the settings change, so
        // that a failure leaves both as they were. A null pointer is no value; the text in force is
        // nothing new (MLT sets every parameter before every frame): neither is parsed again.
        std::string text;
        const std::string& in_force = in->texts[param_index];
        if (!in->param_text.Read(param, param_index, in_force, Accepts, text) || text == in_force) return;
        const bool taken = SetStringParam(param_index, text.c_str(), in->settings);
        if (!taken && in->reported.FirstTime(param_index, text.c_str()))
            fprintf(stderr, "%s\n", BadValueMessage(param_index, text.c_str()).c_str());
        in->texts[param_index].swap(text);
        if (param_index == PARAM_WORKERS) in->pipeline->Resize(ParticipantsFor(in->settings.workers));
    } catch (...) {
        // Out of memory for a copy of the text: the previous value stays.
    }
}

// Strings: a pointer to the instance's copy, valid until that parameter is set again.
F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    Instance* in = Get(instance);
    if (!in || !param || param_index < 0 || param_index >= PARAM_COUNT) return;
    std::lock_guard<std::mutex> hold(in->lock);
    if (PARAMS[param_index].type == ParamType::Bool)
        *static_cast<double*>(param) = *BoolParamField(in->settings, param_index) ? 1.0 : 0.0;
    else if (PARAMS[param_index].type == ParamType::Double)
        *static_cast<double*>(param) = in->numbers[param_index];
    else
        *static_cast<const char**>(param) = in->texts[param_index].c_str();
}

F0R_EXPORT void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe, uint32_t* outframe) {
    Instance* in = Get(instance);
    if (!in || !inframe || !outframe) return;
    std::lock_guard<std::mutex> hold(in->lock);
    in->pipeline->FilterRgba(SettleFrame(in->settings), reinterpret_cast<const uint8_t*>(inframe), reinterpret_cast<uint8_t*>(outframe));
}
