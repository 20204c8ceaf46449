// tavrin-host info PLUGIN: the filter table as the editor would list it. Only the table is read;
// no callback runs, so any DLL with a table of this layout can be inspected.
#include "shared/host_error.h"
#include "tools/host/commands.h"
#include "tools/host/plugin.h"
#include "tools/host/text.h"

int RunInfo(Words args) {
    if (args.size() != 1) throw HostError("usage: tavrin-host info PLUGIN");
    const FilterTable& t = *LoadPlugin(args[0]).table;
    std::string s = "name: " + Cp932ToUtf8(t.name) + "\n";
    s += "information: " + Cp932ToUtf8(t.information) + "\n";
    s += std::to_string(t.track_count) + " tracks\n";
    for (int32_t i = 0; i < t.track_count; ++i)
        s += "  track " + std::to_string(i) + " \"" + Cp932ToUtf8(t.track_names[i]) + "\": default " +
             std::to_string(t.track_defaults[i]) + ", range " + std::to_string(t.track_min[i]) + ".." +
             std::to_string(t.track_max[i]) + "\n";
    s += std::to_string(t.check_count) + " checks\n";
    for (int32_t i = 0; i < t.check_count; ++i)
        s += "  check " + std::to_string(i) + " \"" + Cp932ToUtf8(t.check_names[i]) + "\": default " +
             (t.check_defaults[i] ? "on" : "off") + "\n";
    s += std::string("callbacks: on_process ") + (t.on_process ? "yes" : "no") + ", on_settings_changed " +
         (t.on_settings_changed ? "yes" : "no") + "\n";
    Print(stdout, s);
    return 0;
}
