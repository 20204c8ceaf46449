// The description's word on which parameter sets each track and check, against the parameters'
// own rule (FillControls): the panels label a parameter with the controls it moves.
#include <gtest/gtest.h>

#include "pipeline/description.h"

namespace {

// The settings with parameter `index` away from its default, far enough to show in every control
// it sets (the last preset: the preset track's default is row 0).
UserSettings Moved(int index) {
    UserSettings s = DefaultSettings();
    switch (index) {
        case PARAM_PRESET: s.preset = PRESET_COUNT - 1; break;
        case PARAM_KERNEL:
            for (int32_t& k : s.kernel) k = 2;
            break;
        case PARAM_DIVISOR: s.divisor = DIVISOR_MAX; break;
        case PARAM_WORKERS: s.workers = 2; break;
        case PARAM_AMOUNT: s.amount = 0.5; break;
        default: *BoolParamField(s, index) = !*BoolParamField(s, index);
    }
    return s;
}

}  // namespace

TEST(Description, EachControlNamesTheParameterThatMovesIt) {
    int32_t tracks[TRACK_COUNT], checks[CHECK_COUNT];
    FillControls(DefaultSettings(), tracks, checks);
    for (int index = 0; index < PARAM_COUNT; ++index) {
        SCOPED_TRACE(PARAMS[index].name);
        int32_t moved_tracks[TRACK_COUNT], moved_checks[CHECK_COUNT];
        FillControls(Moved(index), moved_tracks, moved_checks);
        for (int32_t t = 0; t < TRACK_COUNT; ++t)
            EXPECT_EQ(moved_tracks[t] != tracks[t], TRACK_WORDS[t].parameter == index) << "track " << t;
        for (int32_t c = 0; c < CHECK_COUNT; ++c)
            EXPECT_EQ(moved_checks[c] != checks[c], CHECK_WORDS[c].parameter == index) << "check " << c;
    }
}
