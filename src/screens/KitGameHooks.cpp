/*
 * Forwards the match engine's calls to the shell, the log and the shared gCamera, keeping no state
 * of its own.
 */
#include "screens/KitGameHooks.h"

#include "kit/AppShell.h"
#include "kit/ModelViewerCamera.h"
#include "kit/Shell.h"
#include "netlib/Log.h"

KitGameHooks gKitGameHooks;

void KitGameHooks::setRenderThread(bool on)
{
    AppSetRenderThread(on);
}
void KitGameHooks::pumpInputMessages()
{
    AppPumpInputMessages();
}
void KitGameHooks::log(const std::string& line)
{
    // The line goes in as an argument, not as the format, so a percent sign in it is printed
    // literally.
    TNL::logprintf("%s", line.c_str());
}

// ---- timer, input state, viewport and the game camera ----

double KitGameHooks::absoluteTime()
{
    return ShellGetAbsoluteTime();
}
bool KitGameHooks::isKeyDown(int vk)
{
    // Negative codes are refused before the cast, which would turn -1 into 4294967295.
    return vk >= 0 && ShellIsKeyDown(static_cast<UINT>(vk));
}
bool KitGameHooks::isRightButtonDown()
{
    return ShellIsMouseButtonDown(VK_RBUTTON);
}
ScreenPoint KitGameHooks::mousePosition()
{
    ScreenPoint p;
    AppGetMousePos(&p.x, &p.y);
    return p;
}
gfx::Viewport KitGameHooks::viewport()
{
    gfx::Viewport vp = AppGetViewport();
    // One zero side is enough to fall back to the base class's viewport, so callers do not get the
    // shell's empty size.
    if (vp.Width == 0 || vp.Height == 0)
        return GameHooks::viewport(); // before the first device reset
    return vp;
}
CameraMatrices KitGameHooks::camera()
{
    CameraMatrices c;
    c.view = gCamera.getViewMatrix();
    c.projection = gCamera.getProjMatrix();
    return c;
}
gfx::Vec3 KitGameHooks::cameraEye()
{
    return gCamera.getEyePt();
}
gfx::Vec3 KitGameHooks::cameraLookAt()
{
    return gCamera.getLookAtPt();
}
void KitGameHooks::setCameraViewParams(const gfx::Vec3& eye, const gfx::Vec3& lookAt)
{
    gCamera.setViewParams(eye, lookAt);
}
