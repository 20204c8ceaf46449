#include "host/picture.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include "host/host_error.h"
#include "host/pixel_format.h"

Picture DecodePicture(const std::vector<uint8_t>& bytes, const std::string& source) {
    int width = 0, height = 0, channels = 0;
    if (bytes.size() > size_t(INT32_MAX) ||
        !stbi_info_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels))
        throw HostError(source + ": not a PNG, JPEG or BMP picture, nor a Y4M stream");
    if (int64_t{width} * height > MAX_FRAME_PIXELS)
        throw HostError(source + ": a picture of " + std::to_string(width) + "x" + std::to_string(height) + " is too large");
    Picture p;
    p.channels = channels == 2 || channels == 4 ? 4 : 3;
    stbi_uc* decoded = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, p.channels);
    if (!decoded) throw HostError(source + ": cannot read the picture (" + stbi_failure_reason() + ")");
    p.width = width;
    p.height = height;
    p.pixels.assign(decoded, decoded + size_t(width) * height * p.channels);
    stbi_image_free(decoded);
    return p;
}

std::vector<uint8_t> EncodePng(const Picture& p) {
    std::vector<uint8_t> png;
    auto append = [](void* context, void* data, int size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(), bytes,
                                                            bytes + size);
    };
    if (!stbi_write_png_to_func(append, &png, p.width, p.height, p.channels, p.pixels.data(), p.width * p.channels))
        throw HostError("cannot encode the PNG picture");
    return png;
}

void DropAlpha(Picture& p) {
    if (p.channels == 3) return;
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i)
        for (int c = 0; c < 3; ++c) p.pixels[3 * i + c] = p.pixels[size_t(p.channels) * i + c];
    p.pixels.resize(size_t(p.width) * p.height * 3);
    p.channels = 3;
}

void PictureToFrame(const Picture& p, YcPixel* frame) {
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) frame[i] = RgbToYc(&p.pixels[i * p.channels]);
}

void FrameToPicture(const YcPixel* frame, Picture& p) {
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) YcToRgb(frame[i], &p.pixels[i * p.channels]);
}
