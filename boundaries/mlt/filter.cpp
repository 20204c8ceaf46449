// The MLT boundary: libmlttavrin.so, a module with one filter service, `tavrin`. Each frame is
// filtered in the format the consumer asked for where that is one MLT holds as YUV planes (by the
// Y4M rule, in place) or RGBA (by the RGB mapping, as tavrin.so); anything else is taken in the
// producer's own format and, where that is none of those, converted to RGBA first. The parameters
// are tavrin.so's, read from the filter's properties before every frame; the amount is animated.

#include <framework/mlt.h>

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/amount.h"
#include "pipeline/bad_value_log.h"
#include "pipeline/frame_pipeline.h"
#include "pipeline/parameters.h"

#ifndef TAVRIN_VERSION_MAJOR
#error "TAVRIN_VERSION_MAJOR and TAVRIN_VERSION_MINOR come from the build"
#endif

namespace {

constexpr const char* SERVICE = "tavrin";

// The YUV formats filtered in place: their sample size, the pixels one chroma sample stands for,
// and whether the frame is packed YUYV. A frame of an odd width (or, at 4:2:0, height) has no
// whole chroma sample for its last column, in MLT's own layout: it takes the RGBA route.
struct YuvFormat {
    mlt_image_format format;
    int32_t bits;
    ChromaBlock block;
    bool packed;
};
constexpr YuvFormat YUV_FORMATS[] = {
    {mlt_image_yuv420p, 8, CHROMA_420, false},
    {mlt_image_yuv422, 8, CHROMA_422, true},
    {mlt_image_yuv422p16, 16, CHROMA_422, false},
};

const YuvFormat* FindYuv(mlt_image_format format) {
    for (const YuvFormat& f : YUV_FORMATS)
        if (f.format == format) return &f;
    return nullptr;
}

bool Filtered(mlt_image_format format) { return format == mlt_image_rgba || FindYuv(format); }

// The planes of an MLT image of `format`, as MLT lays them out: planar ones one after the other with
// no padding, YUYV as Y0 Cb Y1 Cr.
bool YuvFrame(const YuvFormat& f, int width, int height, bool full_range, uint8_t* data, YuvLayout& layout,
              YuvPlanes& planes) {
    if (width % f.block.width || height % f.block.height) return false;
    layout = YuvLayout{width, height, f.bits, f.block, Y4mSampleMapping(f.bits, full_range)};
    const ptrdiff_t bytes = f.bits / 8, luma_stride = ptrdiff_t(width) * bytes * (f.packed ? 2 : 1);
    if (f.packed) {
        planes = YuvPlanes{{data, luma_stride, 2}, {data + 1, luma_stride, 4}, {data + 3, luma_stride, 4}};
        return true;
    }
    const ptrdiff_t chroma_stride = ptrdiff_t(layout.chroma_width()) * bytes;
    uint8_t* const cb = data + luma_stride * height;
    planes = YuvPlanes{{data, luma_stride}, {cb, chroma_stride}, {cb + chroma_stride * layout.chroma_height(), chroma_stride}};
    return true;
}

struct Instance {
    std::mutex lock;  // MLT renders several frames at once (real_time < -1); the pipeline serves one
    std::unique_ptr<FramePipeline> pipeline;
    int32_t workers = -1;  // the setting the pipeline's participants stand for
    BadValueLog reported;
};

void Report(mlt_filter filter, Instance& in, int index, const std::string& value, const std::string& message) {
    if (in.reported.FirstTime(index, value.c_str()))
        mlt_log_warning(MLT_FILTER_SERVICE(filter), "%s\n", message.c_str());
}

// The user's settings as the filter's properties hold them at this frame: an unset property is
// its default, a refused one takes its default and is reported once.
UserSettings ReadSettings(mlt_filter filter, Instance& in, mlt_frame frame) {
    mlt_properties properties = MLT_FILTER_PROPERTIES(filter);
    UserSettings settings = DefaultSettings();
    for (int i = 0; i < PARAM_COUNT; ++i) {
        const char* text = mlt_properties_get(properties, PARAMS[i].name);
        if (!text) continue;
        switch (PARAMS[i].type) {
        case ParamType::Bool:
            *BoolParamField(settings, i) = BoolParamValue(mlt_properties_get_double(properties, PARAMS[i].name));
            break;
        case ParamType::String:
            if (!SetStringParam(i, text, settings)) Report(filter, in, i, text, BadValueMessage(i, text));
            break;
        case ParamType::Double: {
            const double value = mlt_properties_anim_get_double(properties, PARAMS[i].name, mlt_filter_get_position(filter, frame),
                                                                mlt_filter_get_length2(filter, frame));
            if (!SetNumberParam(i, value, settings)) Report(filter, in, i, NumberText(value), BadNumberMessage(i, value));
            break;
        }
        }
    }
    return settings;
}

// A pipeline for this frame's size and the participants asked for; null where none could be had.
FramePipeline* PipelineFor(Instance& in, int width, int height, int32_t workers) {
    if (in.pipeline && (in.pipeline->width() != width || in.pipeline->height() != height)) in.pipeline.reset();
    if (!in.pipeline) {
        in.pipeline = FramePipeline::Make(uint32_t(width), uint32_t(height), ParticipantsFor(workers));
        in.workers = workers;
    } else if (workers != in.workers) {
        in.pipeline->Resize(ParticipantsFor(workers));
        in.workers = workers;
    }
    return in.pipeline.get();
}

int GetImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height, int /*writable*/) {
    mlt_filter filter = static_cast<mlt_filter>(mlt_frame_pop_service(frame));
    Instance& in = *static_cast<Instance*>(filter->child);
    // A format of ours as it is asked for, so that the consumer converts nothing; any other, in the
    // producer's own.
    if (!Filtered(*format)) *format = mlt_image_none;
    const int error = mlt_frame_get_image(frame, image, format, width, height, 1);
    if (error || !*image || *width <= 0 || *height <= 0) return error;

    mlt_properties frame_properties = MLT_FRAME_PROPERTIES(frame);
    const YuvFormat* yuv = FindYuv(*format);
    YuvLayout layout{};
    YuvPlanes planes{};
    if (yuv && !YuvFrame(*yuv, *width, *height, mlt_properties_get_int(frame_properties, "full_range") != 0, *image, layout, planes))
        yuv = nullptr;
    if (!yuv && *format != mlt_image_rgba) {
        if (!frame->convert_image || frame->convert_image(frame, image, format, mlt_image_rgba) || *format != mlt_image_rgba) {
            mlt_log_warning(MLT_FILTER_SERVICE(filter), "tavrin: a %dx%d frame in %s is passed on unfiltered\n", *width,
                            *height, mlt_image_format_name(*format));
            return 0;
        }
    }

    // The instance's lock for the whole frame, the service's (which the host's other threads take
    // to set properties) only while they are read.
    std::lock_guard<std::mutex> hold(in.lock);
    mlt_service_lock(MLT_FILTER_SERVICE(filter));
    const UserSettings settings = ReadSettings(filter, in, frame);
    mlt_service_unlock(MLT_FILTER_SERVICE(filter));
    FramePipeline* pipeline = PipelineFor(in, *width, *height, settings.workers);
    if (!pipeline) return 0;  // out of memory: the frame as it came
    const FrameSettings frame_settings{SettleKernel(settings), AmountWeight(settings.amount)};
    if (yuv)
        pipeline->FilterYuv(frame_settings, layout, planes, planes);
    else
        pipeline->FilterRgba(frame_settings, *image, *image);
    return 0;
}

