#pragma once

#include "plugin/host_api.h"

extern "C" FilterTable* HOST_STDCALL GetFilterTable(void);
