// TestWindow under Windows: a hidden top-level window whose caption is read back with the
// byte-string API; a subclass counts the WM_SETTEXT messages that set it.
#include "tests/test_window.h"

#include <windows.h>

#include <stdexcept>

namespace {

struct WindowState {
    WNDPROC original;
    int32_t captions;
};

LRESULT CALLBACK CountCaptions(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_SETTEXT) ++state->captions;
    return CallWindowProcA(state->original, window, message, wparam, lparam);
}

}  // namespace

TestWindow::TestWindow() {
    HWND window = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (!window) throw std::runtime_error("CreateWindowExA failed");
    auto* state = new WindowState{nullptr, 0};
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    state->original =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountCaptions)));
    handle_ = window;
    state_ = state;
}

TestWindow::~TestWindow() {
    DestroyWindow(static_cast<HWND>(handle_));
    delete static_cast<WindowState*>(state_);
}

std::string TestWindow::Caption() const {
    char text[512];
    const int length = GetWindowTextA(static_cast<HWND>(handle_), text, sizeof text);
    return std::string(text, length > 0 ? length : 0);
}

int32_t TestWindow::CaptionsSet() const { return static_cast<WindowState*>(state_)->captions; }
