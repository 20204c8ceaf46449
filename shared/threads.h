// What the pool asks of the system it runs on. Each program that links the pool defines these
// once for its system: shared/system_linux.cpp and shared/system_windows.cpp for the frei0r
// plug-ins, boundaries/web/module.cpp for the playground's threaded module.
#pragma once

#include <stdint.h>

#include <thread>

// The processors this process may run on (at least 1): what "every processor" means.
int32_t AffinityProcessorCount();

// Gives `thread` a name that debuggers and the system's thread lists show (ASCII, at most 15 bytes);
// where the system cannot, the thread goes unnamed.
void NameThread(std::thread& thread, const char* name);
