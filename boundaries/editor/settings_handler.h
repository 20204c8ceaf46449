// The settings-change callback and the display name it captions the window with.
#pragma once

#include "boundaries/editor/host_api.h"

extern const char* const FilterName;

int32_t HOST_CDECL OnSettingsChanged(FilterTable* live, int32_t status);

// The one call into the window system, kept apart so that the handler also builds where there are
// no windows (the sanitizer build supplies its own).
void SetWindowCaption(void* window, const char* caption);
