#include "host/commands.h"
#include "host/host_error.h"
int RunBench(Words) { throw HostError("bench: not built yet"); }
