// Binds the drawing layer's device to the kit's GL context.

#include "kit/ShellState.h"

#include "gfx/Device.h"
#include "gfx/GLDevice.h"

#include <SDL.h>

#include <cstdio>

namespace kit {

namespace {
DeviceFactory gFactory;
}

void SetDeviceFactory(DeviceFactory factory) { gFactory = std::move(factory); }

gfx::Device* CreateDrawingDevice()
{
    const auto& bb = State().backBuffer;
    // The caller owns the raw pointer from either branch and gives it back through
    // DestroyDrawingDevice. A factory's device is returned as it comes, without attachThread.
    if (gFactory)
        return gFactory(bb.width, bb.height).release();
    std::string error;
    std::unique_ptr<gfx::GLDevice> device = gfx::CreateGLDevice(bb.width, bb.height, &error);
    if (!device) {
        std::fprintf(stderr, "drawing device: %s\n", error.c_str());
        return nullptr;
    }
    device->attachThread();  // made on the thread that holds the context
    return device.release();
}

void DestroyDrawingDevice(gfx::Device* device) { delete device; }

void AttachDrawingThread(gfx::Device* device)
{
    if (device)
        device->attachThread();
}

void DetachDrawingThread(gfx::Device* device)
{
    if (device)
        device->detachThread();
}

void PresentDrawingDevice(gfx::Device* device, SDL_Window* window)
{
    // A factory may supply a device that is not a GLDevice; the cast then gives null and
    // presenting does nothing.
    auto* gl = dynamic_cast<gfx::GLDevice*>(device);
    if (!gl || !window)
        return;
    int w = 0, h = 0;
    // Asked anew at each present, so the frame follows the window's current drawable size, not the
    // back buffer's.
    GetDrawableSize(window, &w, &h);
    gl->present(w, h);
}

}  // namespace kit