mlt_frame Process(mlt_filter filter, mlt_frame frame) {
    mlt_frame_push_service(frame, filter);
    mlt_frame_push_get_image(frame, GetImage);
    return frame;
}

void Close(mlt_filter filter) {
    delete static_cast<Instance*>(filter->child);
    filter->child = nullptr;
    filter->parent.close = nullptr;
    mlt_service_close(&filter->parent);
}

void* Create(mlt_profile /*profile*/, mlt_service_type /*type*/, const char* /*id*/, const void* /*arg*/) {
    Instance* in = new (std::nothrow) Instance;
    mlt_filter filter = in ? mlt_filter_new() : nullptr;
    if (!filter) {
        delete in;
        return nullptr;
    }
    filter->child = in;
    filter->process = Process;
    filter->close = Close;
    return filter;
}

// A sequence of properties ("0", "1", ...) held by `parent` under `name`.
mlt_properties Sequence(mlt_properties parent, const char* name) {
    mlt_properties list = mlt_properties_new();
    mlt_properties_set_data(parent, name, list, 0, reinterpret_cast<mlt_destructor>(mlt_properties_close), nullptr);
    return list;
}

mlt_properties Append(mlt_properties list) {
    mlt_properties item = mlt_properties_new();
    const std::string key = std::to_string(mlt_properties_count(list));
    mlt_properties_set_data(list, key.c_str(), item, 0, reinterpret_cast<mlt_destructor>(mlt_properties_close), nullptr);
    return item;
}

// The service's metadata (`melt -query filter=tavrin`), made from the parameters' table, so that
// it cannot drift from what the filter reads and needs no data file beside the module.
mlt_properties Metadata(mlt_service_type /*type*/, const char* /*id*/, void* /*data*/) {
    mlt_properties m = mlt_properties_new();
    mlt_properties_set_double(m, "schema_version", 7.0);
    mlt_properties_set(m, "type", "filter");
    mlt_properties_set(m, "identifier", SERVICE);
    mlt_properties_set(m, "title", "Tavrin");
    mlt_properties_set(m, "version", (std::to_string(TAVRIN_VERSION_MAJOR) + "." + std::to_string(TAVRIN_VERSION_MINOR)).c_str());
    mlt_properties_set(m, "creator", "The Tavrin developers");
    mlt_properties_set(m, "license", "MIT");
    mlt_properties_set(m, "language", "en");
    mlt_properties_set(m, "description",
                       "3x3 convolution of Y, Cb and Cr: a preset or a kernel of your own. YUV frames are filtered in "
                       "place (BT.601 or the frame's range); RGBA frames through BT.601 at full range.");
    mlt_properties_set(Sequence(m, "tags"), "0", "Video");
    mlt_properties params = Sequence(m, "parameters");
    for (const ParamSpec& p : PARAMS) {
        mlt_properties item = Append(params);
        mlt_properties_set(item, "identifier", p.name);
        mlt_properties_set(item, "title", p.name);
        mlt_properties_set(item, "description", p.form);
        mlt_properties_set(item, "mutable", "yes");
        switch (p.type) {
        case ParamType::Bool:
            mlt_properties_set(item, "type", "boolean");
            mlt_properties_set_int(item, "default", p.default_on);
            break;
        case ParamType::String:
            mlt_properties_set(item, "type", "string");
            mlt_properties_set(item, "default", p.default_text);
            break;
        case ParamType::Double:
            mlt_properties_set(item, "type", "float");
            mlt_properties_set_double(item, "default", p.default_number);
            mlt_properties_set_double(item, "minimum", p.lowest);
            mlt_properties_set_double(item, "maximum", p.highest);
            mlt_properties_set(item, "animation", "yes");
            break;
        }
    }
    return m;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
    MLT_REGISTER(mlt_service_filter_type, SERVICE, Create);
    MLT_REGISTER_METADATA(mlt_service_filter_type, SERVICE, Metadata, nullptr);
}
