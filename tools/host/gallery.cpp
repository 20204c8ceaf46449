// tavrin-host gallery PLUGIN IN OUT.png [--font PATH]: one contact sheet of the picture and of
// every preset the plug-in offers, each tile labelled with the preset's number and name. The name
// is what the plug-in writes into its window caption when the preset is chosen.
#include <stb_image_resize.h>

#include <algorithm>

#include "shared/host_error.h"
#include "tools/host/commands.h"
#include "tools/host/labels.h"
#include "tools/host/plugin.h"
#include "tools/host/streams.h"
#include "tools/host/text.h"
#include "core/picture_frame.h"
#include "shared/picture.h"
#include "shared/controls.h"

namespace {

const char USAGE[] = "usage: tavrin-host gallery PLUGIN IN OUT.png [--font PATH]";
const int32_t TILE_MAX = 320;  // larger pictures are reduced first, so that the sheet stays viewable
// The sheet has five columns even when there are fewer tiles. GAP separates the cells and frames
// the sheet; PAD is left above and below each label.
const int32_t COLUMNS = 5, GAP = 8, PAD = 4;
const uint8_t BACKGROUND[3] = {32, 32, 32};

// Takes the smaller of the two ratios, so the shape is kept and both sides fit: 1000x500 gives
// 0.32 and becomes 320x160. The floor of 1 matters for very thin pictures: 5000x3 scales by 0.064,
// and its height would otherwise round to 0.
Picture FitTile(Picture p) {
    if (p.width <= TILE_MAX && p.height <= TILE_MAX) return p;
    const double scale = std::min(double(TILE_MAX) / p.width, double(TILE_MAX) / p.height);
    Picture small;
    small.channels = p.channels;
    small.width = std::max(1, int32_t(p.width * scale + 0.5));
    small.height = std::max(1, int32_t(p.height * scale + 0.5));
    small.pixels.resize(size_t(small.width) * small.height * small.channels);
    // The strides of 0 tell stb that the rows are packed without padding.
    stbir_resize_uint8(p.pixels.data(), p.width, p.height, 0, small.pixels.data(), small.width, small.height, 0, p.channels);
    return small;
}

// "Tavrin #preset ぼかし1" -> "ぼかし1"; a caption of another form is shown whole.
std::string PresetName(const std::string& caption, const std::string& filter_name) {
    // A caption shorter than the prefix simply compares unequal and is returned whole.
    const std::string prefix = filter_name + " #preset ";
    return caption.compare(0, prefix.size(), prefix) == 0 ? caption.substr(prefix.size()) : caption;
}

struct Tile {
    Picture picture;
    std::string label;
};

}  // namespace

