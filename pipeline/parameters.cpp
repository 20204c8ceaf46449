/*
 * Turns the texts, numbers and switches a host hands over into UserSettings, and those into the
 * FrameSettings a frame is filtered with. A string goes through ParseStringParam, which writes its
 * field only when the whole text is good; SetStringParam adds the fall back to the default in
 * PARAMS. DefaultSettings builds its strings from that same table by the same parser. SettleFrame
 * then lays the settings out as control positions and settles the kernel from them. When a setter
 * returns false, the Bad...Message functions word what was refused and what is used instead.
 */
#include "pipeline/parameters.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/amount.h"
#include "pipeline/frame_pipeline.h"

namespace {

// A form with the range it names written in (BEFORE LO..HI AFTER), composed when compiling, so that
// what the host shows and a bad value is told are the limits the parser holds to.
struct RangeForm {
    char text[128] = {};

    constexpr RangeForm(const char* before, int32_t lo, int32_t hi, const char* after) {
        Put(before), Put(lo), Put(".."), Put(hi), Put(after);
        text[used] = '\0';  // beyond the room, this is not a constant expression: the build fails
    }

private:
    // Initialised before the constructor's body runs, so every Put appends where the one before it
    // stopped.
    size_t used = 0;
    constexpr void Put(const char* s) {
        while (*s) text[used++] = *s++;
    }
    constexpr void Put(int32_t value) {
        // Widened so that negating the lowest int32_t cannot overflow.
        int64_t v = value;
        if (v < 0) text[used++] = '-', v = -v;
        // Ten digits are the most an int32_t has. They come out lowest first and are copied back
        // to front: -12 writes '-', collects "21", then appends "12". The do loop gives zero its
        // one digit.
        char digits[11] = {};
        int n = 0;
        do digits[n++] = char('0' + v % 10);
        while (v /= 10);
        while (n) text[used++] = digits[--n];
    }
};

constexpr RangeForm PRESET_FORM("a preset number ", 0, PRESET_COUNT - 1,
                                " (it brings its own kernel and divisor), or empty for none");
// ParseKernel and ParseDivisor take their limits from TRACK_MIN and TRACK_MAX, so those have to
// agree with the constants named in these two forms.
constexpr RangeForm KERNEL_FORM("nine integers ", COEFFICIENT_MIN, COEFFICIENT_MAX,
                                ", row by row, separated by spaces (or commas)");
constexpr RangeForm DIVISOR_FORM("auto (the sum of the kernel, at least 1), or an integer ", DIVISOR_MIN, DIVISOR_MAX, "");
constexpr RangeForm WORKERS_FORM("threads per frame ", 1, MAX_WORKERS, ", or empty or 0 for every processor");

}  // namespace

// clang-format off
const ParamSpec PARAMS[PARAM_COUNT] = {
    {"preset",  ParamType::String, PRESET_FORM.text,  "", false, 0, 0, PRESET_COUNT - 1},
    {"kernel",  ParamType::String, KERNEL_FORM.text,  "0 0 0 0 1 0 0 0 0", false, 0, COEFFICIENT_MIN, COEFFICIENT_MAX},
    {"divisor", ParamType::String, DIVISOR_FORM.text, "auto", false, 0, DIVISOR_MIN, DIVISOR_MAX},
    {"y",       ParamType::Bool,   "filter Y (luma)", nullptr, true, 0, 0, 1},
    {"chroma",  ParamType::Bool,   "filter Cb and Cr (colour difference)", nullptr, true, 0, 0, 1},
    {"vector",  ParamType::Bool,   "the vector rounding rule (the SSE2 box); off gives the integer rule", nullptr, true, 0, 0, 1},
    {"workers", ParamType::String, WORKERS_FORM.text, "", false, 0, 1, MAX_WORKERS},
    {"amount",  ParamType::Double, "how much of the filtered picture: 0 (none, the picture as it is) to 1 (all)", nullptr, false, AMOUNT_DEFAULT, 0, 1},
};
// clang-format on

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

const char* SkipSpaces(const char* p) {
    while (IsSpace(*p)) ++p;
    return p;
}

// A decimal integer (optional '-', digits) at `p`, within lo..hi; `p` moves past it.
bool ReadInteger(const char*& p, int32_t lo, int32_t hi, int32_t& value) {
    // The scan takes a '-' anywhere, so that from_chars stops short of `end` on "1-2" and the text
    // is refused instead of being read as two values. A leading '+' or no digits at all gives an
    // empty range, which from_chars reports as an error. On failure neither `p` nor `value` has
    // changed.
    const char* end = p;
    while (*end == '-' || (*end >= '0' && *end <= '9')) ++end;
    int32_t v = 0;
    const auto [stop, error] = std::from_chars(p, end, v);
    if (error != std::errc() || stop != end || v < lo || v > hi) return false;
    p = end;
    value = v;
    return true;
}

