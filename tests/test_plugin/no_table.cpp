// A DLL that loads but is no plug-in: it exports something other than GetFilterTable.
extern "C" __declspec(dllexport) int NotAFilterTable(void) { return 0; }
