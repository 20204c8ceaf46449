// Writes the description (pipeline/description.h) out as JSON on standard output: what
// pipeline/description.json holds, and editors/generate reads.
//   describe               the description
//   describe --dll-labels  the labels and preset names as the editor's plug-in holds them, code
//                          page 932 in hex, for the test that compares them with the description's
#include <stdio.h>
#include <string.h>

#include <string>

#include "pipeline/description.h"

namespace {

// Builds a JSON string literal, quotes included. The bytes are read as unsigned so that those from
// 0x80 up, which make up UTF-8 text, are not taken for control characters where char is signed;
// they pass through unchanged.
std::string Quoted(const char* text) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += char(*p);
        } else if (*p < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", *p);
            out += escaped;
        } else {
            out += char(*p);
        }
    }
    return out + "\"";
}

// Two lower-case digits a byte, up to the NUL. Code page 932 bytes are not valid UTF-8 in general,
// so they could not stand in the JSON as they are. Unsigned again: a negative char would be
// widened and print as ffffff83 instead of 83.
std::string Hex(const char* bytes) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes); *p; ++p) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02x", *p);
        out += pair;
    }
    return out + "\"";
}

std::string Integers(const int32_t* values, int32_t count) {
    std::string out = "[";
    for (int32_t i = 0; i < count; ++i) out += (i ? ", " : "") + std::to_string(values[i]);
    return out + "]";
}

// A whole number as an integer (NumberText would give 2560 as 2.56e+03), any other as NumberText.
std::string Number(double value) {
    // The order matters: NaN fails the first test and the bounds come before the cast, because
    // converting a double that int64_t cannot hold is undefined. Up to 1e15 a double holds every
    // whole number exactly. 2.5 casts to 2, differs, and goes to NumberText.
    const bool whole = value == value && value >= -1e15 && value <= 1e15 && value == double(int64_t(value));
    return whole ? std::to_string(int64_t(value)) : NumberText(value);
}

const char* TypeName(ParamType type) {
    switch (type) {
        case ParamType::Bool: return "bool";
        case ParamType::String: return "string";
        case ParamType::Double: return "double";
    }
    return "";
}

// The default as a JSON value, so only text is quoted. A type added to ParamType needs a case here
// and in TypeName, or its entry would have nothing after the "default" key.
std::string Default(const ParamSpec& p) {
    switch (p.type) {
        case ParamType::Bool: return p.default_on ? "true" : "false";
        case ParamType::String: return Quoted(p.default_text);
        case ParamType::Double: return Number(p.default_number);
    }
    return "";
}

// One entry a line, in the order of the tables, so that a change reads as one line of a diff.
void Print(const char* key, int32_t count, std::string (*line)(int32_t), bool last) {
    // JSON allows no trailing comma, so `last` must be true for the final table of the object and
    // for no other.
    printf("  %s: [\n", Quoted(key).c_str());
    for (int32_t i = 0; i < count; ++i) printf("    %s%s\n", line(i).c_str(), i + 1 < count ? "," : "");
    printf("  ]%s\n", last ? "" : ",");
}

// A form with its "{range}" written out as the parameter's lowest..highest.
std::string Ranged(const char* form, const ParamSpec& p) {
    static const std::string RANGE = "{range}";
    std::string text = form;
    const size_t at = text.find(RANGE);
    // Only the first "{range}" is replaced, and a form without one stays as it is. Limits of 1 and
    // 2560 give "1..2560".
    if (at != std::string::npos) text.replace(at, RANGE.size(), Number(p.lowest) + ".." + Number(p.highest));
    return text;
}

