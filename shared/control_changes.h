// How the controls stay consistent when the user moves one, and the caption that says whether a
// preset is in use: the editor's settings window's rules, for every boundary that shows the
// controls (the editor's DLL, the playground).
#pragma once

#include <stddef.h>
#include <stdint.h>

// The display name the window is captioned with.
extern const char* const FilterName;

// A change that names no track: a check was set, or something else changed.
inline constexpr int32_t NO_TRACK_MOVED = -1;

// After track `moved` (0..10, or NO_TRACK_MOVED) changed: a divisor set by hand turns off the
// automatic divisor and the preset, a coefficient the preset, a preset number turns the preset on;
// then the kernel rules apply (the automatic divisor, the preset copy), writing the tracks.
void ApplyControlChange(int32_t* tracks, int32_t* checks, int32_t moved);

// The caption for the controls as they stand: the display name, or "%s #preset %s" with the
// display name and the preset's name while a preset is in use (code page 932 bytes, as the
// names). `size` of 64 holds every caption.
void ControlsCaption(const int32_t* tracks, const int32_t* checks, char* caption, size_t size);