int RunGallery(Words args) {
    std::string font_path;
    Words rest;
    // --font may stand anywhere among the paths, and the last one given wins. Its value is
    // consumed by ++i, so it is not counted among the three paths.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--font") {
            if (i + 1 == args.size()) throw HostError("--font needs a value");
            font_path = args[++i];
        } else if (args[i].compare(0, 2, "--") == 0) {
            throw HostError("unknown option " + args[i]);
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() != 3) throw HostError(USAGE);
    const std::string &plugin_path = rest[0], &in_path = rest[1], &out_path = rest[2];
    if (!HasExtension(out_path, ".png"))
        throw HostError(out_path + ": the gallery is written as PNG; name it *.png");

    const Plugin plugin = LoadPlugin(plugin_path);
    InputStream in(in_path);
    Picture original = FitTile(DecodePicture(in.ReadAll(PICTURE_FILE_LIMIT), in.name()));
    // Needed before the tiles are copied from this picture, since the copy into the sheet takes
    // three bytes per pixel.
    DropAlpha(original);  // the sheet is opaque

    Session session(plugin, ProcessorCount());
    const FilterTable& t = session.table();
    // The loop below indexes track_min and track_max with TRACK_PRESET, so the table must reach
    // that far.
    if (t.track_count <= TRACK_PRESET) throw HostError(plugin_path + ": this plug-in has no preset track");
    const std::string name = Cp932ToUtf8(t.name);

    std::vector<Tile> tiles = {{original, "original"}};
    FrameBuffers frame(original.width, original.height);
    // Keeps the converted picture so that each preset starts from it, not from anything an earlier
    // pass left in the frame.
    std::vector<YcPixel> frame_in(frame.current.size());
    PictureToFrame(original, frame_in.data());
    for (int32_t p = t.track_min[TRACK_PRESET]; p <= t.track_max[TRACK_PRESET]; ++p) {
        session.MoveTrack(TRACK_PRESET, p);
        frame.current = frame_in;
        const YcPixel* filtered = session.Filter(frame);
        // Starting from a copy of the original gives the tile its size and channels before the
        // filtered frame is written into it.
        Tile tile{original, std::to_string(p) + " " + PresetName(Cp932ToUtf8(session.caption().c_str()), name)};
        FrameToPicture(filtered, tile.picture);
        tiles.push_back(std::move(tile));
    }

    // Gathered before the font is chosen, because a font is accepted only if it has glyphs for all
    // of them.
    std::vector<std::string> labels;
    for (const Tile& tile : tiles) labels.push_back(tile.label);
    std::string tried;
    std::unique_ptr<LabelWriter> writer = FindTrueTypeFont(font_path, labels, tried);
    // Null is possible only without --font; a named font that cannot be used throws instead.
    if (!writer) {
        Print(stderr, "tavrin-host: no TrueType font with Japanese glyphs found (looked for " + tried +
                          "); labelling by number and transliterated name. Install fonts-ipafont-gothic or pass --font PATH.\n");
        writer = AsciiLabels();
    }

    // Rounds up: 12 tiles give (12 + 4) / 5 = 3 rows.
    const int32_t rows = int32_t(tiles.size() + COLUMNS - 1) / COLUMNS;
    // The cell height depends on the writer's line height, so the writer must be settled first. A
    // 320x240 picture with 16-pixel lines makes a cell 240 + 4 + 16 + 4 = 264 high.
    const int32_t cell_w = original.width, cell_h = original.height + PAD + writer->line_height() + PAD;
    Canvas sheet;
    sheet.width = GAP + COLUMNS * (cell_w + GAP);
    sheet.height = GAP + rows * (cell_h + GAP);
    sheet.rgb.resize(size_t(sheet.width) * sheet.height * 3);
    sheet.Fill(0, 0, sheet.width, sheet.height, BACKGROUND);
    for (size_t i = 0; i < tiles.size(); ++i) {
        // With those cells, tile 7 falls in column 2 of row 1: x = 8 + 2 * 328 = 664, y = 8 + 272
        // = 280.
        const int32_t x = GAP + int32_t(i % COLUMNS) * (cell_w + GAP), y = GAP + int32_t(i / COLUMNS) * (cell_h + GAP);
        for (int32_t row = 0; row < original.height; ++row)
            std::copy_n(&tiles[i].picture.pixels[size_t(row) * original.width * 3], size_t(original.width) * 3,
                        &sheet.rgb[3 * (size_t(y + row) * sheet.width + x)]);
        writer->Write(sheet, x, y + original.height + PAD, cell_w, tiles[i].label);
    }

    Picture png;
    png.width = sheet.width;
    png.height = sheet.height;
    png.channels = 3;
    png.pixels = std::move(sheet.rgb);
    // Encoding comes before the output is opened, so an error up to here leaves out_path
    // untouched.
    const std::vector<uint8_t> bytes = EncodePng(png);
    OutputStream out(out_path);
    out.Write(bytes.data(), bytes.size());
    out.Commit();
    Print(stdout, "wrote " + out_path + " (" + std::to_string(tiles.size()) + " tiles, " + std::to_string(png.width) + "x" +
                      std::to_string(png.height) + ")\n");
    return 0;
}
