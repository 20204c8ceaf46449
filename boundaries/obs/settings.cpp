/*
 * Translates between OBS's stored settings and the filter's own. One set of keys ties the
 * defaults, the property controls and the reading together, so a key changed in one place must
 * change in all of them. On reading, the preset, kernel and divisor are turned into text and go
 * through the string parameters' parser, while the checks and the amount are set directly. The
 * result is then settled into the kernel and blend weight that the frames use.
 */
#include "boundaries/obs/settings.h"

#include <string>

#include "core/amount.h"
#include "shared/controls.h"

namespace {

// OBS's values for the frei0r parameters that take text: an integer list entry for the preset
// (NO_PRESET for none), and an integer divisor with AUTO_DIVISOR for automatic.
constexpr const char* KERNEL_KEYS[KERNEL_TAPS] = {"kernel00", "kernel01", "kernel02", "kernel10", "kernel11",
                                                  "kernel12", "kernel20", "kernel21", "kernel22"};

std::string PresetText(long long value) { return value == NO_PRESET ? std::string() : std::to_string(value); }
std::string DivisorText(long long value) { return value == AUTO_DIVISOR ? std::string("auto") : std::to_string(value); }

// Sets string parameter `index` from `text`, noting the line a refused one earns.
void SetText(ParamIndex index, const std::string& text, UserSettings& settings, std::vector<std::string>& refused) {
    if (!SetStringParam(index, text.c_str(), settings)) refused.push_back(BadValueMessage(index, text.c_str()));
}

// A preset shows its kernel and divisor in the coefficients' sliders, which it overrides: they are
// greyed out while one is chosen.
bool PresetChosen(obs_properties_t* props, obs_property_t*, obs_data_t* data) {
    // The range test guards the index into PRESETS: a stored value equal to PRESET_COUNT counts as
    // no choice, so nothing is looked up and the sliders stay enabled.
    const long long preset = obs_data_get_int(data, ParamKey(PARAM_PRESET));
    const bool chosen = preset >= 0 && preset < PRESET_COUNT;
    if (chosen) {
        // This overwrites the stored coefficients, so going back to no preset leaves the preset's
        // numbers in the sliders as a starting point.
        for (int tap = 0; tap < KERNEL_TAPS; ++tap) obs_data_set_int(data, KERNEL_KEYS[tap], PRESETS[preset].kernel[tap]);
        obs_data_set_int(data, ParamKey(PARAM_DIVISOR), PRESETS[preset].kernel[TRACK_DIVISOR]);
    }
    // Runs in both cases, since leaving a preset has to enable the sliders again.
    for (int tap = 0; tap < KERNEL_TAPS; ++tap) obs_property_set_enabled(obs_properties_get(props, KERNEL_KEYS[tap]), !chosen);
    obs_property_set_enabled(obs_properties_get(props, ParamKey(PARAM_DIVISOR)), !chosen);
    // True tells OBS to refresh the properties view, which shows the new values and the greyed-out
    // state.
    return true;
}

}  // namespace

// No bounds check: `tap` must be within 0..KERNEL_TAPS-1.
const char* CoefficientKey(int tap) { return KERNEL_KEYS[tap]; }

void SetDefaults(obs_data_t* data) {
    // The same defaults that ReadSettings starts from. OBS keeps them apart from the user's values
    // and uses them only where a key has none.
    const UserSettings d = DefaultSettings();
    obs_data_set_default_int(data, ParamKey(PARAM_PRESET), d.preset);
    for (int tap = 0; tap < KERNEL_TAPS; ++tap) obs_data_set_default_int(data, KERNEL_KEYS[tap], d.kernel[tap]);
    obs_data_set_default_int(data, ParamKey(PARAM_DIVISOR), d.divisor);
    for (ParamIndex b : {PARAM_Y, PARAM_CHROMA, PARAM_VECTOR}) obs_data_set_default_bool(data, ParamKey(b), PARAMS[b].default_on);
    obs_data_set_default_double(data, ParamKey(PARAM_AMOUNT), PARAMS[PARAM_AMOUNT].default_number);
}

obs_properties_t* MakeProperties() {
    obs_properties_t* props = obs_properties_create();
    obs_property_t* preset = obs_properties_add_list(props, ParamKey(PARAM_PRESET), obs_module_text("preset"),
                                                     OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
    obs_property_list_add_int(preset, obs_module_text("preset.none"), NO_PRESET);
    for (int i = 0; i < PRESET_COUNT; ++i) {
        // Row 3, for example, takes its label from the locale key "preset.3" and stores 3, the
        // number PresetChosen uses as its index into PRESETS.
        const std::string key = "preset." + std::to_string(i);
        obs_property_list_add_int(preset, obs_module_text(key.c_str()), i);
    }
    obs_property_set_modified_callback(preset, PresetChosen);
    for (int tap = 0; tap < KERNEL_TAPS; ++tap)
        obs_properties_add_int_slider(props, KERNEL_KEYS[tap], obs_module_text(KERNEL_KEYS[tap]), TRACK_MIN[tap], TRACK_MAX[tap], 1);
    // 0 below the divisor's range: the automatic divisor, as the frei0r parameter's "auto".
    obs_properties_add_int_slider(props, ParamKey(PARAM_DIVISOR), obs_module_text("divisor"), AUTO_DIVISOR,
                                  TRACK_MAX[TRACK_DIVISOR], 1);
    for (ParamIndex b : {PARAM_Y, PARAM_CHROMA, PARAM_VECTOR}) obs_properties_add_bool(props, ParamKey(b), obs_module_text(ParamKey(b)));
    obs_properties_add_float_slider(props, ParamKey(PARAM_AMOUNT), obs_module_text("amount"), PARAMS[PARAM_AMOUNT].lowest,
                                    PARAMS[PARAM_AMOUNT].highest, 0.001);
    return props;
}

UserSettings ReadSettings(obs_data_t* data, std::vector<std::string>& refused) {
    UserSettings settings = DefaultSettings();
    SetText(PARAM_PRESET, PresetText(obs_data_get_int(data, ParamKey(PARAM_PRESET))), settings, refused);
    // The nine coefficients form one text parameter, joined by single spaces in KERNEL_KEYS order,
    // as in "0 -1 0 -1 5 -1 0 -1 0". They are therefore taken or refused together, with one line
    // for all.
    std::string kernel;
    for (int tap = 0; tap < KERNEL_TAPS; ++tap)
        kernel += (tap ? " " : "") + std::to_string(obs_data_get_int(data, KERNEL_KEYS[tap]));
    SetText(PARAM_KERNEL, kernel, settings, refused);
    SetText(PARAM_DIVISOR, DivisorText(obs_data_get_int(data, ParamKey(PARAM_DIVISOR))), settings, refused);
    for (ParamIndex b : {PARAM_Y, PARAM_CHROMA, PARAM_VECTOR}) *BoolParamField(settings, b) = obs_data_get_bool(data, ParamKey(b));
    const double amount = obs_data_get_double(data, ParamKey(PARAM_AMOUNT));
    if (!SetNumberParam(PARAM_AMOUNT, amount, settings)) refused.push_back(BadNumberMessage(PARAM_AMOUNT, amount));
    return settings;
}

FrameSettings ReadFrameSettings(obs_data_t* data) {
    std::vector<std::string> refused;
    const UserSettings user = ReadSettings(data, refused);
    // The line goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    for (const std::string& line : refused) blog(LOG_WARNING, "[tavrin] %s", line.c_str());
    return FrameSettings{SettleKernel(user), AmountWeight(user.amount)};
}
