// OnSettingsChanged keeps the tracks and the first two checks consistent after the user moved one
// control, applies the kernel rules, and shows in the caption whether a preset is in use.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the settings handler must run on processors without SSE2: build it with -mno-sse -mno-sse2"
#endif

#include "boundaries/editor/settings_handler.h"

#include <stdio.h>

#include "shared/controls.h"

const char* const FilterName = "Tavrin";

int32_t HOST_CDECL OnSettingsChanged(FilterTable* live, int32_t status) {
    int32_t* tracks = live->track_values;
    int32_t* checks = live->check_values;

    if (status == TRACK_CHANGED_STATUS + TRACK_DIVISOR) {
        // A divisor set by hand is neither computed nor a preset's.
        checks[CHECK_AUTO_DIVISOR] = 0;
        checks[CHECK_USE_PRESET] = 0;
    } else if (status >= TRACK_CHANGED_STATUS && status < TRACK_CHANGED_STATUS + KERNEL_TAPS) {
        checks[CHECK_USE_PRESET] = 0;
    } else if (status == TRACK_CHANGED_STATUS + TRACK_PRESET) {
        checks[CHECK_USE_PRESET] = 1;
    }

    if (checks[CHECK_AUTO_DIVISOR]) ApplyAutoDivisor(tracks);

    if (checks[CHECK_USE_PRESET]) {
        CopyPreset(tracks);
        char caption[260];  // the longest caption, name plus the longest preset name, is 34 bytes
        snprintf(caption, sizeof caption, "%s #preset %s", FilterName, PresetNames[PresetRow(tracks)]);
        SetWindowCaption(live->window, caption);
    } else {
        SetWindowCaption(live->window, FilterName);
    }

    live->host->refresh_window(live);
    return 1;
}
