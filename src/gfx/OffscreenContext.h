#pragma once

// A hidden SDL window with an OpenGL 3.3 core context, for tests and benchmarks
// (SDL_VIDEODRIVER=offscreen gives a real context without a display).

#include <string>

struct SDL_Window;

namespace gfx {

class OffscreenContext {
public:
    OffscreenContext(int width = 1024, int height = 768);
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    bool ok() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }
    bool makeCurrent();   // on the calling thread
    void releaseCurrent(); // from the calling thread
    SDL_Window* window() const { return window_; }

private:
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    std::string error_;
};

} // namespace gfx
