#pragma once

// A lobby match against the computer started by the real engine on the match screen, every
// link outside the screen doing nothing: what the screens' GL tests and the frame benchmark
// draw. No test framework here, so that the benchmark can use it too.

#include "framework/Settings.h"
#include "match/CourtGeometry.h"
#include "match/Game.h"
#include "match/Records.h"
#include "platform/CRand.h"
#include "screens/ScrnGame.h"
#include "ui/GuiServices.h"
#include "ui/RkScreen.h"

#include <optional>

namespace drawnmatch {

// The match screen's hooks for a drawn match: the record given, no lobby connection, no
// render thread, input pump, cursor clip or sound; a test may show a peer's numbers or a
// lobby connection. The rest is real.
class QuietHooks : public ScrnGameHooks {
public:
    GameRecord* currentGame() override { return record; }
    bool lobbyConnected() override { return server; }
    void setRenderThread(bool) override {}
    void pumpInputMessages() override {}
    void clipCursor() override {}
    void restoreCursorClip() override {}
    void fadeMusic(int) override {}
    void playEffect(int) override {}
    void playPositional(int, float, float) override {}
    void updateSpin(int, float, float) override {}
    void playMusic(int track, bool force, bool loop) override
    {
        if (!quietMusic)
            ScrnGameHooks::playMusic(track, force, loop);
    }
    bool peerConnected() override { return peer ? peer->connected : ScrnGameHooks::peerConnected(); }
    float sendBytesPerSecond() override { return peer ? peer->sendRate : ScrnGameHooks::sendBytesPerSecond(); }
    float recvBytesPerSecond() override { return peer ? peer->recvRate : ScrnGameHooks::recvBytesPerSecond(); }
    int32_t roundTripMs() override { return peer ? peer->roundTrip : ScrnGameHooks::roundTripMs(); }

    struct PeerNumbers {
        bool connected;
        float sendRate, recvRate;
        int32_t roundTrip;
    };
    GameRecord* record = nullptr;
    bool server = false;
    bool quietMusic = false;
    std::optional<PeerNumbers> peer; // none: the real network manager's
};

inline QuietHooks& Quiet()
{
    static QuietHooks hooks;
    return hooks;
}

// The match from its first step (the same seed every time).
inline void Begin(int32_t playerId)
{
    gGame.endGame();
    gCourt.invalidate(true);
    ResetMatchCounters();
    platform::Srand(5);
    PlayerData me, ai;
    me.playerId = playerId;
    ai.playerId = AiPlayerId;
    gGame.startGame(&me, &ai, GameKind::LobbyAiMatch, true, nullptr);
    gScrnGame.activate();
    gGame.beginPlay();
}

// Default settings, quiet services and links, the match screen's device objects on the
// device, then the match begun. The record must outlive the match.
inline HRESULT Start(gfx::Device* device, GameRecord& record, int32_t playerId)
{
    GuiServices services;
    services.playEffect = [](int) {};
    services.playMusic = [](int, bool, bool) {};
    GuiSetServices(services);
    SetScreenCursorSetter([](ScreenCursor) {});
    ResetSettingsToDefaults();
    gCameraMode = 0;
    InviteData invite;
    invite.sender.playerId = playerId;
    invite.receiver.playerId = AiPlayerId;
    invite.gameId = LocalAiGameId;
    invite.firstServerId = playerId;
    record.init(invite, playerId);
    QuietHooks& hooks = Quiet();
    hooks = QuietHooks();
    hooks.record = &record;
    gScrnGame.setHooks(&hooks);
    HRESULT hr = gScrnGame.init();
    if (SUCCEEDED(hr))
        hr = ScreensOnDeviceCreated(device);
    if (SUCCEEDED(hr))
        hr = ScreensOnDeviceReset(device);
    if (FAILED(hr))
        return hr;
    Begin(playerId);
    return S_OK;
}

} // namespace drawnmatch
