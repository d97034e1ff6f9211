#pragma once

// The match engine's calls upward: match screen, scene, banners, sound, network, lobby and
// input. The screens and app layers implement this interface (they sit above match);
// with no hooks installed every call is a no-op and the engine runs headless, never waiting.

#include "gfx/Math3D.h"
#include "match/MathHelpers.h"

#include <cstdint>
#include <string>

struct GameRecord;
struct PlayerGameData;
class BallEvent;
class ControlEvent;

// One executed step, as the renderer's snapshot takes it.
struct StepPublish {
    gfx::Matrix myPaddleWorld, oppPaddleWorld;
    gfx::Vec3 myPaddlePosition, myPaddleNormal;
    gfx::Vec3 oppPaddlePosition, oppPaddleNormal;
    gfx::Matrix view, world, projection;
    gfx::Vec3 ballPosition;
    gfx::Matrix ballOrientation;
    uint32_t glowColour = 0;
    float glowAmount = 0;
};

// Virtual keys the engine reads (the Windows codes, as the kit's key table keeps them).
namespace matchkeys {
constexpr int kControl = 0x11;
constexpr int kEnd = 0x23;
constexpr int kLeft = 0x25;
constexpr int kUp = 0x26;
constexpr int kRight = 0x27;
constexpr int kDown = 0x28;
constexpr int kA = 0x41;
constexpr int kD = 0x44;
constexpr int kS = 0x53;
constexpr int kW = 0x57;
constexpr int kX = 0x58;
} // namespace matchkeys

class GameHooks {
public:
    virtual ~GameHooks() = default;

    // Lobby: the current game record (the lobby screen's first own game) and player names.
    virtual GameRecord* currentGame() { return nullptr; }
    virtual std::wstring playerName(int32_t playerId);

    // Screen framework and match screen.
    virtual void setBanner(const std::wstring&, float /*seconds*/, int /*top*/, int /*fontHeight*/) {}
    virtual void hideBanner() {}
    virtual void showPowerMeter(bool) {}
    virtual void setupCamera(bool /*keepEye*/) {}
    virtual void showGameOver() {}
    virtual void showBallSpeed() {}
    virtual bool chatOpen() { return false; }
    virtual bool matchScreenCurrent() { return false; }
    virtual void messageBox(const std::wstring& /*caption*/, const std::wstring& /*text*/) {}
    // A match that ended on an error in its step: back to the lobby (or the start screen).
    virtual void leaveFailedMatch() {}
    virtual void publishStep(const StepPublish&) {}
    virtual void clearTrail() {}

    // Scene.
    virtual void rebuildPaddleQuads() {}
    virtual void releaseCourtGeometry() {}
    virtual void buildCourtGeometry() {}
    virtual void showServePanel(int /*who*/) {}
    virtual void fadeServePanel() {}

    // Application: render thread and input pump.
    virtual void setRenderThread(bool) {}
    virtual void pumpInputMessages() {}

    // Sound.
    virtual void playEffect(int) {}
    virtual void playPositional(int /*effect*/, float /*distance*/, float /*strength*/) {}
    virtual void updateSpin(int /*effect*/, float /*z*/, float /*rpm*/) {}
    virtual void playMusic(int /*track*/, bool /*force*/, bool /*loop*/) {}
    virtual void fadeMusic(int /*track*/) {}

    // Peer connection and lobby connection.
    virtual bool peerConnected() { return false; }
    virtual void postBallEvent(const BallEvent&) {}
    virtual void postControlEvent(const ControlEvent&) {}
    virtual int32_t roundTripMs() { return 0; }
    virtual void disconnectPeer(const char* /*reason*/) {}
    virtual void sendSurrender() {}
    virtual bool sendRawPaddleNormal() { return false; }
    virtual bool lobbyConnected() { return false; }
    virtual void reportGameUpdate(int32_t /*gameId*/, const PlayerGameData&) {}
    virtual void log(const std::string&) {}

    // Kit: timer, input state, viewport and the game camera.
    virtual double absoluteTime() { return 0.0; }
    virtual bool isKeyDown(int /*vk*/) { return false; }
    virtual bool isRightButtonDown() { return false; }
    virtual ScreenPoint mousePosition() { return {}; }
    virtual gfx::Viewport viewport();
    virtual CameraMatrices camera();
    virtual gfx::Vec3 cameraEye();
    virtual gfx::Vec3 cameraLookAt();
    virtual void setCameraViewParams(const gfx::Vec3& eye, const gfx::Vec3& lookAt);
    virtual gfx::Matrix cameraWorld() { return gfx::MatrixIdentity(); }

protected:
    // A plain camera for headless play: eye 2.24 m before the local plane, looking down the court.
    gfx::Vec3 mEye{0.0f, 0.0f, -2.24f};
    gfx::Vec3 mLookAt{0.0f, 0.0f, 10.0f};

private:
    CameraMatrices mCamera;
    bool mCameraBuilt = false;
};

// The installed hooks (never null: a no-op instance when none is installed).
GameHooks& Hooks();
// Installs hooks for the engine; null restores the no-op instance. The caller keeps ownership.
void SetGameHooks(GameHooks* hooks);
