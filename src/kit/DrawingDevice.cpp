// Binds the drawing layer's device to the kit's GL context.

#include "kit/ShellState.h"

namespace kit {

gfx::Device* CreateDrawingDevice() { return nullptr; }

void DestroyDrawingDevice(gfx::Device*) {}

void AttachDrawingThread(gfx::Device*) {}

void DetachDrawingThread(gfx::Device*) {}

}  // namespace kit
