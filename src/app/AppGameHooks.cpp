/*
 * Forwards the match engine's hook calls to the kit's functions and the shared camera gCamera. The
 * one object, gAppGameHooks, has no data of its own here, so each answer reflects the kit's state
 * at the moment of the call.
 */
#include "app/AppGameHooks.h"

#include "kit/AppShell.h"
#include "kit/ModelViewerCamera.h"
#include "kit/Shell.h"
#include "netlib/Log.h"

AppGameHooks gAppGameHooks;

void AppGameHooks::setRenderThread(bool on) { AppSetRenderThread(on); }
void AppGameHooks::pumpInputMessages() { AppPumpInputMessages(); }
void AppGameHooks::log(const std::string& line) { TNL::logprintf("%s", line.c_str()); }
double AppGameHooks::absoluteTime() { return ShellGetAbsoluteTime(); }
// A negative code is refused before the cast, which would turn -1 into 4294967295.
bool AppGameHooks::isKeyDown(int vk) { return vk >= 0 && ShellIsKeyDown(static_cast<UINT>(vk)); }
bool AppGameHooks::isRightButtonDown() { return ShellIsMouseButtonDown(VK_RBUTTON); }

ScreenPoint AppGameHooks::mousePosition()
{
    ScreenPoint p;
    AppGetMousePos(&p.x, &p.y);
    return p;
}

gfx::Viewport AppGameHooks::viewport()
{
    // A zero width or height means no usable viewport has been stored, so the base class answers
    // instead.
    gfx::Viewport vp = AppGetViewport();
    if (vp.Width == 0 || vp.Height == 0)
        return GameHooks::viewport();  // before the first device reset
    return vp;
}

CameraMatrices AppGameHooks::camera()
{
    CameraMatrices c;
    c.view = gCamera.getViewMatrix();
    c.projection = gCamera.getProjMatrix();
    return c;
}

gfx::Vec3 AppGameHooks::cameraEye() { return gCamera.getEyePt(); }
gfx::Vec3 AppGameHooks::cameraLookAt() { return gCamera.getLookAtPt(); }
void AppGameHooks::setCameraViewParams(const gfx::Vec3& eye, const gfx::Vec3& lookAt)
{
    gCamera.setViewParams(eye, lookAt);
}
