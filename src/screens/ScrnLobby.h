#pragma once

// The lobby screen and the client's model of the entered lobby: its players, the games being
// played or about to start, the chat, the invitations that concern the player and the
// player's availability. The lobby connection's handlers keep the model current through
// LobbyScreenHooks; the screen's controls, the invitation rows, the start of the player's own
// game and the player banner are built on it.

#include "match/Records.h"
#include "net/ScreenHooks.h"
#include "netlib/Address.h"
#include "screens/DlgBanner.h"
#include "screens/DlgDetails.h"
#include "screens/DlgGameBanner.h"
#include "screens/DlgGameSetup.h"
#include "screens/DlgWager.h"
#include "screens/LobbyPlayer.h"
#include "ui/DXUTDialog.h"
#include "ui/RkScreen.h"

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

class RkScrollWnd;
class RkWndItem;

// What the lobby screen reaches outside itself: the network manager, the other screens, the
// window and the sound. Each call defaults to the real object where it exists (or to a
// harmless stand-in while it does not); tests derive from this class, override what they
// watch and install it with SetLobbyLinks.
class LobbyLinks {
public:
    virtual ~LobbyLinks() = default;

    // ---- network manager ----
    virtual bool hasServer();
    virtual int32_t myPlayerId();
    virtual std::wstring myDisplayName();
    virtual void sendChat(uint32_t toPlayerId, const std::wstring& text); // 0xFFFFFFFF: everybody
    virtual void leaveLobby(int32_t lobbyId);
    virtual void acceptInvitation(const InviteData& invitation, bool autoPlay, bool keyI);
    virtual void declineInvitation(const InviteData& invitation);
    virtual void sendInvitation(const InviteData& invitation, bool autoPlay, bool keyI);
    virtual void abortGameStart();
    virtual void dropServer();
    virtual void reportPlayerUpdate(PlayerState state, PlayerStatus status, PlayerWindow window);
    virtual const TournamentData* findTournament(int32_t tournamentId);
    // The match connection of the own game: whether one exists, its two start flags, and the
    // sending of its start message.
    virtual bool hasPeer();
    virtual bool peerGameInitSent();
    virtual bool peerGameInitReceived();
    virtual void peerSendGameInit();
    // Round-trip measurement to one player.
    virtual void startPinging(const TNL::IPAddress& address, int32_t playerId);
    virtual void stopPinging();
    virtual int32_t pingTargetPlayerId();

    // ---- other screens and their dialogs ----
    virtual void startActivate();
    virtual void challengeActivate();
    virtual void matchActivate();
    virtual bool isMatchCurrent();
    virtual void showRewards(const PlayerData& before, const PlayerData& after);
    virtual void showRankServerReply(bool accepted, const std::wstring& text);
    virtual void showDetails(const LobbyPlayer& player);
    virtual void setupAiMatch();
    virtual void setupInvitation(const LobbyPlayer& me, const LobbyPlayer& other, bool tournament);
    virtual void showGameBanner(const GameRecord* game); // null hides it
    virtual void closeGameBanner();                      // as a popup
    virtual void resetGameBanner();
    virtual void updateGameBannerTimer();

    // ---- the match ----
    virtual bool matchRunning();
    virtual void endMatch();
    virtual void stopRenderThread(); // AppSetRenderThread (false)
    // A match against the computer with the own record on both sides, this side serving.
    virtual void startAiMatch(const PlayerData& me);
    virtual void beginPlay();

    // ---- window, input, time, files, sound ----
    virtual bool isMinimized();
    virtual void flashWindow(bool invert);
    virtual void minimizeWindow();
    virtual void restoreMinimizedWindow();
    virtual bool isFullScreen();
    virtual void setGameDisplayMode();
    virtual void recreateShell();
    virtual void suspendShell(bool keepWindow);
    virtual void restoreDisplayMode();
    virtual bool isKeyDown(UINT virtualKey);
    virtual double now(); // absolute seconds
    virtual bool fileExists(const std::wstring& dataPath);
    virtual std::wstring webSiteUrl();
    virtual void openBrowser(const std::wstring& address);
    virtual void messageBox(const std::wstring& text, const std::wstring& caption);
    virtual void playEffect(uint32_t effect);
    virtual void playMusic(uint32_t track, bool force, bool loop);
    virtual bool isMusicPlaying(uint32_t track);
    virtual int32_t notifyPlayerEntry(); // the setting: 0 none, 1 invitations, 2 also arrivals
};

// The installed links (never null: the real ones unless a test installed its own).
LobbyLinks& GetLobbyLinks();
// The lobby screen that was initialised last (the program's gScrnLobby), or null.
class ScrnLobby;
ScrnLobby* ActiveLobby();
// Installs links for the lobby screen; null restores the real ones. The caller keeps ownership.
void SetLobbyLinks(LobbyLinks* replacement);

class ScrnLobby : public RkScreen, public LobbyScreenHooks {
public:
    // Main dialog.
    static constexpr int kPlayersList = 1, kGamesList = 2, kAllMsgs = 3, kMyMsgs = 10, kMainMenu = 40,
                         kWebsite = 101, kChallenge = 102, kSleep = 103, kAvailability = 201;
    // Chat dialog.
    static constexpr int kChatEdit = 5, kSend = 6;
    static constexpr int kChatPopupGroup = 100;
    // Row button actions.
    static constexpr int kAccept = 1, kDecline = 2;
    static constexpr double kServerWaitSeconds = 30.0;
    static constexpr double kGameStartWaitSeconds = 45.0;
    static constexpr float kGameStartLimitSeconds = 45.0f;

    ScrnLobby();
    ~ScrnLobby() override;

