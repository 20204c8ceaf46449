// The OBS boundary: an async video filter that hands each frame of a media, camera or capture
// source to the pipeline (boundaries/obs/frame_formats.h), with its settings from OBS's
// (boundaries/obs/settings.h), and the effect filter for the sources drawn as textures
// (boundaries/obs/effect_filter.h). What the filters cannot take passes through as it came.
#include <obs-module.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "boundaries/obs/effect_filter.h"
#include "boundaries/obs/frame_formats.h"
#include "boundaries/obs/settings.h"
#include "shared/system.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("tavrin-obs", "en-US")

MODULE_EXPORT const char* obs_module_description(void) { return "Tavrin: 3x3 convolution of Y, Cb and Cr"; }

namespace {

struct Filter {
    explicit Filter(obs_source_t* source) : source(source), frames(AffinityProcessorCount()) {}

    obs_source_t* source;
    std::mutex settings_lock;  // OBS's thread sets, the source's thread filters
    FrameSettings settings{};
    std::mutex frames_lock;
    ObsFrames frames;
    std::atomic<uint64_t> formats_told{0};  // the layouts whose passing through was logged
};

void Update(void* data, obs_data_t* obs_settings) {
    Filter* filter = static_cast<Filter*>(data);
    const FrameSettings settled = ReadFrameSettings(obs_settings);
    std::lock_guard<std::mutex> hold(filter->settings_lock);
    filter->settings = settled;
}

void* Create(obs_data_t* obs_settings, obs_source_t* source) {
    try {
        Filter* filter = new Filter(source);
        Update(filter, obs_settings);
        return filter;
    } catch (...) {
        return nullptr;
    }
}

void Destroy(void* data) { delete static_cast<Filter*>(data); }

// Once per layout and filter: the line that says its frames pass through unfiltered.
void TellOnce(Filter* filter, video_format format, const char* why) {
    const uint64_t bit = uint64_t{1} << (unsigned(format) & 63);
    if (filter->formats_told.fetch_or(bit) & bit) return;
    blog(LOG_WARNING, "[tavrin] '%s': %s frames pass through unfiltered (%s)", obs_source_get_name(filter->source),
         get_video_format_name(format), why);
}

obs_source_frame* FilterVideo(void* data, obs_source_frame* frame) {
    Filter* filter = static_cast<Filter*>(data);
    if (!frame) return frame;
    FrameSettings settings;
    {
        std::lock_guard<std::mutex> hold(filter->settings_lock);
        settings = filter->settings;
    }
    const ObsFrame view{frame->data, frame->linesize, frame->width, frame->height, frame->format, frame->full_range};
    std::lock_guard<std::mutex> hold(filter->frames_lock);
    switch (filter->frames.Filter(settings, view)) {
        case FrameOutcome::Filtered: break;
        case FrameOutcome::NotTaken: TellOnce(filter, frame->format, "a layout the filter does not take"); break;
        case FrameOutcome::NoMemory: TellOnce(filter, frame->format, "no memory for frames of its size"); break;
        case FrameOutcome::Malformed: TellOnce(filter, frame->format, "a plane missing, or rows shorter than the frame is wide"); break;
    }
    return frame;
}

const char* Name(void*) { return obs_module_text("Tavrin"); }
obs_properties_t* Properties(void*) { return MakeProperties(); }

}  // namespace

bool obs_module_load(void) {
    obs_source_info info = {};
    info.id = "tavrin_filter";
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    info.get_name = Name;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_defaults = SetDefaults;
    info.get_properties = Properties;
    info.filter_video = FilterVideo;
    obs_register_source(&info);
    RegisterEffectFilter(Properties, SetDefaults);
    return true;
}
