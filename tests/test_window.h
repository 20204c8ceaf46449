// The settings window a live record points to, and what the plug-in made of its caption: a real
// hidden window under Windows; on the native build, where the caption seam only records, a token
// that the recorder knows. Set the caption only from the thread that made the window.
#pragma once

#include <stdint.h>

#include <string>

class TestWindow {
public:
    TestWindow();
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    void* handle() const { return handle_; }
    std::string Caption() const;  // the caption as bytes, unconverted
    int32_t CaptionsSet() const;  // how often the caption was set since the window was made

private:
    void* handle_ = nullptr;
    void* state_ = nullptr;
};
