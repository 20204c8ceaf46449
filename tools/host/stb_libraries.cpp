// The single home of the stb implementations the host's gallery uses beside the picture codecs
// (shared/stb_codecs.cpp): fonts and resizing.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

#include <stb_easy_font.h>

int EasyFontQuads(float x, float y, const char* text, void* vertices, int bytes) {
    return stb_easy_font_print(x, y, const_cast<char*>(text), nullptr, vertices, bytes);
}

int EasyFontWidth(const char* text) { return stb_easy_font_width(const_cast<char*>(text)); }
