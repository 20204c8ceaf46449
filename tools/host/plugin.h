// Loading a plug-in, and the editor's side of the conversation with it: the live record built from
// the table's defaults, the service table, a real (hidden) settings window and the thread pool
// handed over as run_threaded.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/host/thread_pool.h"
#include "boundaries/editor/host_api.h"

struct Plugin {
    std::string path;
    HMODULE module = nullptr;
    const FilterTable* table = nullptr;
};

// Loads the DLL at `path` by its full path (never through the DLL search order) and fetches its
// table through either export name. Fails with a HostError for a missing file, a file that is not
// a DLL, or a DLL that is not a plug-in.
Plugin LoadPlugin(const std::string& path);

// The two images of one frame, as the editor allocates them (stride = width): the picture goes
// into `current`; `scratch` is the plug-in's to write.
struct FrameBuffers {
    FrameBuffers(int32_t w, int32_t h) : width(w), height(h), current(size_t(w) * size_t(h)), scratch(current.size()) {}
    int32_t width, height;
    std::vector<YcPixel> current, scratch;
};

class Session {
public:
    // One session at a time: its pool serves the run_threaded service.
    Session(const Plugin& plugin, int32_t threads);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const FilterTable& table() const { return *plugin_.table; }
    FilterTable* live() { return &live_; }
    std::vector<int32_t>& tracks() { return tracks_; }
    std::vector<int32_t>& checks() { return checks_; }
    int32_t threads() const { return pool_.threads(); }
    ThreadPool& pool() { return pool_; }

    // As the editor's controls do: write the value, then tell the plug-in which control moved
    // (status TRACK_CHANGED_STATUS + n for track n, 0 for a check), if it listens.
    void MoveTrack(int32_t track, int32_t value);
    void SetCheck(int32_t check, int32_t value);
    // The bytes (code page 932) of the settings window's caption, as the plug-in last set them.
    const std::string& caption() const { return caption_; }
    // One frame through on_process; returns the filtered image (one of the two buffers, as the
    // plug-in left ProcInfo's current).
    const YcPixel* Filter(FrameBuffers& frame);

private:
    Plugin plugin_;
    std::vector<int32_t> tracks_, checks_;
    HostFunctions services_{};
    FilterTable live_{};
    HWND window_ = nullptr;
    std::string caption_;
    ThreadPool pool_;
};

// How many threads the host uses unless told: the processor count.
int32_t ProcessorCount();
