#pragma once

// The OpenGL 3.3 core back end of the drawing interface. Create it with the GL
// context current on the calling thread (the kit makes the context; tests use
// OffscreenContext). The frame is drawn into an internal back buffer of the
// given size (top row first, as Direct3D addresses pixels); present() scales it
// to fit the window's drawable, letterboxed, into the default framebuffer.
//
// GL calls happen only on the thread that holds the context: attachThread()
// after making the context current on a thread, detachThread() before giving
// it up. A GL-touching call on any other thread is reported to the wrong-thread
// handler (by default: a message and abort, so a test that does it fails).
// Resources may be created and released on any thread: uploads wait for the
// next draw that uses them and deletes are queued for the owning thread.

#include "gfx/Device.h"

#include <memory>
#include <string>

namespace gfx {

using WrongThreadHandler = void (*)(const char* what);
// Replaces the handler; returns the previous one. Null restores the default (abort).
WrongThreadHandler SetWrongThreadHandler(WrongThreadHandler handler);

class GLDevice : public Device {
public:
    ~GLDevice() override = default;

    // Shows the back buffer in the default framebuffer of the drawable's size (pixels), scaled
    // to fit with its aspect kept. The caller swaps buffers afterwards.
    HRESULT present(int drawableWidth, int drawableHeight) override = 0;
    // The current render target's pixels (the back buffer when none is set), top row first.
    virtual HRESULT readPixels(Image* out) = 0;
    // True while the calling thread holds the context as far as the device knows.
    virtual bool onOwnerThread() const = 0;
    // The screen rectangle (drawable pixels) the last present() filled, for mapping mouse positions.
    RECT presentRect() const override = 0;

protected:
    GLDevice(UINT w, UINT h) : Device(w, h) {}
};

// Null on failure (no current context, GL below 3.3, shaders that do not compile), with the reason.
std::unique_ptr<GLDevice> CreateGLDevice(UINT backBufferWidth, UINT backBufferHeight, std::string* error = nullptr);

} // namespace gfx
