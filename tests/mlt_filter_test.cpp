// The MLT boundary (boundaries/mlt/filter.cpp) driven through MLT's own API, as melt drives it: the
// module registered into a repository, the filter made by name, frames of every image format it
// takes handed over with their properties and filtered in place. Each result against the pipeline
// on a copy of the same frame with the same settings; odd sizes and formats it does not filter come
// back unchanged; keyframed amounts, refused values, and four threads on one filter with frames of
// changing sizes (under the sanitizers of the native build).
#include <framework/mlt.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <random>
#include <thread>
#include <vector>

#include "core/amount.h"
#include "pipeline/frame_pipeline.h"
#include "pipeline/parameters.h"

extern "C" void mlt_register(mlt_repository repository);

namespace {

struct Module {
    mlt_repository repository;
    Module() {
        // A repository of no folder's modules: ours alone, registered as MLT registers a module.
        repository = mlt_repository_init("/nonexistent-folder-of-no-modules");
        mlt_register(repository);
    }
    ~Module() {
        // MLT 7.12's mlt_repository_close leaves the links' list open: closed here, so that a leak
        // the sanitizer reports is one of ours.
        mlt_properties_close(mlt_repository_links(repository));
        mlt_repository_close(repository);
    }
    mlt_filter Make() const {
        return static_cast<mlt_filter>(mlt_repository_create(repository, nullptr, mlt_service_filter_type, "tavrin", nullptr));
    }
};

size_t ImageBytes(mlt_image_format format, int width, int height) { return size_t(mlt_image_format_size(format, width, height, nullptr)); }

std::vector<uint8_t> RandomImage(mlt_image_format format, int width, int height, std::mt19937& rng) {
    std::vector<uint8_t> bytes(ImageBytes(format, width, height));
    for (uint8_t& b : bytes) b = uint8_t(rng());
    return bytes;
}

// The filter's output for `image` at frame `position`.
std::vector<uint8_t> Filtered(mlt_filter filter, std::vector<uint8_t> image, mlt_image_format format, int width, int height,
                              int position = 0, bool full_range = false) {
    mlt_frame frame = mlt_frame_init(nullptr);
    uint8_t* data = static_cast<uint8_t*>(malloc(image.size()));
    memcpy(data, image.data(), image.size());
    mlt_frame_set_image(frame, data, int(image.size()), free);
    mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
    mlt_properties_set_int(properties, "format", format);
    mlt_properties_set_int(properties, "width", width);
    mlt_properties_set_int(properties, "height", height);
    mlt_properties_set_int(properties, "full_range", full_range);
    mlt_frame_set_position(frame, position);
    mlt_filter_process(filter, frame);
    uint8_t* out = nullptr;
    mlt_image_format got = format;
    int w = width, h = height;
    EXPECT_EQ(0, mlt_frame_get_image(frame, &out, &got, &w, &h, 1));
    EXPECT_EQ(got, format);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    std::vector<uint8_t> result(out, out + image.size());
    mlt_frame_close(frame);
    return result;
}

// The pipeline's own result for the same frame: MLT's layouts written out here once more.
std::vector<uint8_t> Expected(std::vector<uint8_t> image, mlt_image_format format, int width, int height, const UserSettings& s,
                              bool full_range = false) {
    std::unique_ptr<FramePipeline> pipeline = FramePipeline::Make(uint32_t(width), uint32_t(height), 3);
    const FrameSettings settings{SettleKernel(s), AmountWeight(s.amount)};
    uint8_t* d = image.data();
    if (format == mlt_image_rgba) {
        pipeline->FilterRgba(settings, d, d);
        return image;
    }
    const bool packed = format == mlt_image_yuv422, wide = format == mlt_image_yuv422p16;
    const int bits = wide ? 16 : 8;
    const YuvLayout f{width, height, bits, format == mlt_image_yuv420p ? CHROMA_420 : CHROMA_422, Y4mSampleMapping(bits, full_range)};
    const ptrdiff_t bytes = bits / 8, cw = f.chroma_width() * bytes;
    const YuvPlanes planes = packed ? YuvPlanes{{d, 2 * width, 2}, {d + 1, 2 * width, 4}, {d + 3, 2 * width, 4}}
                                    : YuvPlanes{{d, width * bytes}, {d + width * height * bytes, cw},
                                                {d + width * height * bytes + cw * f.chroma_height(), cw}};
    pipeline->FilterYuv(settings, f, planes, planes);
    return image;
}

UserSettings Preset4() {
    UserSettings s = DefaultSettings();
    EXPECT_TRUE(SetStringParam(PARAM_PRESET, "4", s));
    return s;
}

const mlt_image_format FORMATS[] = {mlt_image_yuv420p, mlt_image_yuv422, mlt_image_yuv422p16, mlt_image_rgba};

TEST(MltFilter, EachFormatIsThePipelinesResult) {
    Module module;
    std::mt19937 rng(3);
    for (const mlt_image_format format : FORMATS) {
        for (const bool full : {false, true}) {
            SCOPED_TRACE(testing::Message() << mlt_image_format_name(format) << " full " << full);
            mlt_filter filter = module.Make();
            ASSERT_TRUE(filter);
            mlt_properties_set(MLT_FILTER_PROPERTIES(filter), "preset", "4");
            const std::vector<uint8_t> image = RandomImage(format, 34, 18, rng);
            const std::vector<uint8_t> got = Filtered(filter, image, format, 34, 18, 0, full);
            EXPECT_NE(got, image);
            EXPECT_EQ(got, Expected(image, format, 34, 18, Preset4(), full));
            mlt_filter_close(filter);
        }
    }
}

// MLT's own layouts have no whole chroma sample at an odd edge, and a frame in a format the filter
// does not take needs a conversion this frame cannot make: both pass unchanged.
TEST(MltFilter, FramesItCannotFilterPassUnchanged) {
    Module module;
    std::mt19937 rng(4);
    mlt_filter filter = module.Make();
    mlt_properties_set(MLT_FILTER_PROPERTIES(filter), "preset", "4");
    const struct {
        mlt_image_format format;
        int width, height;
    } cases[] = {{mlt_image_yuv420p, 33, 18}, {mlt_image_yuv420p, 34, 17}, {mlt_image_yuv422, 33, 18}, {mlt_image_rgb, 34, 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << mlt_image_format_name(c.format) << " " << c.width << "x" << c.height);
        const std::vector<uint8_t> image = RandomImage(c.format, c.width, c.height, rng);
        EXPECT_EQ(Filtered(filter, image, c.format, c.width, c.height), image);
    }
    mlt_filter_close(filter);
}

TEST(MltFilter, KeyframedAmountsAndRefusedValues) {
    Module module;
    std::mt19937 rng(5);
    mlt_filter filter = module.Make();
    mlt_properties properties = MLT_FILTER_PROPERTIES(filter);
    mlt_properties_set(properties, "preset", "4");
    mlt_properties_set(properties, "amount", "0=0;10=1");
    const std::vector<uint8_t> image = RandomImage(mlt_image_yuv422, 40, 12, rng);
    for (const int position : {0, 3, 5, 10}) {
        SCOPED_TRACE(position);
        UserSettings s = Preset4();
        ASSERT_TRUE(SetAmount(position / 10.0, s));
        EXPECT_EQ(Filtered(filter, image, mlt_image_yuv422, 40, 12, position), Expected(image, mlt_image_yuv422, 40, 12, s));
    }
    // A refused kernel is the default one, with no preset the identity; a refused amount its default.
    mlt_properties_set(properties, "preset", "");
    mlt_properties_set(properties, "kernel", "1 2 3");
    mlt_properties_set(properties, "amount", "nan");
    EXPECT_EQ(Filtered(filter, image, mlt_image_yuv422, 40, 12), image);
    mlt_properties_set(properties, "kernel", "1 2 1 2 4 2 1 2 1");
    mlt_properties_set(properties, "y", "0");
    UserSettings blur = DefaultSettings();
    ASSERT_TRUE(SetStringParam(PARAM_KERNEL, "1 2 1 2 4 2 1 2 1", blur));
    blur.y = false;
    EXPECT_EQ(Filtered(filter, image, mlt_image_yuv422, 40, 12), Expected(image, mlt_image_yuv422, 40, 12, blur));
    mlt_filter_close(filter);
}

// MLT's rendering threads share one filter: frames of two sizes and every format at once.
TEST(MltFilter, ThreadsShareOneFilter) {
    Module module;
    mlt_filter filter = module.Make();
    mlt_properties_set(MLT_FILTER_PROPERTIES(filter), "preset", "4");
    mlt_properties_set(MLT_FILTER_PROPERTIES(filter), "workers", "3");
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng{uint32_t(t)};
            for (int n = 0; n < 12; ++n) {
                const mlt_image_format format = FORMATS[(t + n) % 4];
                const int width = n % 2 ? 34 : 66, height = n % 3 ? 18 : 10;
                const std::vector<uint8_t> image = RandomImage(format, width, height, rng);
                failures[size_t(t)] += Filtered(filter, image, format, width, height) != Expected(image, format, width, height, Preset4());
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[size_t(t)], 0) << "thread " << t;
    mlt_filter_close(filter);
}

}  // namespace
