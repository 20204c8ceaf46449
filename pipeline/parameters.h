// The frei0r parameters: their table (name, type, the accepted form), the user's settings they
// parse into, and how those settings settle into the kernel before every frame. Pure functions
// with no state, so that the tests and the fuzzer call them directly.
#pragma once

#include <stdint.h>

#include <string>

#include "core/kernel.h"
#include "shared/controls.h"

enum ParamIndex : int {
    PARAM_PRESET,
    PARAM_KERNEL,
    PARAM_DIVISOR,
    PARAM_Y,
    PARAM_CHROMA,
    PARAM_VECTOR,
    PARAM_WORKERS,
    PARAM_AMOUNT,
    PARAM_COUNT
};

enum class ParamType { Bool, String, Double };

struct ParamSpec {
    const char* name;
    ParamType type;
    const char* form;  // the explanation the host shows, and what a bad value is told it should be
    const char* default_text;  // a string parameter's default
    bool default_on;           // a bool parameter's default
    double default_number;     // a double parameter's default
    // The range a value is held to: the number a string holds (each coefficient of the kernel), 0..1
    // for a bool and the amount. The form names it; the panels and documents show it.
    double lowest, highest;
};

extern const ParamSpec PARAMS[PARAM_COUNT];

inline constexpr int32_t NO_PRESET = -1;
inline constexpr int32_t AUTO_DIVISOR = 0;
inline constexpr int32_t EVERY_PROCESSOR = 0;

// What the user asked for, kept apart from the controls it settles into (which the kernel rules rewrite).
struct UserSettings {
    int32_t preset;  // a row of PresetTable, or NO_PRESET
    int32_t kernel[KERNEL_TAPS];
    int32_t divisor;  // DIVISOR_MIN..DIVISOR_MAX, or AUTO_DIVISOR
    bool y;
    bool chroma;
    bool vector;
    int32_t workers;  // 1..MAX_WORKERS, or EVERY_PROCESSOR of the affinity mask
    double amount;    // 0..1, settled (core/amount.h)

    bool operator==(const UserSettings&) const = default;
};

// The settings of the table's defaults, which leave every frame unchanged.
UserSettings DefaultSettings();

// Parses `text` (UTF-8, NUL-terminated) as the value of string parameter `index`. On success the
// parameter's field of `settings` takes the value and the result is true; a malformed or
// out-of-range value (or an index that is not a string parameter) leaves `settings` as it was.
bool ParseStringParam(int index, const char* text, UserSettings& settings);

// Sets string parameter `index` of `settings` from `text`; a value the parameter refuses sets its
// default instead, so that what a host saved renders as it showed. True when `text` was taken.
bool SetStringParam(int index, const char* text, UserSettings& settings);

// Sets the amount from a value as a host gives it (settled: clamped to 0..1, NaN the default).
// False when the value was not in 0..1 as given.
bool SetAmount(double value, UserSettings& settings);

// Sets number parameter `index` of `settings` from a value as a host gives it, by that parameter's
// rule (the amount's: SetAmount); false when the value was not within the parameter's range as
// given, or `index` is no number parameter. BadNumberMessage is the line a refused one earns.
bool SetNumberParam(int index, double value, UserSettings& settings);
std::string BadNumberMessage(int index, double value);

// A bool is on at 0.5 and above; NaN is off.
bool BoolParamValue(double value);

// The bool field of `settings` for bool parameter `index`; null for any other index.
bool* BoolParamField(UserSettings& settings, int index);

// Tracks 0..10 and checks 0..4 as the editor's controls would stand for these settings: a preset
// sets the preset check and track, the kernel tracks 0..8, a divisor track 9 (or, with `auto`,
// the automatic-divisor check). SettleControls (core/kernel.h) then settles the kernel.
void FillControls(const UserSettings& settings, int32_t* tracks, int32_t* checks);

// The kernel these settings stand for, by the editor's own rules: the controls filled, then settled.
SettledKernel SettleKernel(const UserSettings& settings);

// What a frame is filtered with for these settings (pipeline/frame_pipeline.h): the settled kernel
// and the amount's weight. The one place a host's settings become a frame's.
struct FrameSettings;
FrameSettings SettleFrame(const UserSettings& settings);

// The one line a bad value earns on stderr: the parameter, the value as given (control bytes,
// invalid UTF-8 and anything past 80 bytes shown escaped or cut, so a host's garbage cannot drive
// the terminal), the accepted form, and the default that is used instead. No newline.
std::string BadValueMessage(int index, const char* text);

// The same for an amount outside 0..1 (or NaN), with the value that is used instead.
std::string BadAmountMessage(double value);

// A double as the bad-value log keys it and the message shows it: the shortest text that reads
// back as the same value.
std::string NumberText(double value);