    // ---- screen ----
    HRESULT init() override;
    HRESULT shutdown() override;
    HRESULT activate() override;
    HRESULT onDeviceCreated(gfx::Device* device) override;
    HRESULT onDeviceReset() override;
    HRESULT onDeviceLost() override { return S_OK; }
    HRESULT renderScene(float elapsed) override;
    // The games' start timers and the own game's start window, once per main-loop pass.
    void tick(float elapsed);
    HRESULT onDeviceDestroyed() override { return S_OK; }
    void onGuiEvent(UINT event, int controlId, CDXUTControl* control, uintptr_t userData) override;
    HRESULT createUi() override;
    void onEnter() override;
    void onLeave() override;

    // ---- lookups ----
    LobbyPlayer* findPlayer(int32_t playerId);
    // The listed game, or null.
    GameRecord* findGame(int32_t gameId);
    InviteData* findInvitation(int32_t invitationId);
    // The first game when it is the player's own (pending or running), else null.
    GameRecord* currentGame();
    std::wstring playerName(int32_t playerId);
    PlayerStatus availability();
    void resetAvailability() override;
    int32_t lobbyId() const { return mLobbyId; }
    bool inLobby() const { return mLobbyId != -1; }
    // The own entry of the players list, null before it arrives and after it was removed.
    LobbyPlayer* ownEntry() { return mOwn; }
    int32_t selectedGameId() const { return mSelectedGameId; }
    const std::list<LobbyPlayer>& players() const { return mPlayers; }
    const std::list<GameRecord>& games() const { return mGames; }
    const std::list<InviteData>& invitations() const { return mInvitations; }

    // ---- the model, as the lobby connection and the lobby chooser drive it ----
    void enterLobby(int32_t lobbyId, bool challenge);
    void leaveLobby() override;
    void addPlayer(const std::string& name, const PlayerData& player, const TNL::IPAddress& address) override;
    void updatePlayer(const PlayerData& player) override;
    void removePlayer(int32_t playerId) override;
    void setTournamentAllowed(int32_t playerId, bool allowed) override;
    void setPlayerPing(int32_t playerId, uint32_t sampleMs) override;
    void addChatLine(int32_t senderId, const std::wstring& text, bool toAllMessages, bool toMyMessages) override;
    void addGame(const GameRecord& game) override;
    void addOwnGame(const InviteData& invitation);
    void startGameNow(int32_t gameId) override;
    void onGameUpdate(int32_t gameId, const PlayerGameData& report) override;
    void onGameEnd(int32_t gameId, const PlayerGameData& first, const PlayerGameData& second,
                   const std::wstring& text) override;
    void onSpectatorWager(const SpectatorWager& wager, float delaySeconds) override;
    void onTournamentData(int32_t tournamentId) override;
    void addInvitation(const InviteData& invitation, const std::wstring& message) override;
    void onInvitationState(const InviteData& invitation, const std::wstring& message) override;
    void refreshGameList();

    // ---- LobbyScreenHooks lookups ----
    bool isCurrent() override { return RkScreen::isCurrent(); }
    int32_t currentLobbyId() override { return mLobbyId; }
    bool findPlayer(int32_t playerId, LobbyPlayerView& out) override;
    bool ownPlayer(PlayerData& out) override;

    // ---- interactions ----
    void onInvitationAnswer(RkWndItem* row, int action);
    void onSetupAccepted(const InviteData& invitation);
    void onGameStartTimeout();
    void onServerTimeout();
    void onScrollWndNotify(RkScrollWnd* window, UINT code);
    // Asked for every minimise and restore of the window; false refuses it.
    bool onMinimizeRestore(bool restoring);
    // The file the background layer (0 or 1) of a lobby shows, with lobby 0's as the fallback.
    std::wstring backgroundFile(int32_t lobbyId, int layer);

    // ---- parts, for the other screens and for tests ----
    CDXUTDialog& mainDialog() { return mMain; }
    CDXUTDialog& chatDialog() { return mChat; }
    DlgBanner& playerBanner() { return mBanner; }
    DlgDetails& detailsDialog() { return mDetails; }
    DlgGameSetup& setupDialog() { return mSetup; }
    DlgGameBanner& gameBanner() { return mGameBanner; }
    DlgWager& wagerDialog() { return mWager; }
    RkScrollWnd* allMessages() { return mAllMessages; }
    RkScrollWnd* myMessages() { return mMyMessages; }
    CDXUTListBox* playersListBox();
    CDXUTListBox* gamesListBox();
    // Whether the full-screen display is active (cleared while minimised in full screen).
    static bool displayActive();

private:
    void addChatRow(RkScrollWnd* window, int32_t senderId, const std::wstring& line, DWORD color);
    void sendChatLine();
    void reportPlayer(PlayerState state);
    void markInvitationRows(int32_t invitationId, const std::wstring& text);
    void clearModel();
    // Restores a minimised window for a notification, as a restore by the player would.
    void notifyRestore();
    // Gives up the start of the own game (once for the game).
    void giveUpOwnStart();

    int32_t mLobbyId = -1;
    std::list<GameRecord> mGames;
    std::list<InviteData> mInvitations;
    std::list<LobbyPlayer> mPlayers;
    LobbyPlayer* mOwn = nullptr;
    int32_t mSelectedGameId = -1;
    // The own game whose start has been given up, so that it is given up once.
    int32_t mAbortedGameId = NoId;

    CDXUTDialog mMain;
    CDXUTDialog mChat;
    DlgDetails mDetails;
    DlgGameSetup mSetup;
    DlgBanner mBanner;
    DlgGameBanner mGameBanner;
    DlgWager mWager;
    RkScrollWnd* mAllMessages = nullptr;
    RkScrollWnd* mMyMessages = nullptr;
    bool mUiCreated = false;
};

extern ScrnLobby gScrnLobby;
