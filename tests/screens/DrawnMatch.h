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

namespace drawnmatch {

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
    ScrnGameLinks& l = GameLinks();
    l.currentGame = [&record] { return &record; };
    l.hasServer = [] { return false; };
    l.setRenderThread = [](bool) {};
    l.pumpInputMessages = [] {};
    l.clipCursor = [] {};
    l.restoreCursorClip = [] {};
    l.fadeMusic = [](uint32_t) {};
    l.playEffect = [](uint32_t) {};
    l.playPositional = [](uint32_t, float, float) {};
    l.updateSpin = [](uint32_t, float, float) {};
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
