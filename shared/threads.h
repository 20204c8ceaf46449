// What the pool asks of the system it runs on. Each program that links the pool defines these
// once for its system: shared/system_linux.cpp, shared/system_windows.cpp and shared/system_web.cpp.
#pragma once

#include <stdint.h>

#include <thread>

// The processors this process may run on (at least 1): what "every processor" means.
int32_t AffinityProcessorCount();

// Gives `thread` a name that debuggers and the system's thread lists show (ASCII, at most 15 bytes);
// where the system cannot, the thread goes unnamed.
void NameThread(std::thread& thread, const char* name);
