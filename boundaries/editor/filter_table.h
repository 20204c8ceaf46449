#pragma once

#include "boundaries/editor/host_api.h"

extern "C" FilterTable* HOST_STDCALL GetFilterTable(void);
