// The settings window's caption, set through the byte-string API so that the code page 932 text
// reaches the window unconverted.
#include <windows.h>

#include "boundaries/editor/settings_handler.h"

void SetWindowCaption(void* window, const char* caption) {
    SetWindowTextA(static_cast<HWND>(window), caption);
}
