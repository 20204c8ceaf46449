// The single home of the stb implementations the host uses. Only the three picture formats the
// host promises are decoded.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

#include <stb_easy_font.h>

int EasyFontQuads(float x, float y, const char* text, void* vertices, int bytes) {
    return stb_easy_font_print(x, y, const_cast<char*>(text), nullptr, vertices, bytes);
}

int EasyFontWidth(const char* text) { return stb_easy_font_width(const_cast<char*>(text)); }
