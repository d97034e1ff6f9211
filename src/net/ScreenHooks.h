#pragma once
// What the connections' handlers ask of the screens. The screens sit above this layer, so they
// implement these interfaces and install themselves here (this breaks the upward call).
// Each pointer is null while its screen is not installed; the handlers then skip the call.

#include "match/Records.h"

#include "netlib/Address.h"

#include <cstdint>
#include <string>
#include <vector>

// Start screen: the login's outcome and the end of a lobby connection.
class StartScreenHooks {
public:
    virtual ~StartScreenHooks() = default;
    virtual void onLoginSucceeded() = 0;
    // The text may hold "UPDATE_REQUIRED": that text came from an unauthenticated packet, so
    // the screen may only offer the update, never run anything unasked.
    virtual void onLoginFailed(const std::wstring& message, bool offerWebSite) = 0;
    virtual void onDisconnected() = 0;
};

// Lobby chooser dialog.
class LobbyChooserHooks {
public:
    virtual ~LobbyChooserHooks() = default;
    virtual void onLobbyList(const std::vector<LobbyData>& lobbies) = 0;
    virtual void onEnterReply(uint32_t lobbyId, bool accepted) = 0;
};

// Challenge screen: the top-score lists.
class ChallengeScreenHooks {
public:
    virtual ~ChallengeScreenHooks() = default;
    virtual void setPageCount(TopScoreData::Type list, int32_t pageCount) = 0;
    virtual void addScorePage(TopScoreData::Type list, int32_t page, const std::vector<TopScoreData>& entries) = 0;
};

// Player details dialog: the server accepted the skill assignment.
class DetailsDialogHooks {
public:
    virtual ~DetailsDialogHooks() = default;
    virtual void finish() = 0;
};

// One entry of the lobby's player list, as the handlers need it.
struct LobbyPlayerView {
    std::string name; // Windows-1252
    PlayerData data;
    TNL::IPAddress address;
};

// Lobby screen.
class LobbyScreenHooks {
public:
    virtual ~LobbyScreenHooks() = default;
    // The lobby screen is the current screen.
    virtual bool isCurrent() = 0;
    // The current lobby's id, -1 when not in a lobby.
    virtual int32_t currentLobbyId() = 0;
    virtual void leaveLobby() = 0;
    virtual void resetAvailability() = 0;
    virtual void onTournamentData(int32_t tournamentId) = 0;
    virtual void setTournamentAllowed(int32_t playerId, bool allowed) = 0;
    virtual void addPlayer(const std::string& name, const PlayerData& player, const TNL::IPAddress& address) = 0;
    virtual void removePlayer(int32_t playerId) = 0;
    virtual void updatePlayer(const PlayerData& player) = 0;
    // False when the player is not listed.
    virtual bool findPlayer(int32_t playerId, LobbyPlayerView& out) = 0;
    // The own entry of the player list; false while there is none.
    virtual bool ownPlayer(PlayerData& out) = 0;
    virtual void addChatLine(int32_t senderId, const std::wstring& text, bool toAllMessages, bool toMyMessages) = 0;
    virtual void addInvitation(const InviteData& invitation, const std::wstring& message) = 0;
    virtual void onInvitationState(const InviteData& invitation, const std::wstring& message) = 0;
    virtual void addGame(const GameRecord& game) = 0;
    virtual void onSpectatorWager(const SpectatorWager& wager, float delaySeconds) = 0;
    virtual void startGameNow(int32_t gameId) = 0;
    virtual void onGameUpdate(int32_t gameId, const PlayerGameData& report) = 0;
    virtual void onGameEnd(int32_t gameId, const PlayerGameData& first, const PlayerGameData& second,
                           const std::wstring& text) = 0;
    // One round-trip sample in ms for the player banner; the screen smooths it.
    virtual void setPlayerPing(int32_t playerId, uint32_t sampleMs) = 0;
};

// Match screen: the opponent's chat.
class MatchScreenHooks {
public:
    virtual ~MatchScreenHooks() = default;
    virtual void addChatLine(const std::wstring& text) = 0;
    virtual void showOpponentTyping(bool open) = 0;
};

// Installed by the screens; the caller keeps ownership and sets null before destroying.
extern StartScreenHooks* gStartScreenHooks;
extern LobbyChooserHooks* gLobbyChooserHooks;
extern ChallengeScreenHooks* gChallengeScreenHooks;
extern DetailsDialogHooks* gDetailsDialogHooks;
extern LobbyScreenHooks* gLobbyScreenHooks;
extern MatchScreenHooks* gMatchScreenHooks;
