// Binds the drawing layer's device to the kit's GL context.

#include "kit/ShellState.h"

#include "gfx/Device.h"

namespace kit {

namespace {
DeviceFactory gFactory;
}

void SetDeviceFactory(DeviceFactory factory) { gFactory = std::move(factory); }

gfx::Device* CreateDrawingDevice()
{
    const auto& bb = State().backBuffer;
    if (gFactory)
        return gFactory(bb.width, bb.height).release();
    return nullptr;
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

}  // namespace kit
