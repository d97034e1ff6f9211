#pragma once

#include "match/GameHooks.h"

// The match engine's calls into the kit and the shell: the render thread, the input pump, the
// log, the kit's timer and input tables, the viewport and the game camera. The match screen's
// hooks extend it; the program installs it alone when no screen installed its own.
class KitGameHooks : public GameHooks {
public:
    void setRenderThread(bool on) override; // AppSetRenderThread
    void pumpInputMessages() override;      // AppPumpInputMessages
    void log(const std::string& line) override;
    double absoluteTime() override;
    bool isKeyDown(int vk) override;
    bool isRightButtonDown() override;
    ScreenPoint mousePosition() override;
    gfx::Viewport viewport() override;
    CameraMatrices camera() override;
    gfx::Vec3 cameraEye() override;
    gfx::Vec3 cameraLookAt() override;
    void setCameraViewParams(const gfx::Vec3& eye, const gfx::Vec3& lookAt) override;
};

extern KitGameHooks gKitGameHooks;
