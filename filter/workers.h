// The five workers. Each filters the RowBand of its thread index from `current` into `scratch`.
#pragma once

#include "plugin/host_api.h"

void HOST_CDECL FilterAllScalar(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
void HOST_CDECL FilterLumaScalar(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
void HOST_CDECL FilterChromaScalar(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
