#pragma once

// The match screen: current while any match runs (a peer match, a lobby match against the
// computer, the challenge). It owns the match scene and the render snapshot through which
// the match engine hands each executed step to the frame, the HUD, the Esc menu, the chat
// with the opponent and the two end-of-match panels, turns keys and mouse buttons into the
// engine's commands, and leads back to the lobby or the start screen.

#include "match/ArenaScene.h"
#include "match/BallRenderer.h"
#include "match/PaddleRenderer.h"
#include "match/Records.h"
#include "match/RenderSnapshot.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTDialog.h"
#include "ui/RkScreen.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class RkScrollWnd;
class CDXUTProgressBar;
class GameHooks;
class BallEvent;
class ControlEvent;

// HUD control ids.
constexpr int kHudEmblemId = 401;
constexpr int kHudMyPointsId = 410;   // 410..416
constexpr int kHudOppPointsId = 420;  // 420..426
constexpr int kHudScoreId = 201;
constexpr int kHudMyNameId = 8;
constexpr int kHudOppNameId = 9;
constexpr int kHudSpeedId = 301;
constexpr int kHudStallId = 302;
constexpr int kHudTypingId = 303;
// Esc menu.
constexpr int kMenuBackId = 0;
constexpr int kMenuSurrenderId = 2;
// Chat.
constexpr int kChatInputId = 7;
// Results panel.
constexpr int kResultTextId = 3;
constexpr int kResultReportId = 4;
constexpr int kResultOkId = 5;
constexpr int kRewardHeadId = 101;
constexpr int kRewardLabel1Id = 102;
constexpr int kRewardLabel2Id = 103;
constexpr int kRewardValue1Id = 104;
constexpr int kRewardValue2Id = 105;
// Game-over panel.
constexpr int kOverSubmitId = 21;
constexpr int kOverNoSubmitId = 22;
constexpr int kOverNameId = 23;
constexpr int kOverHeadId = 24;
constexpr int kOverTableId = 25;

// What the match screen calls in the network manager, the peer link and the lobby and
// start screens (all above or beside this screen). Each link defaults to a harmless
// stand-in; the layers that own those objects install the real ones, tests their spies.
struct ScrnGameLinks {
    // ---- network manager and the lobby connection ----
    std::function<bool()> hasServer;                 // a lobby connection exists
    std::function<int32_t()> myPlayerId;
    std::function<std::wstring()> myDisplayName;
    std::function<void()> logout;
    std::function<void(PlayerState, PlayerStatus, PlayerWindow)> reportPlayerUpdate;
    std::function<void(const std::string& name, int32_t score)> submitTopScore;  // c2mSubmitTopScore
    std::function<float()> sendBytesPerSecond;       // the interface's sent meter
    std::function<float()> recvBytesPerSecond;       // the interface's received meter

    // ---- the peer (match) connection ----
    std::function<bool()> hasPeer;
    std::function<void(const std::wstring& text)> p2pChat;
    std::function<void(bool open)> p2pChatWindow;
    std::function<void()> p2pGameReady;
    std::function<float()> peerRoundTripMs;
    std::function<void(const BallEvent&)> postBallEvent;
    std::function<void(const ControlEvent&)> postControlEvent;
    std::function<void(const char* reason)> disconnectPeer;
    std::function<void()> sendSurrender;                          // p2pSurrender
    std::function<bool()> sendRawPaddleNormal;       // key I held at the invitation: no mirroring
    std::function<void(int32_t gameId, const PlayerGameData&)> reportGameUpdate;  // c2mReportGameUpdate

    // ---- lobby and start screens ----
    std::function<GameRecord*()> currentGame;        // ScrnLobby::currentGame
    std::function<std::wstring(int32_t playerId)> playerName;  // a lobby player's display name
    std::function<int32_t()> lobbyId;                // -1 = not in a lobby
    std::function<PlayerStatus()> lobbyAvailability;
    std::function<void()> lobbyActivate;
    std::function<void()> leaveLobby;                // also makes the start screen current
    std::function<void()> startActivate;             // ScrnStartup's activate

