// Text for the gallery's tiles: a TrueType font with Japanese glyphs where one can be found, else
// stb's built-in ASCII strokes with the Japanese transliterated.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

struct Canvas {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    void Fill(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* colour);
    void Blend(int32_t x, int32_t y, uint8_t coverage, const uint8_t* colour);
};

class LabelWriter {
public:
    virtual ~LabelWriter() = default;
    // Writes `text` (UTF-8) with its top left at (x, y), no wider than `width` pixels.
    virtual void Write(Canvas& canvas, int32_t x, int32_t y, int32_t width, const std::string& text) = 0;
    virtual int32_t line_height() const = 0;
};

// The font at `path` (a HostError if it is not a TrueType font with glyphs for all of `texts`), or
// the first such font of the Windows fonts folder and of Debian's Japanese fonts. Null when none
// is found; `tried` then lists where it looked.
std::unique_ptr<LabelWriter> FindTrueTypeFont(const std::string& path, const std::vector<std::string>& texts,
                                              std::string& tried);
std::unique_ptr<LabelWriter> AsciiLabels();

// Kana in Hepburn-style romaji, the two kanji of the preset names, ASCII as it is; anything else '?'.
std::string Transliterate(const std::string& utf8);
