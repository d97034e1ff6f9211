#pragma once

// A match against the computer started by the real engine on the match screen, drawn on
// the offscreen GL context.

#include "GLFrame.h"
#include "GameTestSupport.h"

namespace gametest {

// A lobby match against the computer on the GL frame, the match screen current and the
// match begun; every link outside the screen does nothing.
class GLMatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ok()) << gl.error << (gl.context ? gl.context->error() : std::string());
        GuiServices services;
        services.playEffect = [](int) {};
        services.playMusic = [](int, bool, bool) {};
        GuiSetServices(services);
        SetScreenCursorSetter([](ScreenCursor) {});
        ResetSettingsToDefaults();
        gCameraMode = 0;
        InviteData invite;
        invite.sender.playerId = kMe;
        invite.receiver.playerId = AiPlayerId;
        invite.gameId = LocalAiGameId;
        invite.firstServerId = kMe;
        record.init(invite, kMe);
        ScrnGameLinks& l = GameLinks();
        l.currentGame = [this] { return &record; };
        l.hasServer = [] { return false; };
        l.setRenderThread = [](bool) {};
        l.pumpInputMessages = [] {};
        l.clipCursor = [] {};
        l.restoreCursorClip = [] {};
        l.fadeMusic = [](uint32_t) {};
        l.playEffect = [](uint32_t) {};
        l.playPositional = [](uint32_t, float, float) {};
        l.updateSpin = [](uint32_t, float, float) {};

        ASSERT_EQ(S_OK, gScrnGame.init());
        ASSERT_EQ(S_OK, ScreensOnDeviceCreated(gl.device.get()));
        ASSERT_EQ(S_OK, ScreensOnDeviceReset(gl.device.get()));
        gGame.endGame();
        gCourt.invalidate(true);
        ResetMatchCounters();
        platform::Srand(5);
        PlayerData me, ai;
        me.playerId = kMe;
        ai.playerId = AiPlayerId;
        gGame.startGame(&me, &ai, GameKind::LobbyAiMatch, true, nullptr);
        gScrnGame.activate();
        gGame.beginPlay();
    }

    void TearDown() override
    {
        gScrnGame.onLeave();
        gCurrentScreen = nullptr;
        gPopupQueue.clear();
        ReleaseScreens();
    }

    // One frame of the current screen, read back.
    gfx::Image frame()
    {
        EXPECT_EQ(S_OK, RenderCurrentScreen(0.016f));
        return gl.read();
    }

    screentest::GLFrame gl;
    GameRecord record;
};

} // namespace gametest
