/*
 * Reads the control options out of a command line and restates them as track and check settings.
 * TakeControlOptions matches option words against one table and parses their values into optional
 * fields, so an option left out stays distinct from one given as zero. ControlMoves then turns the
 * filled fields into a list of moves. Bad input leaves as a HostError. Track ranges are not
 * checked here; TrackRangeMessage only words the error for a caller that checks them.
 */
#include "shared/control_options.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

#include "shared/host_error.h"
#include "shared/controls.h"

namespace {

enum class Kind { Kernel, Integer, Flag };

struct OptionSpec {
    const char* name;
    Kind kind;
};

const OptionSpec OPTIONS[] = {
    {"--kernel", Kind::Kernel}, {"--divisor", Kind::Integer}, {"--no-auto-divisor", Kind::Flag},
    {"--preset", Kind::Integer}, {"--threads", Kind::Integer}, {"--y", Kind::Flag},
    {"--no-y", Kind::Flag},      {"--cbcr", Kind::Flag},      {"--no-cbcr", Kind::Flag},
    {"--sse2", Kind::Flag},      {"--no-sse2", Kind::Flag},
};

std::vector<int32_t> ParseKernel(const std::string& text) {
    std::vector<int32_t> values;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // At the last piece comma is npos, and substr cuts the huge count to the end of the text.
        // An empty piece, as in "1,,2", is refused by ParseInteger.
        values.push_back(ParseInteger(text.substr(start, comma - start), "--kernel"));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (values.size() != size_t(KERNEL_TAPS))
        throw HostError("--kernel takes nine coefficients a,b,c,d,e,f,g,h,i (got " + std::to_string(values.size()) + ")");
    return values;
}

// A yes/no pair shares one slot, so --y with --no-y is refused just as --y twice is.
template <class T>
void SetOnce(std::optional<T>& slot, T value, const std::string& what) {
    if (slot) throw HostError(what + " is given twice");
    slot = value;
}


}  // namespace

int32_t ParseInteger(const std::string& text, const std::string& option) {
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(text.c_str(), &end, 10);
    // strtoll alone would skip leading blanks and read an empty text as 0, so both are tested for.
    // errno catches overflow of long long, the two comparisons what fits there but not in int32_t.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX || isspace((unsigned char)text[0]))
        throw HostError(option + ": '" + text + "' is not a whole number");
    return int32_t(v);
}

ControlOptions TakeControlOptions(std::vector<std::string>& args) {
    ControlOptions o;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string word = args[i], value;
        if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
            rest.push_back(word);
            continue;
        }
        const size_t equals = word.find('=');
        const bool inline_value = equals != std::string::npos;
        if (inline_value) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : OPTIONS)
            if (word == s.name) spec = &s;
        if (!spec) throw HostError("unknown option " + word);
        if (spec->kind == Kind::Flag) {
            if (inline_value) throw HostError(word + " takes no value");
        } else if (!inline_value) {
            if (i + 1 == args.size()) throw HostError(word + " needs a value");
            // The next word is taken whatever it looks like, so "--divisor -5" reads -5.
            value = args[++i];
        }

        if (word == "--kernel") SetOnce(o.kernel, ParseKernel(value), "--kernel");
        else if (word == "--divisor") SetOnce(o.divisor, ParseInteger(value, word), word);
        else if (word == "--preset") SetOnce(o.preset, ParseInteger(value, word), word);
        else if (word == "--threads") SetOnce(o.threads, ParseInteger(value, word), word);
        else if (word == "--no-auto-divisor") {
            if (o.no_auto_divisor) throw HostError(word + " is given twice");
            o.no_auto_divisor = true;
        } else {
            const bool on = word.compare(0, 5, "--no-") != 0;
            const std::string name = on ? word.substr(2) : word.substr(5);
            // Any flag without a branch of its own lands here, and a name other than y or cbcr
            // sets sse2. A new flag in OPTIONS needs its own case.
            std::optional<bool>& slot = name == "y" ? o.y : name == "cbcr" ? o.cbcr : o.sse2;
            SetOnce(slot, on, "--" + name + "/--no-" + name);
        }
    }
    if (o.preset && (o.kernel || o.divisor || o.no_auto_divisor))
        throw HostError("--preset sets the whole kernel: it cannot be combined with --kernel, --divisor or --no-auto-divisor");
    if (o.threads && (*o.threads < 1 || *o.threads > MAX_THREADS))
        throw HostError("--threads: " + std::to_string(*o.threads) + " is outside 1.." + std::to_string(MAX_THREADS));
    // Replaced only after every check has passed, so a throw leaves the caller's words as they
    // were.
    args = rest;
    return o;
}

// An option not given yields no move, and threads never does, being no control.
std::vector<ControlMove> ControlMoves(const ControlOptions& o) {
    std::vector<ControlMove> moves;
    // The indexing is unchecked and relies on ParseKernel having refused any count but nine.
    if (o.kernel)
        for (int32_t n = 0; n < KERNEL_TAPS; ++n) moves.push_back({true, n, (*o.kernel)[size_t(n)], "--kernel"});
    if (o.divisor) moves.push_back({true, TRACK_DIVISOR, *o.divisor, "--divisor"});
    if (o.no_auto_divisor) moves.push_back({false, CHECK_AUTO_DIVISOR, 0, "--no-auto-divisor"});
    if (o.preset) moves.push_back({true, TRACK_PRESET, *o.preset, "--preset"});
    if (o.y) moves.push_back({false, CHECK_APPLY_Y, *o.y ? 1 : 0, "--y/--no-y"});
    if (o.cbcr) moves.push_back({false, CHECK_APPLY_CBCR, *o.cbcr ? 1 : 0, "--cbcr/--no-cbcr"});
    if (o.sse2) moves.push_back({false, CHECK_VECTOR_RULE, *o.sse2 ? 1 : 0, "--sse2/--no-sse2"});
    return moves;
}

std::string TrackRangeMessage(const std::string& option, int32_t value, int32_t lo, int32_t hi, const std::string& label) {
    return option + ": " + std::to_string(value) + " is outside the range " + std::to_string(lo) + ".." +
           std::to_string(hi) + " of track \"" + label + "\"";
}
