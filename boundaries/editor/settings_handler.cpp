// OnSettingsChanged: the settings window's rules (shared/control_changes.h) applied to the live
// record, the caption set, and the window redrawn from the live values.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the settings handler must run on processors without SSE2: build it with -mno-sse -mno-sse2"
#endif

#include "boundaries/editor/settings_handler.h"

#include "shared/control_changes.h"
#include "shared/controls.h"

int32_t HOST_CDECL OnSettingsChanged(FilterTable* live, int32_t status) {
    const bool track = status >= TRACK_CHANGED_STATUS && status < TRACK_CHANGED_STATUS + TRACK_COUNT;
    ApplyControlChange(live->track_values, live->check_values, track ? status - TRACK_CHANGED_STATUS : NO_TRACK_MOVED);

    char caption[260];  // the longest caption, name plus the longest preset name, is 34 bytes
    ControlsCaption(live->track_values, live->check_values, caption, sizeof caption);
    SetWindowCaption(live->window, caption);

    live->host->refresh_window(live);
    return 1;
}
