// tavrin-host apply PLUGIN IN OUT [options]: one picture, or every frame of a Y4M stream, through
// the plug-in with the controls set as the options say.
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "host/commands.h"
#include "host/control_options.h"
#include "host/host_error.h"
#include "host/picture.h"
#include "host/plugin.h"
#include "host/process_stats.h"
#include "host/streams.h"
#include "host/text.h"
#include "host/y4m.h"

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

void FilterPicture(Session& session, InputStream& in, OutputStream& out, FILE* report, const std::string& out_name) {
    Picture picture = DecodePicture(in.ReadAll(PICTURE_FILE_LIMIT), in.name());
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

void FilterY4m(Session& session, InputStream& in, OutputStream& out, FILE* report, const std::string& out_name,
               bool stats) {
    std::string header;
    in.ReadLine(header, Y4M_LINE_LIMIT, "the Y4M header");
    const Y4mFormat format = ParseY4mHeader(header, in.name());
    header += '\n';  // the output has the input's format, so its header too

    std::vector<uint8_t> data(format.frame_bytes());
    FrameBuffers frame(format.width, format.height);
    std::string line;
    int64_t frames = 0;
    {
        Progress progress;
        while (in.ReadLine(line, Y4M_LINE_LIMIT, "a frame header")) {
            CheckY4mFrameHeader(line, in.name(), frames + 1);
            if (in.Read(data.data(), data.size()) != data.size())
                throw HostError(in.name() + ": frame " + std::to_string(frames + 1) + " is cut short");
            Y4mToFrame(format, data.data(), frame.current.data());
            FrameToY4m(format, session.Filter(frame), data.data());
            // The header waits for the first whole frame: a stream refused before it leaves no output.
            if (frames == 0) out.Write(header.data(), header.size());
            line += '\n';
            out.Write(line.data(), line.size());
            out.Write(data.data(), data.size());
            // Downstream gets every whole frame at once, and nothing of a frame that failed.
            if (out.is_standard()) out.Flush();
            progress.Frame(++frames);
            if (frames == 1) ReportStats(stats, "after frame 1");
        }
    }
    if (frames == 0) throw HostError(in.name() + ": the Y4M stream has no frames");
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

    Session session(plugin, options.threads.value_or(ProcessorCount()));
    ApplyControlOptions(options, session);
    // With the frames on standard output, everything else goes to standard error.
    FILE* report = out_path == STANDARD_STREAM ? stderr : stdout;
    Print(report, "caption: " + Cp932ToUtf8(session.caption().c_str()) + "\ntracks: " + Values(session.tracks()) +
                      "\nchecks: " + Values(session.checks()) + "\n");

    OutputStream out(out_path);
    const std::string out_name = out_path == STANDARD_STREAM ? "standard output" : out_path;
    if (y4m)
        FilterY4m(session, in, out, report, out_name, stats);
    else
        FilterPicture(session, in, out, report, out_name);
    return 0;
}
