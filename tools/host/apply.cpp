// tavrin-host apply PLUGIN IN OUT [options]: one picture, or every frame of a Y4M stream, through
// the plug-in with the controls set as the options say.
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "shared/host_error.h"
#include "tools/host/commands.h"
#include "tools/host/control_session.h"
#include "tools/host/plugin.h"
#include "tools/host/process_stats.h"
#include "tools/host/streams.h"
#include "tools/host/text.h"
#include "tools/host/y4m.h"
#include "core/picture_frame.h"
#include "shared/picture.h"

namespace {

const char USAGE[] =
    "usage: tavrin-host apply PLUGIN IN OUT [--preset N | --kernel a,b,c,d,e,f,g,h,i [--divisor D] "
    "[--no-auto-divisor]] [--y|--no-y] [--cbcr|--no-cbcr] [--sse2|--no-sse2] [--threads N]";

bool NamesPicture(const std::string& path) {
    return HasExtension(path, ".png") || HasExtension(path, ".jpg") || HasExtension(path, ".jpeg") || HasExtension(path, ".bmp");
}

std::string Values(const std::vector<int32_t>& values) {
    std::string s;
    for (int32_t v : values) s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

void FilterPicture(Session& session, Picture& picture, OutputStream& out, FILE* report, const std::string& out_name) {
    FrameBuffers frame(picture.width, picture.height);
    PictureToFrame(picture, frame.current.data());
    FrameToPicture(session.Filter(frame), picture);
    const std::vector<uint8_t> png = EncodePng(picture);
    out.Write(png.data(), png.size());
    out.Commit();
    Print(report, "wrote " + out_name + " (" + std::to_string(picture.width) + "x" + std::to_string(picture.height) + ")\n");
}

// Progress for a person watching: only when standard error is a terminal, at most a few times a second.
class Progress {
public:
    Progress() : shown_(_isatty(_fileno(stderr)) != 0) {}
    ~Progress() {
        if (shown_ && last_) fputs("\n", stderr);
    }
    void Frame(int64_t n) {
        if (!shown_) return;
        const ULONGLONG now = GetTickCount64();
        if (last_ && now - last_ < 200) return;
        last_ = now;
        fprintf(stderr, "\rtavrin-host: frame %lld", static_cast<long long>(n));
        fflush(stderr);
    }

private:
    bool shown_;
    ULONGLONG last_ = 0;
};

void ReportStats(bool stats, const std::string& when) {
    if (stats) Print(stderr, "tavrin-host: stats " + when + ": " + DescribeStats(CurrentProcessStats()) + "\n");
}

// A Y4M stream with its header and first frame read, so that a stream refused before it has a
// whole frame is refused before anything is set up or printed.
struct Y4mInput {
    std::string header;  // with its '\n': the output has the input's format, so its header too
    Y4mFormat format;
    std::string frame_line;
    std::vector<uint8_t> data;
};

// The next frame's header line and samples into `y4m`; false at the end of the stream.
bool ReadY4mFrame(InputStream& in, Y4mInput& y4m, int64_t number) {
    if (!in.ReadLine(y4m.frame_line, Y4M_LINE_LIMIT, "a frame header")) return false;
    CheckY4mFrameHeader(y4m.frame_line, in.name(), number);
    if (in.Read(y4m.data.data(), y4m.data.size()) != y4m.data.size())
        throw HostError(in.name() + ": frame " + std::to_string(number) + " is cut short");
    return true;
}

Y4mInput StartY4m(InputStream& in) {
    Y4mInput y4m;
    in.ReadLine(y4m.header, Y4M_LINE_LIMIT, "the Y4M header");
    y4m.format = ParseY4mHeader(y4m.header, in.name());
    y4m.header += '\n';
    y4m.data.resize(y4m.format.frame_bytes());
    if (!ReadY4mFrame(in, y4m, 1)) throw HostError(in.name() + ": the Y4M stream has no frames");
    return y4m;
}

void FilterY4m(Session& session, InputStream& in, Y4mInput& y4m, OutputStream& out, FILE* report,
               const std::string& out_name, bool stats) {
    const Y4mFormat& format = y4m.format;
    FrameBuffers frame(format.width, format.height);
    int64_t frames = 0;
    {
        Progress progress;
        do {
            Y4mToFrame(format, y4m.data.data(), frame.current.data());
            FrameToY4m(format, session.Filter(frame), y4m.data.data());
            // The header waits for the first whole frame: a stream refused before it leaves no output.
            if (frames == 0) out.Write(y4m.header.data(), y4m.header.size());
            y4m.frame_line += '\n';
            out.Write(y4m.frame_line.data(), y4m.frame_line.size());
            out.Write(y4m.data.data(), y4m.data.size());
            // Downstream gets every whole frame at once, and nothing of a frame that failed.
            if (out.is_standard()) out.Flush();
            progress.Frame(++frames);
            if (frames == 1) ReportStats(stats, "after frame 1");
        } while (ReadY4mFrame(in, y4m, frames + 1));
    }
    out.Commit();
    ReportStats(stats, "after frame " + std::to_string(frames));
    Print(report, "wrote " + out_name + " (" + std::to_string(frames) + " frames of " + std::to_string(format.width) +
                      "x" + std::to_string(format.height) + ")\n");
}

}  // namespace

int RunApply(Words args) {
    // Hidden, for the soak: the process's handles, threads and memory after the first and the last frame.
    const auto stats_word = std::find(args.begin(), args.end(), "--stats");
    const bool stats = stats_word != args.end();
    if (stats) args.erase(stats_word);
    const ControlOptions options = TakeControlOptions(args);
    if (args.size() != 3) throw HostError(USAGE);
    const std::string &plugin_path = args[0], &in_path = args[1], &out_path = args[2];
    const Plugin plugin = LoadPlugin(plugin_path);
    InputStream in(in_path);
    const bool y4m = in.Peek(sizeof Y4M_MAGIC - 1) == Y4M_MAGIC;
    if (!y4m && out_path != STANDARD_STREAM && !HasExtension(out_path, ".png"))
        throw HostError(out_path + ": pictures are written as PNG; name the output *.png");
    if (y4m && NamesPicture(out_path)) throw HostError(out_path + ": a Y4M stream is written as Y4M, not as a picture");

    // The input is read and checked before the session is made: a command that fails on its input
    // prints nothing but its error.
    Picture picture;
    Y4mInput stream;
    if (y4m)
        stream = StartY4m(in);
    else
        picture = DecodePicture(in.ReadAll(PICTURE_FILE_LIMIT), in.name(), ", nor a Y4M stream");

    Session session(plugin, options.threads.value_or(ProcessorCount()));
    ApplyControlOptions(options, session);
    OutputStream out(out_path);
    // With the frames on standard output, everything else goes to standard error.
    FILE* report = out_path == STANDARD_STREAM ? stderr : stdout;
    Print(report, "caption: " + Cp932ToUtf8(session.caption().c_str()) + "\ntracks: " + Values(session.tracks()) +
                      "\nchecks: " + Values(session.checks()) + "\n");

    const std::string out_name = out_path == STANDARD_STREAM ? "standard output" : out_path;
    if (y4m)
        FilterY4m(session, in, stream, out, report, out_name, stats);
    else
        FilterPicture(session, picture, out, report, out_name);
    return 0;
}