    // ---- window and the render thread ----
    std::function<bool()> windowNotMinimized;
    std::function<void(bool on)> setRenderThread;    // AppSetRenderThread
    std::function<void()> pumpInputMessages;         // AppPumpInputMessages
    std::function<void()> clipCursor;                // ClipCursorToWindow
    std::function<void()> restoreCursorClip;         // RestoreCursorClip
    std::function<void(const std::wstring& caption, const std::wstring& text)> messageBox;

    // ---- sound ----
    std::function<void(uint32_t track, bool force, bool loop)> playMusic;
    std::function<void(uint32_t track)> fadeMusic;
    std::function<void(uint32_t effect, float depth, float rpm)> updateSpin;
    std::function<void(uint32_t effect)> playEffect;
    std::function<void(uint32_t effect, float distance, float strength)> playPositional;
};

ScrnGameLinks& GameLinks();
// Puts every link back to its default (tests).
void ResetGameLinks();

// The network statistics: sampled by the match step, shown by the frame (through the snapshot).
extern float gStallTime;
extern double gNetStatsTime;
extern float gNetSendRate;
extern float gNetRecvRate;
extern float gNetRoundTrip;
// A Space press serves or swings only after some key was released since the last one that did.
extern bool gSpaceKeyReleased;

class ScrnGame : public RkScreen {
public:
    ScrnGame();
    ~ScrnGame() override;

    // ---- screen slots ----
    HRESULT init() override;
    HRESULT onDeviceCreated(gfx::Device* device) override;
    HRESULT onDeviceReset() override;
    HRESULT onDeviceLost() override;
    HRESULT preRender(float elapsed) override;
    HRESULT renderScene(float elapsed) override;
    HRESULT onDeviceDestroyed() override;
    bool msgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void onGuiEvent(UINT event, int controlId, CDXUTControl* control, uintptr_t userData) override;
    HRESULT createUi() override;
    void onEnter() override;
    void onLeave() override;

    // ---- called by the match engine, the network handlers and the lobby screen ----
    void showGameOver();
    void showRewards(const PlayerData& before, const PlayerData& after);
    void showRankServerReply(bool accepted, const std::wstring& text);
    void addChatLine(const std::wstring& text);
    void showOpponentTyping(bool open);
    void showBallSpeed();
    void showPowerMeter(bool shown);
    bool isChatOpen();
    void setupCamera(bool keepEye);
    // The match engine writes the game snapshot between these two (the lock spans both).
    RenderSnapshot& lockSnapshot();
    void unlockSnapshot(bool valid);
    // Fills a snapshot's frame values from the live match and the network (main thread, with
    // the snapshot locked); the statistics are sampled at most every 0.5 s of match time.
    void takeFrameValues(FrameValues& frame);

    // ---- the end of a match ----
    std::wstring resultText(const GameRecord& record);
    void onReportTimeout();
    void returnFromMatch();
    void submitScore();

    // The match engine's hooks that reach this screen, its scene, the sound and the kit.
    GameHooks& hooks();

    // ---- members ----
    gfx::Device* device = nullptr;
    BallRenderer ballRenderer;
    ArenaScene arena;
    PaddleRenderer paddleRenderer;
    std::atomic<bool> snapshotValid{false};
    RenderSnapshot gameSnapshot;
    RenderSnapshot renderSnapshot;
    std::mutex snapshotLock;
    RkScrollWnd* chatWindow = nullptr;
    CDXUTDialog hudDialog;
    CDXUTDialog menuDialog;
    CDXUTDialog resultsDialog;
    CDXUTDialog chatDialog;
    CDXUTDialog gameOverDialog;
    CDXUTProgressBar* powerMeter = nullptr;

private:
    void openChat();
    void sendOrClearChat();
    void closeChatByEsc();
    void appendChatRow(const std::wstring& text, DWORD color);
    bool panelVisible() const;
    void drawNetStats();
    void updateHudFromRecord();
    bool mUiBuilt = false;
    bool mReportWaiting = false;
    bool mFrameCopied = false;  // this frame's preRender took the snapshot copy (drawing thread)
};

extern ScrnGame gScrnGame;

// The depth (0 near, 1 far) of a paddle's position after the frame snapshot's view and
// projection; mine selects the local paddle.
float ProjectedPaddleDepth(bool mine);
