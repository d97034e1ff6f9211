#pragma once

// Shared pieces of the match engine tests: recording hooks with a current game record, a
// scripted local player that aims with the mouse, and a clean start for every test.

#include "framework/RkNumeric.h"
#include "framework/Settings.h"
#include "match/AiController.h"
#include "match/Ball.h"
#include "match/CourtGeometry.h"
#include "match/Game.h"
#include "match/GameEvents.h"
#include "match/GameHooks.h"
#include "match/MathHelpers.h"
#include "match/Paddle.h"
#include "match/Records.h"
#include "match/Strategies.h"
#include "platform/CRand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

constexpr int32_t kMyId = 1001;
constexpr int32_t kPeerId = 2002;

struct MatchSettings {
    uint8_t court = 0, drag = 0, rules = 0, gravity = 0, rotation = 0, maxScore = 0;
};

class TestHooks : public GameHooks {
public:
    GameRecord record;
    bool haveRecord = false;

    // Input.
    ScreenPoint mouse{512, 384};
    std::set<int> keysDown;
    bool rightButton = false;

    // Peer link.
    bool peer = false;
    int32_t rtt = 0;
    std::vector<BallEvent> sentBall;
    std::vector<ControlEvent> sentControl;
    int surrenders = 0;
    std::vector<std::string> disconnects;

    // Lobby.
    bool lobby = false;
    std::vector<PlayerGameData> reports;

    // Screens, scene and sound.
    std::vector<std::wstring> banners;
    int bannerHides = 0;
    std::vector<int> effects;
    int gameOvers = 0;
    int publishes = 0;
    std::vector<std::wstring> messages;
    std::vector<std::string> logs;
    int courtBuilds = 0;
    int failedMatchLeaves = 0;
    int spinUpdates = 0;
    std::vector<bool> renderThread;

    GameRecord* currentGame() override { return haveRecord ? &record : nullptr; }
    std::wstring playerName(int32_t id) override
    {
        return id == AiPlayerId ? std::wstring(AiPlayerName) : L"player" + std::to_wstring(id);
    }
    void setBanner(const std::wstring& text, float, int, int) override { banners.push_back(text); }
    void hideBanner() override { ++bannerHides; }
    void showGameOver() override { ++gameOvers; }
    void messageBox(const std::wstring&, const std::wstring& text) override { messages.push_back(text); }
    void leaveFailedMatch() override { ++failedMatchLeaves; }
    void publishStep(const StepPublish&) override { ++publishes; }
    void buildCourtGeometry() override { ++courtBuilds; }
    void playEffect(int e) override { effects.push_back(e); }
    void updateSpin(int, float, float) override { ++spinUpdates; }
    bool peerConnected() override { return peer; }
    void postBallEvent(const BallEvent& e) override { sentBall.push_back(e); }
    void postControlEvent(const ControlEvent& e) override { sentControl.push_back(e); }
    int32_t roundTripMs() override { return rtt; }
    void disconnectPeer(const char* reason) override { disconnects.push_back(reason); }
    void sendSurrender() override { ++surrenders; }
    void setRenderThread(bool on) override { renderThread.push_back(on); }
    bool lobbyConnected() override { return lobby; }
    void reportGameUpdate(int32_t, const PlayerGameData& d) override { reports.push_back(d); }
    void log(const std::string& line) override { logs.push_back(line); }
    bool isKeyDown(int vk) override { return keysDown.count(vk) != 0; }
    bool isRightButtonDown() override { return rightButton; }
    ScreenPoint mousePosition() override { return mouse; }

    // The pixel under which the court plane z = 0 shows point (x, y).
    void aimAt(float x, float y) { mouse = WorldToScreen(camera(), viewport(), gfx::Vec3(x, y, 0)); }

    void makeRecord(const MatchSettings& s, int32_t receiver = AiPlayerId, int32_t gameId = LocalAiGameId)
    {
        InviteData invite;
        invite.sender.playerId = kMyId;
        invite.receiver.playerId = receiver;
        invite.court = s.court;
        invite.drag = s.drag;
        invite.rules = s.rules;
        invite.gravity = s.gravity;
        invite.rotation = s.rotation;
        invite.maxScore = s.maxScore;
        invite.gameId = gameId;
        invite.firstServerId = kMyId;
        record = GameRecord();
        record.init(invite, kMyId);
        haveRecord = true;
    }
};

// Puts every program-wide match object back to a known state.
inline void ResetMatchWorld(TestHooks& hooks, uint32_t seed = 1)
{
    SetGameHooks(&hooks);
    ResetSettingsToDefaults();
    gCameraMode = 4; // beginner: the camera stays put
    gGame.endGame();
    gGame.phase = GamePhase::Connecting;
    gGame.stalled = false;
    gGame.delayTicks = 0;
    gCourt.invalidate(true);
    ResetMatchCounters();
    SetPaddleViewScale(0.0f, AiPullScale * 6.0f); // the normal camera's steering scale
    platform::Srand(seed);
}

// Plays the local paddle: aims at the straight-line crossing of the local plane, serves a
// little after each Ready, swings under competition rules when the ball is close.
class ScriptedPlayer {
public:
    explicit ScriptedPlayer(TestHooks& h) : hooks(h) {}

    // From this many strikes into a rally on, the player aims a metre off and misses.
    uint32_t missFromTrip = 0xFFFFFFFFu;
    // Steps the player waits in Ready before serving.
    int serveAfterSteps = 40;

    void beforeStep()
    {
        if (gGame.phase == GamePhase::Ready && gGame.iServe) {
            if (++readySteps > serveAfterSteps) {
                gGame.serveOrSwingByKey();
                readySteps = 0;
            }
        } else {
            readySteps = 0;
        }
        const Ball& b = gBall;
        float x = 0, y = 0;
        if (b.velocity.z < -0.01f) {
            float t = -b.position.z / b.velocity.z;
            x = b.position.x + b.velocity.x * t;
            y = b.position.y + b.velocity.y * t;
        } else {
            x = b.position.x * 0.5f;
            y = b.position.y * 0.5f;
        }
        if (gGame.now.trip >= missFromTrip && gGame.now.trip != 0xFFFFFFFFu)
            x += x > 0 ? -1.0f : 1.0f;
        x = std::clamp(x, -gCourtHalfWidthBottom + 0.1f, gCourtHalfWidthBottom - 0.1f);
        y = std::clamp(y, -gCourtFloorDepth + 0.1f, gCourtCeilingHeight - 0.1f);
        hooks.aimAt(x, y);
        if (!IsChallengeRules() && gGame.inRally() && b.velocity.z < 0 && b.position.z < 1.2f &&
            !gMyPaddle.swinging)
            gGame.serveOrSwingByClick();
    }

private:
    TestHooks& hooks;
    int readySteps = 0;
};

// Steps until the match is over or the step budget runs out; returns the steps taken.
inline long PlayOut(TestHooks& hooks, long maxSteps)
{
    ScriptedPlayer player(hooks);
    long steps = 0;
    while (gGame.phase != GamePhase::GameOver && steps < maxSteps) {
        player.beforeStep();
        gGame.stepOnce();
        ++steps;
    }
    return steps;
}
