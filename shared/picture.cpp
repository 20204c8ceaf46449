#include "shared/picture.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>

#include "shared/host_error.h"

namespace {

// The decoder fills a Huffman table's 256 symbol slots with as many codes as the table's sixteen
// counts declare, up to 4080, without checking: such a file would overwrite the decoder's memory.
// A JPEG is refused when any FF C4 pair in it opens a segment with such a table. Entropy-coded data
// never holds FF C4, so a sound file is refused only for that pair in a metadata payload followed
// by counts beyond 256, and no table can slip past whatever the decoder takes for a marker.
bool HasOversizedHuffmanTable(const std::vector<uint8_t>& b) {
    size_t at = 0;
    while (at < b.size() && b[at] == 0xFF) ++at;
    if (at == 0 || at == b.size() || b[at] != 0xD8) return false;  // not a JPEG to the decoder
    for (size_t marker = at; marker + 4 <= b.size(); ++marker) {
        if (b[marker] != 0xFF || b[marker + 1] != 0xC4) continue;
        int64_t left = (int64_t{b[marker + 2]} << 8 | b[marker + 3]) - 2;
        // Past the end the decoder reads zeros, so a table cut off counts what it has.
        for (size_t table = marker + 4; left > 0 && table < b.size();) {
            int64_t codes = 0;
            for (size_t i = table + 1; i <= table + 16 && i < b.size(); ++i) codes += b[i];
            if (codes > 256) return true;
            table += size_t(17 + codes);
            left -= 17 + codes;
        }
    }
    return false;
}

}  // namespace

Picture DecodePicture(const std::vector<uint8_t>& bytes, const std::string& source, const std::string& also_taken) {
    const size_t magic = sizeof Y4M_MAGIC - 1;
    if (bytes.size() >= magic && std::equal(Y4M_MAGIC, Y4M_MAGIC + magic, bytes.begin()))
        throw HostError(source + ": a Y4M stream: only pictures (PNG, JPEG or BMP) are taken here; tavrin-host apply filters Y4M");
    if (HasOversizedHuffmanTable(bytes))
        throw HostError(source + ": broken JPEG picture (a Huffman table of more than 256 codes)");
    int width = 0, height = 0, channels = 0;
    if (bytes.size() > size_t(INT32_MAX) ||
        !stbi_info_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels))
        throw HostError(source + ": not a PNG, JPEG or BMP picture" + also_taken);
    // The decoder takes a BMP of no rows or no columns; its PNG would be no valid picture.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width < 1 || height < 1) throw HostError(source + ": a picture of " + size + " has no pixels");
    if (int64_t{width} * height > MAX_FRAME_PIXELS) throw HostError(source + ": a picture of " + size + " is too large");
    Picture p;
    p.channels = channels == 2 || channels == 4 ? 4 : 3;
    stbi_uc* decoded = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, p.channels);
    // The decoder's own reasons are its internal words ("outofdata", at times none at all).
    if (!decoded)
        throw HostError(source + ": cannot read the picture: its data is damaged or cut short, or in a form that "
                                 "the decoder does not take");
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

