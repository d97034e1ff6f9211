#pragma once

// The program's four screens (start, lobby, match, challenge) as the application starts and
// stops them, and the links through which the start-screen family of screens and dialogs
// reaches the network manager and the lobby and match screens.

#include "match/Records.h"

#include <cstdint>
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

// What the start, challenge and dialog screens reach outside themselves. Each call defaults
// to the real object where it exists and to a harmless stand-in otherwise; tests derive from
// this class, override what they watch and install it with SetScreenLinks.
class ScreenLinks {
public:
    virtual ~ScreenLinks() = default;

    // ---- network manager ----
    virtual bool hasServer();  // a lobby connection exists
    virtual int32_t myPlayerId();
    virtual std::wstring myDisplayName();
    virtual void connectAndLogin(const std::string& name, const std::string& password);
    virtual void logout();
    virtual void dropServer();
    virtual void enterLobby(uint32_t lobbyId);
    virtual void shutdownInterface();
    virtual void createInterface();
    virtual const TournamentData* findTournament(int32_t tournamentId);

    // ---- calls on the lobby connection (sent only while one exists) ----
    virtual void listLobbies();
    virtual void getTopScorePageCount(TopScoreData::Type list);
    virtual void getTopScorePage(TopScoreData::Type list, int32_t page);
    virtual void reportPlayerUpdate(PlayerState state, PlayerStatus status, PlayerWindow window);
    virtual void requestSkillAssign(const PlayerData& player);
    virtual void enterSpectatorWager(int32_t gameId, int32_t playerId, Coin amount);

    // ---- lobby screen ----
    virtual void lobbyEnter(int32_t lobbyId, bool challenge);
    virtual PlayerStatus lobbyAvailability();
    virtual void lobbyActivate();
    virtual void lobbyAddOwnGame(const InviteData& invite);
    virtual std::optional<LobbyPerson> lobbyFindPlayer(int32_t playerId);
    // The name shown for a player: the fixed names, the lobby's player, else "user <id>".
    virtual std::wstring lobbyPlayerName(int32_t playerId);
    virtual void lobbySelectBackground(uint32_t layer);

    // ---- sound ----
    virtual void playMusic(uint32_t track, bool force, bool loop);
    virtual void fadeMusic(uint32_t track);

    // ---- match screen and window ----
    virtual void matchActivate();
    virtual bool windowNotMinimized();
    virtual void closeWindow();  // WM_CLOSE to the program's window
    // Starts the updater beside the program; 0 on success, else the system error number.
    virtual int startProcess(const std::string& program);
    virtual void openBrowser(const std::wstring& address);
};

// The installed links (never null: the real ones unless a test installed its own).
ScreenLinks& Links();
// Installs links for these screens; null restores the real ones. The caller keeps ownership.
void SetScreenLinks(ScreenLinks* replacement);

}  // namespace screens
