// The filter table the host reads, and the one exported function that hands it over.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the filter table must load on processors without SSE2: build it with -mno-sse -mno-sse2"
#endif

#include "boundaries/editor/filter_table.h"

#include "boundaries/editor/process_frame.h"
#include "shared/controls.h"
#include "boundaries/editor/settings_handler.h"
#include "shared/control_changes.h"

#ifndef TAVRIN_VERSION
#error "TAVRIN_VERSION comes from the build"
#endif

namespace {

// clang-format off
FilterTable Table = {
    /* flags */ 0x40000u, 0, 0,
    /* name: set by InitFilterName */ nullptr,
    TRACK_COUNT, TRACK_NAMES, TRACK_DEFAULTS, TRACK_MIN, TRACK_MAX,
    CHECK_COUNT, CHECK_NAMES, CHECK_DEFAULTS,
    ProcessFrame, nullptr, nullptr,
    OnSettingsChanged, nullptr,
    /* track_values, check_values: the host's */ nullptr, nullptr,
    nullptr, nullptr,
    "Tavrin ver" TAVRIN_VERSION,
    nullptr, nullptr,
    /* host, window: the host's */ nullptr, nullptr,
    {},
};
// clang-format on

// Runs while the library loads, before the host can ask for the table.
__attribute__((constructor)) void InitFilterName() { Table.name = FilterName; }

}  // namespace

FilterTable* HOST_STDCALL GetFilterTable(void) { return &Table; }
