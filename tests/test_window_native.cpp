// The native build's side of the caption seam: SetWindowCaption records the caption of every
// window a TestWindow made, so that the tests and the fuzzer can read back what the settings
// handler showed. Captions for any other handle (a null window, a stale one) are dropped, so a
// caption sent to the wrong window shows up as one that was never set.
#include <map>
#include <mutex>

#include "boundaries/editor/settings_handler.h"
#include "tests/test_window.h"

namespace {

struct Recorded {
    std::string caption;
    int32_t count = 0;
};

std::mutex g_lock;
std::map<const void*, Recorded> g_windows;

}  // namespace

void SetWindowCaption(void* window, const char* caption) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto found = g_windows.find(window);
    if (found == g_windows.end()) return;
    found->second.caption = caption;
    ++found->second.count;
}

TestWindow::TestWindow() {
    handle_ = new char;  // any unique address will do
    std::lock_guard<std::mutex> hold(g_lock);
    state_ = &g_windows[handle_];  // a map's entries stay where they are
}

TestWindow::~TestWindow() {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_windows.erase(handle_);
    }
    delete static_cast<char*>(handle_);
}

std::string TestWindow::Caption() const {
    std::lock_guard<std::mutex> hold(g_lock);
    return static_cast<const Recorded*>(state_)->caption;
}

int32_t TestWindow::CaptionsSet() const {
    std::lock_guard<std::mutex> hold(g_lock);
    return static_cast<const Recorded*>(state_)->count;
}
