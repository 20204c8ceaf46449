/*
 * Draws text labels onto an RGB canvas, with a TrueType font if a suitable one is found and
 * otherwise with the plain letters of stb_easy_font. FindTrueTypeFont gets the full list of labels
 * up front, because TryFont hands out a font only after Open has found glyphs for all of them and
 * set the line metrics that Write needs. When the search ends with null, the caller can take
 * AsciiLabels, whose writer first turns Japanese text into ASCII through Transliterate. Both
 * writers shorten text to the given width and draw through Canvas, which clips at its edges.
 */
#include "tools/host/labels.h"

#include <windows.h>

#include <stb_truetype.h>

#include <algorithm>

#include "shared/host_error.h"
#include "tools/host/streams.h"
#include "tools/host/text.h"

// stb_easy_font is a header of static functions; its one home is stb_libraries.cpp.
int EasyFontQuads(float x, float y, const char* text, void* vertices, int bytes);
int EasyFontWidth(const char* text);

namespace {

const uint8_t WHITE[3] = {240, 240, 240};
const float FONT_PIXELS = 20.0f;
const size_t FONT_FILE_LIMIT = size_t(64) << 20;

// Fonts with Japanese glyphs in TrueType outlines (stb_truetype reads no CFF outlines).
const char* const WINDOWS_FONTS[] = {"msgothic.ttc", "YuGothM.ttc", "meiryo.ttc", "ipag.ttf"};
// Under Wine, drive Z: is by default the Unix root, so these paths reach the fonts of a Debian
// system.
const char* const DEBIAN_FONTS[] = {
    "Z:\\usr\\share\\fonts\\opentype\\ipafont-gothic\\ipag.ttf",
    "Z:\\usr\\share\\fonts\\truetype\\fonts-japanese-gothic.ttf",
};

// wchar_t has 16 bits on Windows, so a character above U+FFFF arrives as two surrogates and is
// joined here: D842 DFB7 gives 0x10000 + (0x42 << 10) + 0x3B7 = U+20BB7. A high surrogate at the
// very end is passed on as it is.
std::u32string CodePoints(const std::string& utf8) {
    const std::wstring wide = Utf8ToWide(utf8);
    std::u32string points;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        points.push_back(c);
    }
    return points;
}

class TrueTypeLabels : public LabelWriter {
public:
    explicit TrueTypeLabels(std::vector<uint8_t> file) : file_(std::move(file)) {}

    // False when the file is no font stb_truetype can read or lacks a glyph of `texts`.
    bool Open(const std::vector<std::string>& texts) {
        // Index 0 picks the first font of a .ttc collection and also works for a plain .ttf; a
        // negative offset means the data is no font.
        const int offset = stbtt_GetFontOffsetForIndex(file_.data(), 0);
        if (offset < 0 || !stbtt_InitFont(&font_, file_.data(), offset)) return false;
        for (const std::string& t : texts)
            for (char32_t c : CodePoints(t))
                if (c != ' ' && !stbtt_FindGlyphIndex(&font_, int(c))) return false;
        // Scales the font so that ascent to descent spans FONT_PIXELS. Descent is negative below
        // the baseline, hence the subtraction: ascent 880 and descent -120 give scale 0.02,
        // baseline 18 and height 20.
        scale_ = stbtt_ScaleForPixelHeight(&font_, FONT_PIXELS);
        int ascent = 0, descent = 0, gap = 0;
        stbtt_GetFontVMetrics(&font_, &ascent, &descent, &gap);
        baseline_ = int32_t(ascent * scale_ + 0.5f);
        height_ = int32_t((ascent - descent) * scale_ + 0.5f);
        return true;
    }

    int32_t line_height() const override { return height_; }

