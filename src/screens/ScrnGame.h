#pragma once

// The match screen: current while any match runs (a peer match, a lobby match against the
// computer, the challenge). It owns the match scene and the render snapshot through which
// the match engine hands each executed step to the frame, the HUD, the Esc menu, the chat
// with the opponent and the two end-of-match panels, turns keys and mouse buttons into the
// engine's commands, and leads back to the lobby or the start screen.

#include "match/ArenaScene.h"
#include "match/BallRenderer.h"
#include "match/GameHooks.h"
#include "match/PaddleRenderer.h"
#include "match/Records.h"
#include "match/RenderSnapshot.h"
#include "screens/KitGameHooks.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTDialog.h"
#include "ui/RkScreen.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class RkScrollWnd;
class CDXUTProgressBar;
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

// The one seam of the match screen and the match engine under it: the engine's GameHooks
// (answered by this screen, its scene, the sound, the network manager and the lobby, and by
// the kit through KitGameHooks) and the calls only the screen makes. Every call defaults to the real object; a test derives
// from this class, overrides what it watches and installs it with ScrnGame::setHooks.
class ScrnGameHooks : public KitGameHooks {
public:
    // ---- the match engine's calls (GameHooks) ----
    GameRecord* currentGame() override; // ScrnLobby::currentGame
    std::wstring playerName(int32_t playerId) override;
    void setBanner(const std::wstring& text, float seconds, int top, int height) override;
    void hideBanner() override;
    void showPowerMeter(bool shown) override;
    void setupCamera(bool keepEye) override;
    void showGameOver() override;
    void showBallSpeed() override;
    bool chatOpen() override;
    bool matchScreenCurrent() override;
    void messageBox(const std::wstring& caption, const std::wstring& text) override;
    void leaveFailedMatch() override;
    void publishStep(const StepPublish& step) override;
    void clearTrail() override;
    void rebuildPaddleQuads() override;
    void releaseCourtGeometry() override;
    void buildCourtGeometry() override;
    void showServePanel(int who) override;
    void fadeServePanel() override;
    void playEffect(int effect) override;
    void playPositional(int effect, float distance, float strength) override;
    void updateSpin(int effect, float z, float rpm) override;
    void playMusic(int track, bool force, bool loop) override;
    void fadeMusic(int track) override;
    bool peerConnected() override;
    void postBallEvent(const BallEvent& e) override;
    void postControlEvent(const ControlEvent& e) override;
    int32_t roundTripMs() override;
    void disconnectPeer(const char* reason) override;
    void sendSurrender() override;                                              // p2pSurrender
    bool sendRawPaddleNormal() override;                                        // key I held at the invitation
    bool lobbyConnected() override;                                             // a lobby connection exists
    void reportGameUpdate(int32_t gameId, const PlayerGameData& data) override; // c2mReportGameUpdate

    // ---- the screen's own: the lobby connection ----
    virtual int32_t myPlayerId();
    virtual std::wstring myDisplayName();
    virtual void logout();
    virtual void reportPlayerUpdate(PlayerState state, PlayerStatus status, PlayerWindow window);
    virtual void submitTopScore(const std::string& name, int32_t score); // c2mSubmitTopScore
    virtual float sendBytesPerSecond();                                  // the interface's sent meter
    virtual float recvBytesPerSecond();                                  // the interface's received meter

    // ---- the peer (match) connection ----
    virtual void p2pChat(const std::wstring& text);
    virtual void p2pChatWindow(bool open);
    virtual void p2pGameReady();

    // ---- lobby and start screens ----
    virtual int32_t lobbyId(); // -1 = not in a lobby
    virtual PlayerStatus lobbyAvailability();
    virtual void lobbyActivate();
    virtual void leaveLobby();    // also makes the start screen current
    virtual void startActivate(); // ScrnStartup's activate

    // ---- window ----
    virtual bool windowNotMinimized();
    virtual void clipCursor();        // ClipCursorToWindow
    virtual void restoreCursorClip(); // RestoreCursorClip
};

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

    // The installed hooks (never null: the real ones unless a test installed its own). While
    // the engine talks to the screen's hooks, installing others moves the engine with them.
    ScrnGameHooks& hooks();
    void setHooks(ScrnGameHooks* replacement); // null: the real ones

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
    ScrnGameHooks* mHooks = nullptr; // null: the real ones
    // Set from the end panel until the next match: a match that is over waits for nothing.
    std::atomic<bool> mMatchOver{false};
    bool mFrameCopied = false;  // this frame's preRender took the snapshot copy (drawing thread)
};

extern ScrnGame gScrnGame;

// The depth (0 near, 1 far) of a paddle's position after the frame snapshot's view and
// projection; mine selects the local paddle.
float ProjectedPaddleDepth(bool mine);
