// The frei0r parameter parser, fed what a host may pass: one input is a sequence of settings, each
// a selector byte (which parameter, or a bool or amount value) and a NUL-terminated text. After
// every one it aborts when
//  - an amount is left outside 0..1, or not the value given where that was within 0..1 (NaN: 1);
//  - a refused text changed the settings, or an accepted one left a value outside its range;
//  - acceptance disagrees with a second, plainly written reading of the accepted forms (below);
//  - the parsed value, written back out in its plain form, does not parse to itself;
//  - the live record it fills holds a track outside the editor's declared range or a check other
//    than 0 or 1;
//  - the bad-value line is more than one line, carries a control byte or is unbounded.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/parameters.h"
#include "shared/controls.h"

#define FUZZ_NAME "fuzz_frei0r_params"
#include "tools/fuzz/require.h"

namespace {

// ---- The second reading: split into words first, then judge each word --------------------------

bool Space(char c) { return std::strchr(" \t\n\r\f\v", c) != nullptr && c != '\0'; }

// Words separated by spaces; each comma is a word of its own.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (Space(c) || c == ',') {
            if (!word.empty()) words.push_back(word), word.clear();
            if (c == ',') words.push_back(",");
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// A word that is a decimal integer in lo..hi.
bool IntegerWord(const std::string& w, long lo, long hi, long& value) {
    size_t digits = w.size();
    const size_t start = !w.empty() && w[0] == '-' ? 1 : 0;
    if (w.size() == start) return false;
    for (size_t i = start; i < w.size(); ++i)
        if (w[i] < '0' || w[i] > '9') return false;
    // Leading zeros do not count towards the size; anything longer than 12 digits is out of range.
    size_t first = start;
    while (first + 1 < w.size() && w[first] == '0') ++first;
    digits = w.size() - first;
    if (digits > 12) return false;
    errno = 0;
    value = std::strtol(w.c_str(), nullptr, 10);
    return errno == 0 && value >= lo && value <= hi;
}

bool OneInteger(const std::string& text, long lo, long hi, long& value) {
    const std::vector<std::string> w = Words(text);
    return w.size() == 1 && IntegerWord(w[0], lo, hi, value);
}

// What the second reading accepts, and the value(s) it reads.
bool SecondReading(int index, const std::string& text, std::vector<long>& values) {
    const std::vector<std::string> w = Words(text);
    long v = 0;
    switch (index) {
        case PARAM_PRESET:
            if (w.empty()) return values = {NO_PRESET}, true;
            return OneInteger(text, 0, 13, v) && (values = {v}, true);
        case PARAM_DIVISOR:
            if (w.empty() || (w.size() == 1 && w[0] == "auto")) return values = {AUTO_DIVISOR}, true;
            return OneInteger(text, 1, 2560, v) && (values = {v}, true);
        case PARAM_WORKERS:
            if (w.empty()) return values = {EVERY_PROCESSOR}, true;
            return OneInteger(text, 0, 256, v) && (values = {v}, true);
        case PARAM_KERNEL: {
            // value (","? value) x 8: words alternate between values and at most one comma.
            values.clear();
            bool after_value = false;
            for (const std::string& word : w) {
                if (word == ",") {
                    if (!after_value) return false;
                    after_value = false;
                    continue;
                }
                if (!IntegerWord(word, -256, 256, v)) return false;
                values.push_back(v);
                after_value = true;
            }
            return values.size() == 9 && after_value;
        }
    }
    return false;
}

// ---- Checks ------------------------------------------------------------------------------------

std::vector<long> Field(const UserSettings& s, int index) {
    switch (index) {
        case PARAM_PRESET: return {s.preset};
        case PARAM_DIVISOR: return {s.divisor};
        case PARAM_WORKERS: return {s.workers};
        case PARAM_KERNEL: return std::vector<long>(s.kernel, s.kernel + KERNEL_TAPS);
    }
    return {};
}

// The plain written form of a parsed value.
std::string Plain(const UserSettings& s, int index) {
    switch (index) {
        case PARAM_PRESET: return s.preset == NO_PRESET ? "" : std::to_string(s.preset);
        case PARAM_DIVISOR: return s.divisor == AUTO_DIVISOR ? "auto" : std::to_string(s.divisor);
        case PARAM_WORKERS: return std::to_string(s.workers);
        case PARAM_KERNEL: {
            std::string t;
            for (int i = 0; i < KERNEL_TAPS; ++i) t += (i ? (i % 2 ? " " : ", ") : "") + std::to_string(s.kernel[i]);
            return t;
        }
    }
    return "";
}

void CheckLiveRecord(const UserSettings& s) {
    int32_t tracks[TRACK_COUNT], checks[CHECK_COUNT];
    FillControls(s, tracks, checks);
    for (int i = 0; i < TRACK_COUNT; ++i)
        REQUIRE(tracks[i] >= TRACK_MIN[i] && tracks[i] <= TRACK_MAX[i], "track %d is %d", i, tracks[i]);
    for (int i = 0; i < CHECK_COUNT; ++i) REQUIRE(checks[i] == 0 || checks[i] == 1, "check %d is %d", i, checks[i]);
}

void CheckLine(const std::string& m) {
    REQUIRE(m.size() < 600, "the bad-value line has %zu bytes", m.size());
    for (unsigned char c : m) REQUIRE(c >= 0x20 && c != 0x7f, "the bad-value line carries byte 0x%02x", c);
}

void CheckMessage(int index, const char* text) { CheckLine(BadValueMessage(index, text)); }

constexpr int STRING_PARAMS[] = {PARAM_PRESET, PARAM_KERNEL, PARAM_DIVISOR, PARAM_WORKERS};
constexpr int BOOL_PARAMS[] = {PARAM_Y, PARAM_CHROMA, PARAM_VECTOR};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UserSettings s = DefaultSettings();
    CheckLiveRecord(s);
    size_t at = 0;
    while (at < size) {
        const uint8_t selector = data[at++];
        size_t end = at;
        while (end < size && data[end] != 0) ++end;
        const std::string text(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;

        if (selector >= 0xf0) {
            // A bool parameter set to a value from the text's bytes: any double, NaN included.
            double value = 0;
            std::memcpy(&value, text.data(), text.size() < sizeof value ? text.size() : sizeof value);
            const int index = BOOL_PARAMS[selector % 3];
            *BoolParamField(s, index) = BoolParamValue(value);
            REQUIRE(*BoolParamField(s, index) == (value >= 0.5), "bool %g read wrongly", value);
            continue;
        }
        if (selector >= 0xe8) {
            // The amount set to any double: settled to 0..1, NaN the default, and said when it was not.
            double value = 0;
            std::memcpy(&value, text.data(), text.size() < sizeof value ? text.size() : sizeof value);
            const bool in_range = SetAmount(value, s);
            REQUIRE(s.amount >= 0 && s.amount <= 1, "amount %g settled as %g", value, s.amount);
            REQUIRE(in_range ? s.amount == value : value != value ? s.amount == 1 : s.amount == (value < 0 ? 0 : 1),
                    "amount %g settled as %g", value, s.amount);
            if (!in_range) CheckLine(BadAmountMessage(value));
            continue;
        }
        const int index = STRING_PARAMS[selector % 4];
        const UserSettings before = s;
        std::vector<long> expected;
        const bool second = SecondReading(index, text, expected);
        const bool accepted = ParseStringParam(index, text.c_str(), s);
        REQUIRE(accepted == second, "%s \"%s\": parser %d, second reading %d", PARAMS[index].name, text.c_str(),
                accepted, second);
        if (accepted) {
            REQUIRE(Field(s, index) == expected, "%s \"%s\": values differ from the second reading",
                    PARAMS[index].name, text.c_str());
            UserSettings again = before;
            REQUIRE(ParseStringParam(index, Plain(s, index).c_str(), again) && Field(again, index) == Field(s, index),
                    "%s: the plain form \"%s\" does not parse to itself", PARAMS[index].name, Plain(s, index).c_str());
        } else {
            REQUIRE(s == before, "%s \"%s\" was refused but changed the settings",
                    PARAMS[index].name, text.c_str());
            CheckMessage(index, text.c_str());
        }
        CheckLiveRecord(s);
    }
    return 0;
}