// PARAMS and PARAM_WORDS share the index i, so their rows must keep the same order.
std::string Parameter(int32_t i) {
    const ParamSpec& p = PARAMS[i];
    std::string tracks;
    // The tables link from track to parameter; this scan turns the link round. A parameter may
    // have several tracks, listed in ascending order, or none, which gives [].
    for (int32_t t = 0; t < TRACK_COUNT; ++t)
        if (TRACK_WORDS[t].parameter == i) tracks += (tracks.empty() ? "" : ", ") + std::to_string(t);
    std::string check = "null";
    // At most one check is reported: if several named this parameter, the highest index would win.
    for (int32_t c = 0; c < CHECK_COUNT; ++c)
        if (CHECK_WORDS[c].parameter == i) check = std::to_string(c);
    // "form" keeps its "{range}" mark for the reader to fill in, while "form_ja" has it written
    // out.
    return std::string("{\"name\": ") + Quoted(p.name) + ", \"type\": " + Quoted(TypeName(p.type)) +
           ", \"default\": " + Default(p) + ", \"min\": " + Number(p.lowest) + ", \"max\": " + Number(p.highest) +
           ", \"form\": " + Quoted(p.form) + ", \"form_ja\": " + Quoted(Ranged(PARAM_WORDS[i].form_ja, p).c_str()) + ", \"tracks\": [" + tracks + "], \"check\": " + check + "}";
}

std::string Track(int32_t i) {
    return std::string("{\"label\": ") + Quoted(TRACK_WORDS[i].label) + ", \"parameter\": " +
           Quoted(PARAMS[TRACK_WORDS[i].parameter].name) + ", \"default\": " + std::to_string(TRACK_DEFAULTS[i]) +
           ", \"min\": " + std::to_string(TRACK_MIN[i]) + ", \"max\": " + std::to_string(TRACK_MAX[i]) + "}";
}

std::string Check(int32_t i) {
    return std::string("{\"label\": ") + Quoted(CHECK_WORDS[i].label) + ", \"words\": " + Quoted(CHECK_WORDS[i].english) +
           ", \"parameter\": " + Quoted(PARAMS[CHECK_WORDS[i].parameter].name) +
           ", \"default\": " + (CHECK_DEFAULTS[i] ? "true" : "false") + "}";
}

// A PresetTable row is laid out like the tracks: the kernel's taps first, then the divisor at
// TRACK_DIVISOR. PRESETS must list its labels in the same order as those rows.
std::string PresetJson(int32_t i) {
    return std::string("{\"name\": ") + Quoted(PRESETS[i].label) + ", \"words\": " + Quoted(PRESETS[i].words) +
           ", \"does\": " + Quoted(PRESETS[i].does) + ", \"does_ja\": " + Quoted(PRESETS[i].does_ja) +
           ", \"kernel\": " + Integers(PresetTable[i], KERNEL_TAPS) +
           ", \"divisor\": " + std::to_string(PresetTable[i][TRACK_DIVISOR]) + "}";
}

std::string TrackBytes(int32_t i) { return Hex(TRACK_NAMES[i]); }
std::string CheckBytes(int32_t i) { return Hex(CHECK_NAMES[i]); }
std::string PresetBytes(int32_t i) { return Hex(PresetNames[i]); }

}  // namespace

int main(int argc, char** argv) {
    // Anything but no argument or exactly this one ends with status 2 before a byte reaches
    // standard output.
    const bool dll = argc == 2 && strcmp(argv[1], "--dll-labels") == 0;
    if (argc > 1 && !dll) {
        fprintf(stderr, "usage: describe [--dll-labels]\n");
        return 2;
    }
    printf("{\n");
    if (dll) {
        Print("tracks", TRACK_COUNT, TrackBytes, false);
        Print("checks", CHECK_COUNT, CheckBytes, false);
        Print("presets", PRESET_COUNT, PresetBytes, true);
    } else {
        Print("parameters", PARAM_COUNT, Parameter, false);
        Print("tracks", TRACK_COUNT, Track, false);
        Print("checks", CHECK_COUNT, Check, false);
        Print("presets", PRESET_COUNT, PresetJson, true);
    }
    printf("}\n");
    // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
    // that failed earlier. Either gives status 1, so a caller can tell a truncated description
    // from a whole one.
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