    void Write(Canvas& canvas, int32_t x, int32_t y, int32_t width, const std::string& text) override {
        const std::u32string points = CodePoints(text);
        float pen = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            int advance = 0, bearing = 0;
            stbtt_GetCodepointHMetrics(&font_, int(points[i]), &advance, &bearing);
            int x0, y0, x1, y1;
            stbtt_GetCodepointBitmapBox(&font_, int(points[i]), scale_, scale_, &x0, &y0, &x1, &y1);
            // The label ends before the first glyph whose right edge would pass the width, so no
            // glyph is cut in half.
            if (pen + float(x1) > float(width)) break;
            int w = 0, h = 0, ox = 0, oy = 0;
            unsigned char* glyph = stbtt_GetCodepointBitmap(&font_, scale_, scale_, int(points[i]), &w, &h, &ox, &oy);
            // ox and oy place the bitmap relative to the pen and the baseline; oy is negative for
            // parts above the baseline. A glyph with no outline, such as a space, has w and h of 0
            // and only moves the pen.
            for (int gy = 0; gy < h; ++gy)
                for (int gx = 0; gx < w; ++gx)
                    canvas.Blend(x + int32_t(pen) + ox + gx, y + baseline_ + oy + gy, glyph[gy * w + gx], WHITE);
            stbtt_FreeBitmap(glyph, nullptr);
            // The pen keeps its fraction between glyphs, so rounding to whole pixels does not add
            // up along the label.
            pen += float(advance) * scale_;
            if (i + 1 < points.size()) pen += scale_ * float(stbtt_GetCodepointKernAdvance(&font_, int(points[i]), int(points[i + 1])));
        }
    }

private:
    std::vector<uint8_t> file_;
    // Points into the bytes of file_, which must therefore stay in place and unchanged as long as
    // the font is used.
    stbtt_fontinfo font_{};
    float scale_ = 1;
    int32_t baseline_ = 0, height_ = 0;
};

class EasyFontLabels : public LabelWriter {
public:
    int32_t line_height() const override { return 7 * SCALE + 2; }

    void Write(Canvas& canvas, int32_t x, int32_t y, int32_t width, const std::string& text) override {
        std::string ascii = Transliterate(text);
        while (!ascii.empty() && EasyFontWidth(ascii.c_str()) * SCALE > width) ascii.pop_back();
        // Must match the 16-byte vertex that stb_easy_font writes: three floats and four colour
        // bytes. Each quad is four of these.
        struct Vertex {
            float x, y, z;
            uint8_t colour[4];
        };
        std::vector<Vertex> quads(4 * 1000);
        const int n = EasyFontQuads(0, 0, ascii.c_str(), quads.data(), int(quads.size() * sizeof(Vertex)));
        for (int q = 0; q < n; ++q) {
            // Corners 0 and 2 are opposite, so they give the position and size of an upright
            // rectangle.
            const Vertex* v = &quads[size_t(4 * q)];
            const int32_t qx = x + int32_t(v[0].x) * SCALE, qy = y + int32_t(v[0].y) * SCALE;
            canvas.Fill(qx, qy, int32_t(v[2].x - v[0].x) * SCALE, int32_t(v[2].y - v[0].y) * SCALE, WHITE);
        }
    }

private:
    static const int32_t SCALE = 2;
};

// Null stands both for an absent file and for a font that Open refuses; the caller decides whether
// that is an error.
std::unique_ptr<LabelWriter> TryFont(const std::string& path, const std::vector<std::string>& texts) {
    if (!FileExists(path)) return nullptr;
    auto font = std::make_unique<TrueTypeLabels>(ReadFileBytes(path, FONT_FILE_LIMIT));
    if (!font->Open(texts)) return nullptr;
    return font;
}

struct Romaji {
    char32_t code;
    const char* text;
};

// Hiragana U+3041..U+3096 in order; katakana is the same 0x60 higher.
const char* const KANA[] = {
    "a",  "a",  "i",   "i",  "u",  "u",  "e",   "e",  "o",  "o",  "ka", "ga", "ki", "gi", "ku", "gu", "ke",
    "ge", "ko", "go",  "sa", "za", "shi", "ji", "su", "zu", "se", "ze", "so", "zo", "ta", "da", "chi", "ji",
    "",   "tsu", "zu", "te", "de", "to", "do", "na", "ni", "nu", "ne", "no", "ha", "ba", "pa", "hi", "bi",
    "pi", "fu", "bu", "pu", "he", "be", "pe", "ho", "bo", "po", "ma", "mi", "mu", "me", "mo", "ya", "ya",
    "yu", "yu", "yo", "yo", "ra", "ri", "ru", "re", "ro", "wa", "wa", "wi", "we", "wo", "n",  "vu", "ka",
    "ke",
};
// Catches a missing or extra entry, which would shift the syllables after it, but not a swapped
// pair. The empty entry belongs to the small tsu, which Transliterate handles before it looks
// here.
static_assert(sizeof KANA / sizeof KANA[0] == 0x3096 - 0x3041 + 1, "one entry per hiragana");

const Romaji KANJI[] = {{U'\u62BD', "chuu"}, {U'\u51FA', "shutsu"}};

bool IsVowel(char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; }

}  // namespace