// The whole text is one integer within lo..hi, spaces around it allowed.
bool WholeInteger(const char* text, int32_t lo, int32_t hi, int32_t& value) {
    const char* p = SkipSpaces(text);
    int32_t v = 0;
    if (!ReadInteger(p, lo, hi, v) || *SkipSpaces(p) != '\0') return false;
    value = v;
    return true;
}

bool Blank(const char* text) { return *SkipSpaces(text) == '\0'; }

bool ParseKernel(const char* text, int32_t (&kernel)[KERNEL_TAPS]) {
    // Parsed into a copy, so a text that fails at its last value leaves the caller's kernel whole.
    int32_t k[KERNEL_TAPS];
    const char* p = SkipSpaces(text);
    for (int32_t i = 0; i < KERNEL_TAPS; ++i) {
        if (i > 0) {
            // Spaces, a comma, or both; but a comma must be followed by a value.
            const char* q = SkipSpaces(p);
            // After "1,,2" has used its first comma, `q` stands at the second and ReadInteger
            // refuses it. With neither space nor comma, as in "1x", `q` has not moved and the text
            // fails here.
            if (*q == ',') q = SkipSpaces(q + 1);
            else if (q == p) return false;
            p = q;
        }
        if (!ReadInteger(p, TRACK_MIN[i], TRACK_MAX[i], k[i])) return false;
    }
    // Refuses a tenth value, and a comma after the ninth.
    if (*SkipSpaces(p) != '\0') return false;
    for (int32_t i = 0; i < KERNEL_TAPS; ++i) kernel[i] = k[i];
    return true;
}

bool ParseDivisor(const char* text, int32_t& divisor) {
    const char* p = SkipSpaces(text);
    // Blank text means auto as well. The look at p + 4 is within the text only because the four
    // letters matched first; "automatic" and "Auto" fall through to WholeInteger, which refuses
    // them.
    if (*p == '\0' || (strncmp(p, "auto", 4) == 0 && *SkipSpaces(p + 4) == '\0')) {
        divisor = AUTO_DIVISOR;
        return true;
    }
    return WholeInteger(text, TRACK_MIN[TRACK_DIVISOR], TRACK_MAX[TRACK_DIVISOR], divisor);
}

// Length of the valid UTF-8 sequence at `p` of a printable character, or 0.
int PrintableUtf8Length(const unsigned char* p) {
    const unsigned char c = p[0];
    if (c >= 0x20 && c < 0x7f) return 1;
    int n = 0;
    uint32_t cp = 0;
    // The lead bytes 0xc0 and 0xc1 could only start overlong forms, and those above 0xf4 only
    // values past 0x10ffff.
    if (c >= 0xc2 && c <= 0xdf) n = 2, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) n = 3, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) n = 4, cp = c & 0x07;
    else return 0;
    for (int i = 1; i < n; ++i) {
        // The terminating zero is no continuation byte, so a sequence cut off by the end of the
        // text stops here and nothing past the end is read.
        if ((p[i] & 0xc0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3f);
    }
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, values past Unicode's end, surrogates and the control characters
    // 0x80..0x9f. For example, e0 80 af decodes to 0x2f, below the 0x800 that three bytes must
    // reach.
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0x80 && cp < 0xa0)) return 0;
    return n;
}

}  // namespace

// The parser's result is not looked at, so each default text in PARAMS must be one its own parser
// accepts. BoolParamField's pointer is not checked either: a new Bool parameter needs its case
// there.
UserSettings DefaultSettings() {
    UserSettings settings{};
    for (int i = 0; i < PARAM_COUNT; ++i) {
        if (PARAMS[i].type == ParamType::Bool)
            *BoolParamField(settings, i) = PARAMS[i].default_on;
        else if (PARAMS[i].type == ParamType::Double)
            SetAmount(PARAMS[i].default_number, settings);
        else
            ParseStringParam(i, PARAMS[i].default_text, settings);
    }
    return settings;
}

// False means the default now stands in the field. `index` must be within PARAMS, as a failed
// parse reads the table.
bool SetStringParam(int index, const char* text, UserSettings& settings) {
    if (ParseStringParam(index, text, settings)) return true;
    ParseStringParam(index, PARAMS[index].default_text, settings);
    return false;
}

// The settled amount is stored even when the result is false. NaN fails both comparisons, so it is
// reported as bad too.
bool SetAmount(double value, UserSettings& settings) {
    settings.amount = SettledAmount(value);
    return value >= 0.0 && value <= 1.0;
}

bool SetNumberParam(int index, double value, UserSettings& settings) {
    switch (index) {
        case PARAM_AMOUNT: return SetAmount(value, settings);
        default: return false;
    }
}

std::string BadNumberMessage(int index, double value) {
    switch (index) {
        case PARAM_AMOUNT: return BadAmountMessage(value);
        default: return std::string("tavrin: ") + (index >= 0 && index < PARAM_COUNT ? PARAMS[index].name : "?") + ": no number";
    }
}

