#pragma once

// The program's four screens (start, lobby, match, challenge) as the application starts and
// stops them, and the links through which the start-screen family of screens and dialogs
// reaches the network manager and the lobby and match screens. Each link defaults to the real
// object where it exists and to a harmless stand-in otherwise; tests replace links to watch
// what the screens ask for.

#include "match/Records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class RkScreen;

namespace screens {

// The lobby and match screens register themselves (their constructors or first use).
void RegisterLobbyScreen(RkScreen* screen);
void RegisterMatchScreen(RkScreen* screen);
RkScreen* LobbyScreen();
RkScreen* MatchScreen();

// Initialises start, lobby, match and challenge (in that order) and activates the start screen.
void InitScreens();
// Shuts down lobby, start, match and challenge (in that order).
void ShutdownScreens();
// The network handlers' entries of the start screen, the lobby chooser and the challenge screen.
void InstallScreenHooks();
void RemoveScreenHooks();
bool IsMatchScreenCurrent();
// The screens' work of one main-loop pass (the lobby's start window while it is current).
void TickScreens();
bool LobbyHasCurrentGame();

// A player of the lobby as these screens read it.
struct LobbyPerson {
    std::string name;  // Windows-1252
    PlayerData data;
};

struct ScreenLinks {
    // ---- network manager ----
    std::function<bool()> hasServer;  // a lobby connection exists
    std::function<int32_t()> myPlayerId;
    std::function<std::wstring()> myDisplayName;
    std::function<void(const std::string& name, const std::string& password)> connectAndLogin;
    std::function<void()> logout;
    std::function<void()> dropServer;
    std::function<void(uint32_t lobbyId)> enterLobby;
    std::function<void()> shutdownInterface;
    std::function<void()> createInterface;
    std::function<const TournamentData*(int32_t tournamentId)> findTournament;

    // ---- calls on the lobby connection (sent only while one exists) ----
    std::function<void()> listLobbies;
    std::function<void(TopScoreData::Type list)> getTopScorePageCount;
    std::function<void(TopScoreData::Type list, int32_t page)> getTopScorePage;
    std::function<void(PlayerState, PlayerStatus, PlayerWindow)> reportPlayerUpdate;
    std::function<void(const PlayerData& player)> requestSkillAssign;
    std::function<void(int32_t gameId, int32_t playerId, Coin amount)> enterSpectatorWager;

    // ---- lobby screen ----
    std::function<void(int32_t lobbyId, bool challenge)> lobbyEnter;
    std::function<PlayerStatus()> lobbyAvailability;
    std::function<void()> lobbyActivate;
    std::function<void(const InviteData& invite)> lobbyAddOwnGame;
    std::function<std::optional<LobbyPerson>(int32_t playerId)> lobbyFindPlayer;
    std::function<std::wstring(int32_t playerId)> lobbyPlayerName;
    std::function<void(uint32_t layer)> lobbySelectBackground;

    // ---- sound ----
    std::function<void(uint32_t track, bool force, bool loop)> playMusic;
    std::function<void(uint32_t track)> fadeMusic;

    // ---- match screen and window ----
    std::function<void()> matchActivate;
    std::function<bool()> windowNotMinimized;
    std::function<void()> closeWindow;  // WM_CLOSE to the program's window
    // Starts the updater beside the program; 0 on success, else the system error number.
    std::function<int(const std::string& program)> startProcess;
    std::function<void(const std::wstring& address)> openBrowser;
};

ScreenLinks& Links();
// Puts every link back to its default (tests).
void ResetLinks();

}  // namespace screens
