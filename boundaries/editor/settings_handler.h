// The settings-change callback (the display name it captions the window with: shared/control_changes.h).
#pragma once

#include "boundaries/editor/host_api.h"

int32_t HOST_CDECL OnSettingsChanged(FilterTable* live, int32_t status);

// The one call into the window system, kept apart so that the handler also builds where there are
// no windows (the sanitizer build supplies its own).
void SetWindowCaption(void* window, const char* caption);
