/*
 * Draws a source's texture through an effect file with the user's kernel and amount, or lets OBS
 * draw the source untouched. Update turns OBS's settings into a FrameSettings, and Render works
 * from a copy of it, so one draw never mixes old and new values. The effect is loaded once in
 * Create and held until Destroy; both do their graphics work between entering and leaving the
 * graphics context.
 */
#include "boundaries/obs/effect_filter.h"

#include <atomic>
#include <new>
#include <mutex>
#include <string>
#include <vector>

#include "boundaries/obs/effect_parameters.h"
#include "boundaries/obs/settings.h"
#include "core/frame.h"

namespace {

struct EffectFilter {
    explicit EffectFilter(obs_source_t* source) : source(source) {}

    obs_source_t* source;
    gs_effect_t* effect = nullptr;
    std::mutex lock;  // OBS's thread sets, the graphics thread draws
    FrameSettings settings{};
    // Kept per instance, so that the warning comes once and not at every frame.
    std::atomic<bool> told_space{false};
};

void Update(void* data, obs_data_t* obs_settings) {
    EffectFilter* filter = static_cast<EffectFilter*>(data);
    // Settled before the lock is taken, so a draw waits for no more than the assignment.
    const FrameSettings settled = ReadFrameSettings(obs_settings);
    std::lock_guard<std::mutex> hold(filter->lock);
    filter->settings = settled;
}

// A filter whose effect fails to load is still created: the error is logged and Render passes the
// source through. Update is called here so that the settings are filled in before the filter is
// handed to OBS.
void* Create(obs_data_t* obs_settings, obs_source_t* source) {
    EffectFilter* filter = new (std::nothrow) EffectFilter(source);
    if (!filter) return nullptr;
    char* path = obs_module_file("tavrin.effect");
    obs_enter_graphics();
    char* errors = nullptr;
    filter->effect = path ? gs_effect_create_from_file(path, &errors) : nullptr;
    obs_leave_graphics();
    if (!filter->effect) blog(LOG_ERROR, "[tavrin] tavrin.effect: %s", errors ? errors : "not found");
    bfree(errors);
    bfree(path);
    Update(filter, obs_settings);
    return filter;
}

void Destroy(void* data) {
    EffectFilter* filter = static_cast<EffectFilter*>(data);
    obs_enter_graphics();
    gs_effect_destroy(filter->effect);
    obs_leave_graphics();
    delete filter;
}

void Render(void* data, gs_effect_t*) {
    EffectFilter* filter = static_cast<EffectFilter*>(data);
    obs_source_t* target = obs_filter_get_target(filter->source);
    const uint32_t width = target ? obs_source_get_base_width(target) : 0, height = target ? obs_source_get_base_height(target) : 0;
    FrameSettings settings;
    {
        std::lock_guard<std::mutex> hold(filter->lock);
        settings = filter->settings;
    }
    // The view has no pixels, since only the size and divisor are under test; without a target the
    // size is 0x0. A kernel that filters neither Y nor chroma has nothing to draw.
    const bool writes = FrameIsFilterable(FrameView{nullptr, nullptr, int32_t(width), int32_t(height), int32_t(width)}, settings.kernel.divisor) &&
                        (settings.kernel.y || settings.kernel.cbcr);
    // The rule is on 8-bit codes: a 16-bit float or HDR texture is drawn as it is.
    const gs_color_space preferred[] = {GS_CS_SRGB};
    const gs_color_space space = target ? obs_source_get_color_space(target, 1, preferred) : GS_CS_SRGB;
    if (space != GS_CS_SRGB && !filter->told_space.exchange(true))
        blog(LOG_WARNING, "[tavrin] '%s': a texture of more than 8 bits a channel (or HDR) passes through unfiltered",
             obs_source_get_name(filter->source));
    if (!filter->effect || !writes || space != GS_CS_SRGB) {
        obs_source_skip_video_filter(filter->source);
        return;
    }
    // Returning here leaves the blend state alone, as the push below has not happened yet and must
    // be matched by the pop.
    if (!obs_source_process_filter_begin(filter->source, GS_RGBA, OBS_NO_DIRECT_RENDERING)) return;
    SetRuleParameters(filter->effect, settings, width, height);
    gs_blend_state_push();
    // Source times one plus destination times zero: the result replaces what is there, alpha
    // included, instead of being blended over it.
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    obs_source_process_filter_end(filter->source, filter->effect, width, height);
    gs_blend_state_pop();
}

const char* Name(void*) { return obs_module_text("TavrinEffect"); }

}  // namespace

void RegisterEffectFilter(obs_properties_t* (*properties)(void*), void (*defaults)(obs_data_t*)) {
    obs_source_info info = {};
    info.id = "tavrin_effect_filter";
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = Name;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_defaults = defaults;
    info.get_properties = properties;
    info.video_render = Render;
    obs_register_source(&info);
}
