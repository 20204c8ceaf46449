// 32-bit Windows only: calling a worker the way a host built by an older compiler may, with the
// stack off 16-byte alignment, and reading or setting the x87 control word.
#pragma once

#include <stdint.h>

#include "boundaries/editor/host_api.h"

#if defined(_WIN32) && !defined(_WIN64)
#define TAVRIN_HAVE_MISALIGNED_CALL 1

// Calls worker(index, count, live, frame) with the stack pointer `misalign` bytes (0, 4, 8 or 12)
// below a 16-byte boundary at the call instruction.
extern "C" void CallWithMisalignedStack(ThreadWorker worker, int32_t index, int32_t count, FilterTable* live,
                                        ProcInfo* frame, int32_t misalign);

uint16_t X87ControlWord();
void SetX87ControlWord(uint16_t control);
#endif
