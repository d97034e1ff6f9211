// The match engine's calls upward, answered by the match screen, its scene, the sound
// manager, the kit and the links to the network (the engine sits below all of them).

#include "kit/AppShell.h"
#include "kit/ModelViewerCamera.h"
#include "kit/Shell.h"
#include "match/GameHooks.h"
#include "netlib/Log.h"
#include "screens/ScrnGame.h"

namespace {

// Holds no data of its own: an override passes its call to gScrnGame, the kit or the entry that
// GameLinks() holds at that moment, so a link replaced between two calls takes effect on the next
// one.
class ScrnGameHooks : public GameHooks {
public:
    GameRecord* currentGame() override { return GameLinks().currentGame(); }
    std::wstring playerName(int32_t playerId) override { return GameLinks().playerName(playerId); }

    void setBanner(const std::wstring& text, float seconds, int top, int height) override
    {
        gScrnGame.setBanner(text, seconds, top, height);
    }
    void hideBanner() override { gScrnGame.hideBanner(); }
    void showPowerMeter(bool shown) override { gScrnGame.showPowerMeter(shown); }
    void setupCamera(bool keepEye) override { gScrnGame.setupCamera(keepEye); }
    void showGameOver() override { gScrnGame.showGameOver(); }
    void showBallSpeed() override { gScrnGame.showBallSpeed(); }
    bool chatOpen() override { return gScrnGame.isChatOpen(); }
    bool matchScreenCurrent() override { return gScrnGame.isCurrent(); }
    void messageBox(const std::wstring& caption, const std::wstring& text) override
    {
        GameLinks().messageBox(caption, text);
    }
    void leaveFailedMatch() override { gScrnGame.returnFromMatch(); }
    // The snapshot stays locked from lockSnapshot to unlockSnapshot, so the step and the frame
    // values taken with it reach the reader as one unit. takeFrameValues needs that lock held, so
    // it must stay between the two calls, and nothing in between may call lockSnapshot again
    // because std::mutex is not recursive.
    void publishStep(const StepPublish& step) override
    {
        RenderSnapshot& s = gScrnGame.lockSnapshot();
        PublishStep(s, step);
        gScrnGame.takeFrameValues(s.frame);
        gScrnGame.unlockSnapshot(true);
    }
    // Uses the same lock bracket as publishStep, but passes false on unlock: the trail is emptied
    // and the frame values are refreshed without any executed step having been written, so the
    // content is not announced as valid.
    void clearTrail() override
    {
        RenderSnapshot& s = gScrnGame.lockSnapshot();
        s.clearTrail();
        gScrnGame.takeFrameValues(s.frame);
        gScrnGame.unlockSnapshot(false);
    }

    void rebuildPaddleQuads() override { gScrnGame.paddleRenderer.rebuildQuads(); }
    void releaseCourtGeometry() override { gScrnGame.arena.releaseCourtGeometry(); }
    void buildCourtGeometry() override { gScrnGame.arena.buildCourtGeometry(); }
    void showServePanel(int who) override { gScrnGame.arena.showServePanel(who); }
    void fadeServePanel() override { gScrnGame.arena.fadeServePanel(); }

    void setRenderThread(bool on) override { GameLinks().setRenderThread(on); }
    void pumpInputMessages() override { GameLinks().pumpInputMessages(); }

    // Effect numbers are signed here and unsigned in the link. A negative one means no sound and
    // is dropped before the cast, which would turn -1 into 4294967295; 0 is a real effect and
    // passes.
    void playEffect(int effect) override
    {
        if (effect >= 0)
            GameLinks().playEffect(static_cast<uint32_t>(effect));
    }
    void playPositional(int effect, float distance, float strength) override
    {
        if (effect >= 0)
            GameLinks().playPositional(static_cast<uint32_t>(effect), distance, strength);
    }
    void updateSpin(int effect, float z, float rpm) override
    {
        if (effect >= 0)
            GameLinks().updateSpin(static_cast<uint32_t>(effect), z, rpm);
    }
    // Track 0 is played; a negative track leaves the music as it is and does not stop it.
    void playMusic(int track, bool force, bool loop) override
    {
        if (track >= 0)
            GameLinks().playMusic(static_cast<uint32_t>(track), force, loop);
    }
    void fadeMusic(int track) override
    {
        if (track >= 0)
            GameLinks().fadeMusic(static_cast<uint32_t>(track));
    }

    bool peerConnected() override { return GameLinks().hasPeer(); }
    void postBallEvent(const BallEvent& e) override { GameLinks().postBallEvent(e); }
    void postControlEvent(const ControlEvent& e) override { GameLinks().postControlEvent(e); }
    // The link reports a float and the cast cuts the fraction off toward zero, so 37.9 ms becomes
    // 37.
    int32_t roundTripMs() override { return static_cast<int32_t>(GameLinks().peerRoundTripMs()); }
    void disconnectPeer(const char* reason) override { GameLinks().disconnectPeer(reason); }
    void sendSurrender() override { GameLinks().sendSurrender(); }
    bool sendRawPaddleNormal() override { return GameLinks().sendRawPaddleNormal(); }
    bool lobbyConnected() override { return GameLinks().hasServer(); }
    void reportGameUpdate(int32_t gameId, const PlayerGameData& data) override
    {
        GameLinks().reportGameUpdate(gameId, data);
    }
    // The line goes in as an argument to "%s", not as the format itself, so a percent sign in a
    // player's name or chat text is printed and not read as a conversion.
    void log(const std::string& line) override { TNL::logprintf("%s", line.c_str()); }

    double absoluteTime() override { return ShellGetAbsoluteTime(); }
    // The sign test comes first and short-circuits, so a negative key code counts as not pressed
    // and is never cast to UINT.
    bool isKeyDown(int vk) override { return vk >= 0 && ShellIsKeyDown(static_cast<UINT>(vk)); }
    bool isRightButtonDown() override { return ShellIsMouseButtonDown(VK_RBUTTON); }
    ScreenPoint mousePosition() override
    {
        ScreenPoint p;
        AppGetMousePos(&p.x, &p.y);
        return p;
    }
    // One zero side is enough to fall back: 1280 x 0 is replaced by the base class's viewport just
    // as 0 x 0 is, so callers can divide by the width or height of the kit's viewport.
    gfx::Viewport viewport() override
    {
        gfx::Viewport vp = AppGetViewport();
        if (vp.Width == 0 || vp.Height == 0)
            return GameHooks::viewport();  // before the first device reset
        return vp;
    }
    CameraMatrices camera() override
    {
        CameraMatrices c;
        c.view = gCamera.getViewMatrix();
        c.projection = gCamera.getProjMatrix();
        return c;
    }
    gfx::Vec3 cameraEye() override { return gCamera.getEyePt(); }
    gfx::Vec3 cameraLookAt() override { return gCamera.getLookAtPt(); }
    void setCameraViewParams(const gfx::Vec3& eye, const gfx::Vec3& lookAt) override
    {
        gCamera.setViewParams(eye, lookAt);
    }
};

// One shared object is enough because the class has no state. It has static storage, so the
// reference that hooks() returns stays good until the program shuts down.
ScrnGameHooks gScrnGameHooks;

}  // namespace

// The result does not depend on the ScrnGame it is called on: the overrides address the global
// gScrnGame.
GameHooks& ScrnGame::hooks() { return gScrnGameHooks; }
