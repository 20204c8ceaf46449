// Setting the parsed control options on a session. Kept apart from the parsing, which needs no
// plug-in and no Windows, so that the fuzzer can build that natively.
#include "tools/host/control_session.h"

#include "shared/host_error.h"
#include "tools/host/plugin.h"
#include "tools/host/text.h"
#include "shared/controls.h"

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
    if (value < lo || value > hi) throw HostError(TrackRangeMessage(option, value, lo, hi, Cp932ToUtf8(t.track_names[track])));
}

void ApplyControlOptions(const ControlOptions& o, Session& s) {
    const std::vector<ControlMove> moves = ControlMoves(o);
    for (const ControlMove& m : moves) {
        if (m.is_track)
            CheckTrackValue(s, m.index, m.value, m.option);
        else
            CheckExists(s, false, m.index, m.option);
    }
    for (const ControlMove& m : moves) {
        if (m.is_track)
            s.MoveTrack(m.index, m.value);
        else
            s.SetCheck(m.index, m.value);
    }
}
