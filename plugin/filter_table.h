#pragma once

#include "records/host_api.h"

extern "C" FilterTable* HOST_STDCALL GetFilterTable(void);