// The limits are clamped to the canvas, so a rectangle partly or wholly outside is cut, and one
// with no width or height draws nothing.
void Canvas::Fill(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* colour) {
    for (int32_t j = std::max(y, 0); j < std::min(y + h, height); ++j)
        for (int32_t i = std::max(x, 0); i < std::min(x + w, width); ++i)
            std::copy(colour, colour + 3, &rgb[3 * (size_t(j) * width + i)]);
}

// Mixes by coverage, where 0 keeps the pixel and 255 replaces it; the 127 rounds to nearest.
// Colour 240 at coverage 128 over 32 gives (32 * 127 + 240 * 128 + 127) / 255 = 136.
void Canvas::Blend(int32_t x, int32_t y, uint8_t coverage, const uint8_t* colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &rgb[3 * (size_t(y) * width + x)];
    for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * (255 - coverage) + colour[c] * coverage + 127) / 255);
}

std::unique_ptr<LabelWriter> FindTrueTypeFont(const std::string& path, const std::vector<std::string>& texts,
                                              std::string& tried) {
    // A font named by the user is used or refused with an error, never silently replaced by
    // another.
    if (!path.empty()) {
        if (!FileExists(path)) throw HostError(path + ": no such file");
        std::unique_ptr<LabelWriter> font = TryFont(path, texts);
        if (!font) throw HostError(path + ": not a TrueType font with glyphs for every label");
        return font;
    }
    std::vector<std::string> candidates;
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    // The call returns 0 on failure and the size it needs when the buffer is too short; in both
    // cases the Windows fonts are left out.
    if (n > 0 && n < MAX_PATH)
        for (const char* name : WINDOWS_FONTS) candidates.push_back(WideToUtf8(windows) + "\\Fonts\\" + name);
    candidates.insert(candidates.end(), std::begin(DEBIAN_FONTS), std::end(DEBIAN_FONTS));
    for (const std::string& c : candidates) {
        if (std::unique_ptr<LabelWriter> font = TryFont(c, texts)) return font;
        tried += (tried.empty() ? "" : ", ") + c;
    }
    return nullptr;
}

std::unique_ptr<LabelWriter> AsciiLabels() { return std::make_unique<EasyFontLabels>(); }

// Works one code point at a time and looks back at the output for marks that depend on the sound
// before: ガッコー becomes "ga", then "kko" after the small tsu, then a repeated "o", giving "gakkoo".
std::string Transliterate(const std::string& utf8) {
    std::string out;
    bool double_next = false;  // after a small tsu
    for (char32_t c : CodePoints(utf8)) {
        // Comes before the tests below so that they need only the hiragana codes. The long-vowel
        // mark U+30FC lies outside this range and keeps its code.
        if (c >= 0x30A1 && c <= 0x30F6) c -= 0x60;  // katakana as hiragana
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;  // full-width ASCII
        std::string syllable;
        if (c < 0x80) {
            syllable = std::string(1, char(c));
        } else if (c == 0x3063) {
            double_next = true;
            continue;
        } else if (c == 0x30FC) {  // the long-vowel mark repeats the vowel before it
            if (!out.empty() && IsVowel(out.back())) out += out.back();
            continue;
        } else if (c >= 0x3041 && c <= 0x3096) {
            syllable = KANA[c - 0x3041];
            const bool small_vowel = c == 0x3041 || c == 0x3043 || c == 0x3045 || c == 0x3047 || c == 0x3049;
            const bool small_y = c == 0x3083 || c == 0x3085 || c == 0x3087;
            if ((small_vowel || small_y) && !out.empty() && IsVowel(out.back())) {
                out.pop_back();  // ki + small ya -> kya, fu + small a -> fa
                // Looks at the output after its vowel is gone: shi + small yo leaves "sh", and
                // "yo" loses its y, giving "sho". The size test keeps the start position from
                // wrapping below zero.
                const bool palatal = out.size() >= 2 && (out.compare(out.size() - 2, 2, "sh") == 0 || out.compare(out.size() - 2, 2, "ch") == 0);
                if (small_y && (palatal || (!out.empty() && out.back() == 'j'))) syllable.erase(0, 1);  // sha, cha, ja
            }
        } else {
            syllable = "?";
            for (const Romaji& k : KANJI)
                if (k.code == c) syllable = k.text;
        }
        // Doubles the first consonant, so ma, small tsu, chi gives "macchi"; before a vowel the
        // small tsu leaves no trace.
        if (double_next && !syllable.empty() && !IsVowel(syllable[0])) syllable.insert(0, 1, syllable[0]);
        double_next = false;
        out += syllable;
    }
    return out;
}