bool ParseStringParam(int index, const char* text, UserSettings& settings) {
    switch (index) {
        case PARAM_PRESET:
            if (Blank(text)) {
                settings.preset = NO_PRESET;
                return true;
            }
            return WholeInteger(text, 0, PRESET_COUNT - 1, settings.preset);
        case PARAM_KERNEL:
            return ParseKernel(text, settings.kernel);
        case PARAM_DIVISOR:
            return ParseDivisor(text, settings.divisor);
        case PARAM_WORKERS:
            if (Blank(text)) {
                settings.workers = EVERY_PROCESSOR;
                return true;
            }
            // The lower limit is 0, not the form's 1, because the form also offers 0 for every
            // processor.
            return WholeInteger(text, 0, MAX_WORKERS, settings.workers);
        default:
            return false;
    }
}

bool BoolParamValue(double value) { return value >= 0.5; }  // false for NaN

bool* BoolParamField(UserSettings& settings, int index) {
    switch (index) {
        case PARAM_Y: return &settings.y;
        case PARAM_CHROMA: return &settings.chroma;
        case PARAM_VECTOR: return &settings.vector;
        default: return nullptr;
    }
}

// An automatic divisor or an absent preset puts the default on its track and leaves the check to
// tell the difference, so the marker values never show up as positions.
void FillControls(const UserSettings& settings, int32_t* tracks, int32_t* checks) {
    for (int32_t i = 0; i < KERNEL_TAPS; ++i) tracks[i] = settings.kernel[i];
    tracks[TRACK_DIVISOR] = settings.divisor == AUTO_DIVISOR ? TRACK_DEFAULTS[TRACK_DIVISOR] : settings.divisor;
    tracks[TRACK_PRESET] = settings.preset == NO_PRESET ? TRACK_DEFAULTS[TRACK_PRESET] : settings.preset;
    checks[CHECK_AUTO_DIVISOR] = settings.divisor == AUTO_DIVISOR;
    checks[CHECK_USE_PRESET] = settings.preset != NO_PRESET;
    checks[CHECK_APPLY_Y] = settings.y;
    checks[CHECK_APPLY_CBCR] = settings.chroma;
    checks[CHECK_VECTOR_RULE] = settings.vector;
}

SettledKernel SettleKernel(const UserSettings& settings) {
    // Both arrays start uninitialised: a new track or check must be filled in FillControls before
    // SettleControls reads it.
    int32_t tracks[TRACK_COUNT], checks[CHECK_COUNT];
    FillControls(settings, tracks, checks);
    return SettleControls(tracks, checks);
}

FrameSettings SettleFrame(const UserSettings& settings) { return {SettleKernel(settings), AmountWeight(settings.amount)}; }

std::string BadValueMessage(int index, const char* text) {
    constexpr size_t SHOWN_BYTES = 80;
    std::string shown;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t used = 0;
    // The limit counts bytes of the input, not of the message, and is tested between characters,
    // so none is cut: a four-byte one starting at 79 bytes used is still shown whole, making 83.
    while (*p && used < SHOWN_BYTES) {
        const int n = PrintableUtf8Length(p);
        if (n > 0 && *p != '"' && *p != '\\') {
            shown.append(reinterpret_cast<const char*>(p), size_t(n));
            p += n, used += size_t(n);
        } else {
            // Room for the longest escape, a backslash, 'x' and two hex digits, with the
            // terminator. Only one byte is escaped at a time, so after a broken sequence the next
            // byte is tried afresh.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, (*p == '"' || *p == '\\') ? "\\%c" : "\\x%02x", *p);
            shown += escaped;
            ++p, ++used;
        }
    }
    if (*p) shown += "...";
    const char* default_text = PARAMS[index].default_text ? PARAMS[index].default_text : "";
    return std::string("tavrin: ") + PARAMS[index].name + ": \"" + shown + "\" is not " + PARAMS[index].form +
           "; the default is used" + (*default_text ? std::string(" (") + default_text + ")" : std::string());
}

std::string BadAmountMessage(double value) {
    const std::string used = NumberText(SettledAmount(value));
    // Only NaN differs from itself, and it gets the wording for a value that is no number.
    return std::string("tavrin: ") + PARAMS[PARAM_AMOUNT].name + ": " + NumberText(value) + " is not " +
           (value != value ? "a number; the default (" + used + ") is used" : "within 0..1; " + used + " is used");
}

// The fewest significant digits that read back as the value (std::to_chars of a double is not in
// every C++ library the core is built with).
std::string NumberText(double value) {
    char text[32];
    // Seventeen digits bring back any finite double, so the loop ends with an exact text: 0.1
    // stops at one digit, a third at sixteen. NaN never equals what is read back, hence its own
    // test.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (value != value || std::strtod(text, nullptr) == value) break;
    }
    return text;
}
