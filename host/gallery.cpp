#include "host/commands.h"
#include "host/host_error.h"
int RunGallery(Words) { throw HostError("gallery: not built yet"); }
