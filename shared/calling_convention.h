// The calling conventions of the editor's 32-bit host, spelled out so that no compiler default
// decides them. They mean nothing outside 32-bit Windows, where the same sources build for the
// sanitizers and the other boundaries.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define HOST_CDECL __cdecl
#define HOST_STDCALL __stdcall
#else
#define HOST_CDECL
#define HOST_STDCALL
#endif
