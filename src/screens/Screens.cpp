/*
 * Connects the screens with the network manager, the sound and the window in both directions.
 * Outgoing requests go through the function table returned by Links(), whose defaults look up the
 * real objects at the moment of each call. Incoming network events arrive through small hook
 * objects that forward to the global screens. InitScreens() installs the hooks, initialises the
 * screens and activates the start screen; ShutdownScreens() removes the hooks before it stops any
 * screen. TickScreens() is meant to run once per pass of the main loop.
 */
#include "screens/Screens.h"

#include "framework/RkTimestamp.h"
#include "framework/SoundManager.h"
#include "kit/Messages.h"
#include "kit/AppShell.h"
#include "kit/Shell.h"
#include "platform/Text.h"
#include "net/NetworkManager.h"
#include "net/ScreenHooks.h"
#include "net/ServerConnection.h"
#include "screens/ScrnChallenge.h"
#include "screens/ScrnGame.h"
#include "screens/ScrnLobby.h"
#include "screens/ScrnStartup.h"
#include "ui/RkScreen.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace screens {
namespace {

// Both pointers are constant-initialised, so a screen that registers itself from a global
// constructor in another source file is not overwritten later.
RkScreen* gLobby = nullptr;
RkScreen* gMatch = nullptr;

// The folder of the running program, so a helper program is never looked up through the
// current folder or PATH.
std::string ProgramFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink() writes no terminating zero, so the string is built from the returned length. A
    // failure gives an empty folder.
    if (n <= 0)
        return std::string();
    std::string path(buffer, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    // The trailing slash is kept, so a program name can be appended directly: "/opt/app/main"
    // gives "/opt/app/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Starts the program without arguments, with this process's environment, and returns at once with
// 0 or an error number. posix_spawn() returns its error instead of setting errno, which is why rc
// is passed on as it is.
int SpawnBesideProgram(const std::string& program)
{
    const std::string folder = ProgramFolder();
    if (folder.empty())
        return ENOENT;
    const std::string path = folder + program;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // No inherited handles: everything past the standard streams is closed in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The argument list holds a pointer into program, which therefore has to stay alive until
    // posix_spawn() returns.
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// The connections' handlers reach the start screen, its lobby chooser and the challenge screen here.
class StartHooks : public StartScreenHooks {
public:
    void onLoginSucceeded() override { gScrnStartup.onLoginSucceeded(); }
    void onLoginFailed(const std::wstring& message, bool offerWebSite) override
    {
        gScrnStartup.onLoginFailed(message, offerWebSite);
    }
    void onDisconnected() override { gScrnStartup.onDisconnected(); }
};

class ChooserHooks : public LobbyChooserHooks {
public:
    void onLobbyList(const std::vector<LobbyData>& lobbies) override { gScrnStartup.lobbyChooser().onLobbyList(lobbies); }
    void onEnterReply(uint32_t lobbyId, bool accepted) override
    {
        gScrnStartup.lobbyChooser().onEnterReply(lobbyId, accepted);
    }
};

class ChallengeHooks : public ChallengeScreenHooks {
public:
    void setPageCount(TopScoreData::Type list, int32_t pageCount) override
    {
        // The list kind is passed on as a plain number, and the screen itself drops values it does
        // not know.
        gScrnChallenge.setPageCount(static_cast<int32_t>(list), pageCount);
    }
    void addScorePage(TopScoreData::Type list, int32_t page, const std::vector<TopScoreData>& entries) override
    {
        gScrnChallenge.addScorePage(static_cast<int32_t>(list), page, entries);
    }
};

// The hook pointers refer to these objects, which live as long as the program.
StartHooks gStartHooks;
ChooserHooks gChooserHooks;
ChallengeHooks gChallengeHooks;

// Builds the default links. The lambdas capture nothing and read the globals when called, so one
// table stays right while the server connection comes and goes.
ScreenLinks MakeDefaults()
{
    ScreenLinks l;
    l.hasServer = [] { return static_cast<ServerConnection*>(gNetworkManager.server) != nullptr; };
    l.myPlayerId = [] { return gNetworkManager.myPlayerId(); };
    l.myDisplayName = [] { return gNetworkManager.myDisplayName(); };
    l.connectAndLogin = [](const std::string& name, const std::string& password) {
        gNetworkManager.connectAndLogin(name, password);
    };
    l.logout = [] { gNetworkManager.logout(); };
    l.dropServer = [] { gNetworkManager.dropServer(); };
    l.enterLobby = [](uint32_t id) { gNetworkManager.enterLobby(id); };
    l.shutdownInterface = [] { gNetworkManager.shutdown(); };
    l.createInterface = [] { gNetworkManager.createInterface(); };
    l.findTournament = [](int32_t id) -> const TournamentData* { return gNetworkManager.findTournament(id); };
    // Like the other requests to the server, this one is dropped silently when there is no
    // connection; callers get no error.
    l.listLobbies = [] {
        if (ServerConnection* s = gNetworkManager.server)
            s->c2mListLobbies();
    };
    l.getTopScorePageCount = [](TopScoreData::Type list) {
        if (ServerConnection* s = gNetworkManager.server)
            s->c2mGetTopScorePageCount(list);
    };
    l.getTopScorePage = [](TopScoreData::Type list, int32_t page) {
        if (ServerConnection* s = gNetworkManager.server)
            s->c2mGetTopScorePage(list, page);
    };
    l.reportPlayerUpdate = [](PlayerState state, PlayerStatus status, PlayerWindow window) {
        if (ServerConnection* s = gNetworkManager.server)
            s->c2mReportPlayerUpdate(state, status, window);
    };
    l.requestSkillAssign = [](const PlayerData& player) {
        if (ServerConnection* s = gNetworkManager.server)
            s->c2mRequestSkillAssign(player);
    };
    l.enterSpectatorWager = [](int32_t gameId, int32_t playerId, Coin amount) {
        if (ServerConnection* s = gNetworkManager.server)
            s->c2mEnterSpectatorWager(gameId, playerId, amount);
    };
    l.lobbyEnter = [](int32_t lobbyId, bool challenge) { gScrnLobby.enterLobby(lobbyId, challenge); };
    l.lobbyAvailability = [] { return gScrnLobby.availability(); };
    // The lobby screen returns to the start screen by itself when not in a lobby.
    l.lobbyActivate = [] { gScrnLobby.activate(); };
    l.lobbyAddOwnGame = [](const InviteData& invite) { gScrnLobby.addOwnGame(invite); };
    l.lobbyFindPlayer = [](int32_t id) -> std::optional<LobbyPerson> {
        LobbyPlayerView view;
        // An unknown id, an absent lobby screen and a player who is not listed all give the same
        // empty result.
        if (id == NoId || !gLobbyScreenHooks || !gLobbyScreenHooks->findPlayer(id, view))
            return std::nullopt;
        return LobbyPerson{view.name, view.data};
    };
    l.lobbyPlayerName = [](int32_t id) -> std::wstring {
        if (id == SystemPlayerId)
            return SystemPlayerName;
        if (id == AiPlayerId)
            return AiPlayerName;
        // Goes through Links() rather than calling the default directly, so a replaced
        // lobbyFindPlayer also decides the names. A player who is not found, say 42, becomes "user
        // 42".
        if (const std::optional<LobbyPerson> p = Links().lobbyFindPlayer(id))
            return platform::FromWindows1252(p->name);
        return L"user " + std::to_wstring(id);
    };
    l.lobbySelectBackground = [](uint32_t layer) {
        if (gLobby)
            gLobby->selectBackground(layer);
    };
    l.playMusic = [](uint32_t track, bool force, bool loop) { gSoundManager.playMusic(track, force, loop); };
    l.fadeMusic = [](uint32_t track) { gSoundManager.fadeMusic(track); };
    l.matchActivate = [] {
        if (gMatch)
            gMatch->activate();
    };
    l.windowNotMinimized = [] { return IsNotMinimized(); };
    l.closeWindow = [] { ShellSendMessage(WM_CLOSE); };
    l.startProcess = [](const std::string& program) { return SpawnBesideProgram(program); };
    l.openBrowser = [](const std::wstring& address) { OpenBrowser(ShellGetWindow(), address); };
    return l;
}

ScreenLinks& Storage()
{
    // Built on first use, so the links work even when called from a global constructor.
    static ScreenLinks links = MakeDefaults();
    return links;
}

}  // namespace

ScreenLinks& Links() { return Storage(); }
// Assigns into the existing table, so references obtained earlier from Links() stay valid. Links
// replaced before are lost.
void ResetLinks() { Storage() = MakeDefaults(); }

void RegisterLobbyScreen(RkScreen* screen) { gLobby = screen; }
void RegisterMatchScreen(RkScreen* screen) { gMatch = screen; }
RkScreen* LobbyScreen() { return gLobby; }
RkScreen* MatchScreen() { return gMatch; }

void InstallScreenHooks()
{
    gStartScreenHooks = &gStartHooks;
    gLobbyChooserHooks = &gChooserHooks;
    gChallengeScreenHooks = &gChallengeHooks;
    // The server's confirmation of a skill assignment closes the lobby's details dialog.
    gDetailsDialogHooks = &gScrnLobby.detailsDialog();
}

// Clears a pointer only while it still refers to the object installed here; hooks set by someone
// else in the meantime stay in place.
void RemoveScreenHooks()
{
    if (gStartScreenHooks == &gStartHooks)
        gStartScreenHooks = nullptr;
    if (gLobbyChooserHooks == &gChooserHooks)
        gLobbyChooserHooks = nullptr;
    if (gChallengeScreenHooks == &gChallengeHooks)
        gChallengeScreenHooks = nullptr;
    if (gDetailsDialogHooks == &gScrnLobby.detailsDialog())
        gDetailsDialogHooks = nullptr;
}

void InitScreens()
{
    // The hooks come first, so network events have a receiver from here on.
    InstallScreenHooks();
    // Named here so that the match screen is linked into the program at all.
    if (!gMatch)
        RegisterMatchScreen(&gScrnGame);
    // A screen registered earlier, such as a replacement, is kept.
    if (!gLobby)
        RegisterLobbyScreen(&gScrnLobby);
    gScrnStartup.init();
    if (gLobby)
        gLobby->init();
    if (gMatch)
        gMatch->init();
    gScrnChallenge.init();
    // Activated last, when the screens it can lead to have been initialised.
    gScrnStartup.activate();
}

void ShutdownScreens()
{
    // Removed first, so no network event reaches a screen that is shutting down.
    RemoveScreenHooks();
    if (gLobby)
        gLobby->shutdown();
    gScrnStartup.shutdown();
    if (gMatch)
        gMatch->shutdown();
    gScrnChallenge.shutdown();
}

// The test for null matters: without it, no registered match screen and no current screen would
// compare equal and give true.
bool IsMatchScreenCurrent() { return gMatch && gCurrentScreen == gMatch; }

bool LobbyHasCurrentGame() { return gScrnLobby.currentGame() != nullptr; }

void TickScreens()
{
    // Set on the first call, which therefore reports next to no elapsed time.
    static RkTimestamp last = RkTimestamp::now();
    const RkTimestamp now = RkTimestamp::now();
    const double elapsed = (now - last).toSeconds();
    // Moved on even while the lobby is not current, so on return it gets the time of one pass and
    // not of its whole absence.
    last = now;
    ScrnLobby* lobby = ActiveLobby();
    if (lobby && gCurrentScreen == lobby)
        lobby->tick(elapsed > 0 ? static_cast<float>(elapsed) : 0.0f);
}

}  // namespace screens
