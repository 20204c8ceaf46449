// Setting the parsed control options on a session. Kept apart from the parsing, which needs no
// plug-in and no Windows, so that the fuzzer can build that natively.
#include "host/control_options.h"

#include "host/host_error.h"
#include "host/plugin.h"
#include "host/text.h"
#include "settings/controls.h"

namespace {

void CheckExists(const Session& s, bool is_track, int32_t index, const std::string& option) {
    const int32_t count = is_track ? s.table().track_count : s.table().check_count;
    if (index >= count)
        throw HostError(option + ": this plug-in has no " + (is_track ? "track " : "check ") + std::to_string(index));
}

}  // namespace

void CheckTrackValue(const Session& s, int32_t track, int32_t value, const std::string& option) {
    CheckExists(s, true, track, option);
    const FilterTable& t = s.table();
    const int32_t lo = t.track_min[track], hi = t.track_max[track];
    if (value < lo || value > hi)
        throw HostError(option + ": " + std::to_string(value) + " is outside the range " + std::to_string(lo) + ".." +
                        std::to_string(hi) + " of track \"" + Cp932ToUtf8(t.track_names[track]) + "\"");
}

void ApplyControlOptions(const ControlOptions& o, Session& s) {
    struct Move {
        bool is_track;
        int32_t index, value;
        std::string option;
    };
    std::vector<Move> moves;
    if (o.kernel)
        for (int32_t n = 0; n < KERNEL_TAPS; ++n) moves.push_back({true, n, (*o.kernel)[size_t(n)], "--kernel"});
    if (o.divisor) moves.push_back({true, TRACK_DIVISOR, *o.divisor, "--divisor"});
    if (o.no_auto_divisor) moves.push_back({false, CHECK_AUTO_DIVISOR, 0, "--no-auto-divisor"});
    if (o.preset) moves.push_back({true, TRACK_PRESET, *o.preset, "--preset"});
    if (o.y) moves.push_back({false, CHECK_APPLY_Y, *o.y ? 1 : 0, "--y/--no-y"});
    if (o.cbcr) moves.push_back({false, CHECK_APPLY_CBCR, *o.cbcr ? 1 : 0, "--cbcr/--no-cbcr"});
    if (o.sse2) moves.push_back({false, CHECK_SSE2, *o.sse2 ? 1 : 0, "--sse2/--no-sse2"});

    for (const Move& m : moves) {
        if (m.is_track)
            CheckTrackValue(s, m.index, m.value, m.option);
        else
            CheckExists(s, false, m.index, m.option);
    }
    for (const Move& m : moves) {
        if (m.is_track)
            s.MoveTrack(m.index, m.value);
        else
            s.SetCheck(m.index, m.value);
    }
}
