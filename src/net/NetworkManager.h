#pragma once
// The client's one network object: owns the UDP interface, knows the lobby connection and the
// current match connection, caches the tournaments the lobby sent, and sends the lobby calls
// that no connection sends itself. Main thread only.

#include "match/Records.h"
#include "net/PeerConnection.h"
#include "net/PingableInterface.h"
#include "net/ScreenHooks.h"
#include "net/ServerConnection.h"

#include "netlib/Address.h"
#include "netlib/Object.h"

#include <cstdint>
#include <string>
#include <vector>

// The screens a manager's handlers talk to; a null entry means the program-wide one.
struct ScreenHookSet {
    StartScreenHooks* start = nullptr;
    LobbyChooserHooks* chooser = nullptr;
    ChallengeScreenHooks* challenge = nullptr;
    DetailsDialogHooks* details = nullptr;
    LobbyScreenHooks* lobby = nullptr;
    MatchScreenHooks* match = nullptr;
};

class BallEvent;
class ControlEvent;

class NetworkManager {
public:
    NetworkManager();
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    void createInterface();
    void shutdown();
    void connectAndLogin(const std::string& name, const std::string& password);
    void tickReceive();
    void tickProcess();
    // While the program waits modally (a message box): the links are received, acknowledged,
    // resent and kept alive, but every handler waits and runs, in order, at the next tick
    // after the wait.
    void keepLinksAlive();
    // How soon the interface wants its next round (a few ms while a link is busy or connecting).
    unsigned idleWaitMs() const;
    void logout();
    void dropServer();

    void enterLobby(uint32_t lobbyId);
    void leaveLobby(uint32_t lobbyId);
    void sendChat(uint32_t recipientId, const std::wstring& text);
    void sendInvitation(const InviteData& invitation, bool ctrlShiftHeld, bool keyIHeld);
    void acceptInvitation(const InviteData& invitation, bool ctrlShiftHeld, bool keyIHeld);
    void declineInvitation(const InviteData& invitation);
    void abortGameStart();

    TournamentData* findTournament(int32_t tournamentId);
    void requestTournament(int32_t tournamentId);
    // Overwrites the entry with the same id, else appends.
    void storeTournament(const TournamentData& tournament);

    int32_t myPlayerId() const;
    std::wstring myDisplayName() const;
    PeerConnection* getPeer() const { return peer; }
    bool isPeerConnected() const;

    // What the Game sends over the current match link; each does nothing without one.
    void sendBallEvent(const BallEvent& event);
    void sendControlEvent(const ControlEvent& event);
    void sendSurrender();
    void disconnectPeer(const char* reason);
    int32_t peerRoundTripMs() const;
    // A game report to the lobby; nothing without a lobby connection.
    void reportGameUpdate(int32_t gameId, const PlayerGameData& report);

    // How long a closing link waits at most for the far end to acknowledge what was posted.
    static constexpr int FlushLimitMs = 400;
    // True while shutdown lets the last calls go out; the handlers show no boxes then.
    bool isClosing() const { return mClosing; }

    // The interface's first bound address, as the lobby calls carry it.
    TNL::IPAddress ownAddress() const;

    // Tests bind the interface to 127.0.0.1 instead of every local address.
    void setLoopbackOnly(bool loopbackOnly) { mLoopbackOnly = loopbackOnly; }
    uint32_t tickCount() const { return mTickCount; }
    // Tests run two clients in one process, each with its own screens.
    void setScreenHooks(const ScreenHookSet& hooks) { mHooks = hooks; }

    StartScreenHooks* startScreen() const { return mHooks.start ? mHooks.start : gStartScreenHooks; }
    LobbyChooserHooks* lobbyChooser() const { return mHooks.chooser ? mHooks.chooser : gLobbyChooserHooks; }
    ChallengeScreenHooks* challengeScreen() const
    {
        return mHooks.challenge ? mHooks.challenge : gChallengeScreenHooks;
    }
    DetailsDialogHooks* detailsDialog() const { return mHooks.details ? mHooks.details : gDetailsDialogHooks; }
    LobbyScreenHooks* lobbyScreen() const { return mHooks.lobby ? mHooks.lobby : gLobbyScreenHooks; }
    MatchScreenHooks* matchScreen() const { return mHooks.match ? mHooks.match : gMatchScreenHooks; }
    // True when a received match event from this link may reach the Game.
    static bool isCurrentPeer(const TNL::EventConnection* connection);

    TNL::RefPtr<PingableInterface> iface;
    TNL::SafePtr<ServerConnection> server;
    TNL::SafePtr<PeerConnection> peer;
    std::vector<TournamentData> tournaments;
    bool autoPlayRequested = false;
    bool sendRawPaddleNormal = false;

private:
    // A match link let go while calls posted on it were still unacknowledged.
    struct Lingering {
        TNL::RefPtr<PeerConnection> link;
        std::string reason;
        TNL::U32 closeAt = 0; // library time
    };
    bool hasUndeliveredCalls() const;
    // Runs the interface until every link's guaranteed calls are acknowledged, the links are
    // gone or FlushLimitMs have passed.
    void flushLinks();
    // Closes the lingering links that are done with, or all of them.
    void closeLingeringLinks(bool all);

    std::vector<Lingering> mLingering;
    uint32_t mTickCount = 0;
    bool mClosing = false;
    bool mLoopbackOnly = false;
    bool mAborting = false;
    ScreenHookSet mHooks;
};

extern NetworkManager gNetworkManager;

// Installs the match event filter: the Game receives events only from the current peer.
void InstallPeerEventFilter();
