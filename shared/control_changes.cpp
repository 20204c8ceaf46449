// The settings window's rules, written once for the editor's handler and the playground.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the settings window's rules run on processors without SSE2: build them with -mno-sse -mno-sse2"
#endif

#include "shared/control_changes.h"

#include <stdio.h>

#include "shared/controls.h"

const char* const FilterName = "Tavrin";

void ApplyControlChange(int32_t* tracks, int32_t* checks, int32_t moved) {
    if (moved == TRACK_DIVISOR) {
        // A divisor set by hand is neither computed nor a preset's.
        checks[CHECK_AUTO_DIVISOR] = 0;
        checks[CHECK_USE_PRESET] = 0;
    } else if (moved >= 0 && moved < KERNEL_TAPS) {
        checks[CHECK_USE_PRESET] = 0;
    } else if (moved == TRACK_PRESET) {
        checks[CHECK_USE_PRESET] = 1;
    }
    if (checks[CHECK_AUTO_DIVISOR]) ApplyAutoDivisor(tracks);
    if (checks[CHECK_USE_PRESET]) CopyPreset(tracks);
}

void ControlsCaption(const int32_t* tracks, const int32_t* checks, char* caption, size_t size) {
    if (checks[CHECK_USE_PRESET])
        snprintf(caption, size, "%s #preset %s", FilterName, PresetNames[PresetRow(tracks)]);
    else
        snprintf(caption, size, "%s", FilterName);
}
