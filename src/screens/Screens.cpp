/*
 * Connects the screens with the network manager, the sound manager and the shell in both
 * directions. Outgoing calls go through Links(), which yields the real links or an installed
 * replacement. Incoming network events arrive at small hook objects that request a frame and pass
 * the data to the screen concerned. InitScreens installs the hooks, initialises the screens and
 * activates the start screen; ShutdownScreens undoes the hooks first.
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
#include "ui/GuiServices.h"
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

// Not owned, and null until registered; functions that use these two pointers check them first.
RkScreen* gLobby = nullptr;
RkScreen* gMatch = nullptr;

// The folder of the running program, so a helper program is never looked up through the
// current folder or PATH.
std::string ProgramFolder()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length. Zero
    // or an error gives an empty folder.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    std::string path(buffer, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    // Keeps the slash, so a file name can be appended directly: "/a/b/prog" becomes "/a/b/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Starts a program from the running program's folder without waiting for it. The result is 0 or an
// error number; posix_spawn returns that number itself, so errno is not consulted. An unknown
// folder is reported as ENOENT instead of trying the bare name.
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
    // The child sees the bare name as its first argument although it is started by full path. The
    // list must end with a null pointer, and the cast only satisfies the parameter type.
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// The connections' handlers reach the start screen, its lobby chooser and the challenge screen
// here. What they bring shows on the screen: each asks for a frame.
class StartHooks : public StartScreenHooks {
public:
    void onLoginSucceeded() override
    {
        GuiRequestFrame();
        gScrnStartup.onLoginSucceeded();
    }
    void onLoginFailed(const std::wstring& message, bool offerWebSite) override
    {
        GuiRequestFrame();
        gScrnStartup.onLoginFailed(message, offerWebSite);
    }
    void onDisconnected() override
    {
        GuiRequestFrame();
        gScrnStartup.onDisconnected();
    }
};

class ChooserHooks : public LobbyChooserHooks {
public:
    void onLobbyList(const std::vector<LobbyData>& lobbies) override
    {
        GuiRequestFrame();
        gScrnStartup.lobbyChooser().onLobbyList(lobbies);
    }
    void onEnterReply(uint32_t lobbyId, bool accepted) override
    {
        GuiRequestFrame();
        gScrnStartup.lobbyChooser().onEnterReply(lobbyId, accepted);
    }
};

// The challenge screen takes the score list as a plain number, hence the casts from
// TopScoreData::Type.
class ChallengeHooks : public ChallengeScreenHooks {
public:
    void setPageCount(TopScoreData::Type list, int32_t pageCount) override
    {
        GuiRequestFrame();
        gScrnChallenge.setPageCount(static_cast<int32_t>(list), pageCount);
    }
    void addScorePage(TopScoreData::Type list, int32_t page, const std::vector<TopScoreData>& entries) override
    {
        GuiRequestFrame();
        gScrnChallenge.addScorePage(static_cast<int32_t>(list), page, entries);
    }
};

// The hook pointers refer to these objects, whose static lifetime keeps the addresses valid
// between installing and removing.
StartHooks gStartHooks;
ChooserHooks gChooserHooks;
ChallengeHooks gChallengeHooks;

ScreenLinks gRealLinks;
ScreenLinks* gLinks = nullptr;  // null: the real ones

}  // namespace

// Decided anew on each call, so a replacement takes effect with the next Links(); a reference
// obtained earlier still refers to the former links.
ScreenLinks& Links() { return gLinks ? *gLinks : gRealLinks; }
void SetScreenLinks(ScreenLinks* replacement) { gLinks = replacement; }

bool ScreenLinks::hasServer() { return static_cast<ServerConnection*>(gNetworkManager.server) != nullptr; }
int32_t ScreenLinks::myPlayerId() { return gNetworkManager.myPlayerId(); }
std::wstring ScreenLinks::myDisplayName() { return gNetworkManager.myDisplayName(); }

void ScreenLinks::connectAndLogin(const std::string& name, const std::string& password)
{
    gNetworkManager.connectAndLogin(name, password);
}

void ScreenLinks::logout() { gNetworkManager.logout(); }
void ScreenLinks::dropServer() { gNetworkManager.dropServer(); }
void ScreenLinks::enterLobby(uint32_t id) { gNetworkManager.enterLobby(id); }
void ScreenLinks::shutdownInterface() { gNetworkManager.shutdown(); }
void ScreenLinks::createInterface() { gNetworkManager.createInterface(); }
const TournamentData* ScreenLinks::findTournament(int32_t id) { return gNetworkManager.findTournament(id); }

// Without a lobby connection the request is silently dropped, neither queued nor reported. The
// other requests on the connection below work the same way.
void ScreenLinks::listLobbies()
{
    if (ServerConnection* s = gNetworkManager.server)
        s->c2mListLobbies();
}

void ScreenLinks::getTopScorePageCount(TopScoreData::Type list)
{
    if (ServerConnection* s = gNetworkManager.server)
        s->c2mGetTopScorePageCount(list);
}

void ScreenLinks::getTopScorePage(TopScoreData::Type list, int32_t page)
{
    if (ServerConnection* s = gNetworkManager.server)
        s->c2mGetTopScorePage(list, page);
}

void ScreenLinks::reportPlayerUpdate(PlayerState state, PlayerStatus status, PlayerWindow window)
{
    if (ServerConnection* s = gNetworkManager.server)
        s->c2mReportPlayerUpdate(state, status, window);
}

void ScreenLinks::requestSkillAssign(const PlayerData& player)
{
    if (ServerConnection* s = gNetworkManager.server)
        s->c2mRequestSkillAssign(player);
}

void ScreenLinks::enterSpectatorWager(int32_t gameId, int32_t playerId, Coin amount)
{
    if (ServerConnection* s = gNetworkManager.server)
        s->c2mEnterSpectatorWager(gameId, playerId, amount);
}

void ScreenLinks::lobbyEnter(int32_t lobbyId, bool challenge) { gScrnLobby.enterLobby(lobbyId, challenge); }
PlayerStatus ScreenLinks::lobbyAvailability() { return gScrnLobby.availability(); }
// The lobby screen returns to the start screen by itself when not in a lobby.
void ScreenLinks::lobbyActivate() { gScrnLobby.activate(); }
void ScreenLinks::lobbyAddOwnGame(const InviteData& invite) { gScrnLobby.addOwnGame(invite); }

std::optional<LobbyPerson> ScreenLinks::lobbyFindPlayer(int32_t id)
{
    LobbyPlayerView view;
    // The order of the tests matters: the hooks are checked before they are called, and view is
    // read only after findPlayer has filled it.
    if (id == NoId || !gLobbyScreenHooks || !gLobbyScreenHooks->findPlayer(id, view))
        return std::nullopt;
    return LobbyPerson{view.name, view.data};
}

// The fixed ids are answered before any lookup, so they have a name even outside a lobby. A lobby
// player's name is converted from Windows-1252, and an unknown id such as 57 becomes "user 57".
// The lookup is a virtual call, so a replacement that overrides only lobbyFindPlayer affects the
// names too.
std::wstring ScreenLinks::lobbyPlayerName(int32_t id)
{
    if (id == SystemPlayerId)
        return SystemPlayerName;
    if (id == AiPlayerId)
        return AiPlayerName;
    if (const std::optional<LobbyPerson> p = lobbyFindPlayer(id))
        return platform::FromWindows1252(p->name);
    return L"user " + std::to_wstring(id);
}

void ScreenLinks::lobbySelectBackground(uint32_t layer)
{
    if (gLobby)
        gLobby->selectBackground(layer);
}

void ScreenLinks::playMusic(uint32_t track, bool force, bool loop) { gSoundManager.playMusic(track, force, loop); }
void ScreenLinks::fadeMusic(uint32_t track) { gSoundManager.fadeMusic(track); }

void ScreenLinks::matchActivate()
{
    if (gMatch)
        gMatch->activate();
}

bool ScreenLinks::windowNotMinimized() { return IsNotMinimized(); }
void ScreenLinks::closeWindow() { ShellSendMessage(WM_CLOSE); }
int ScreenLinks::startProcess(const std::string& program) { return SpawnBesideProgram(program); }
void ScreenLinks::openBrowser(const std::wstring& address) { OpenBrowser(ShellGetWindow(), address); }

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

// Clears a pointer only while it still refers to the object installed here, so hooks that someone
// else has put in since then stay in place.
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

// Hooks and registrations come first, then the init calls, and the start screen is activated only
// when all four screens are initialised. A lobby or match screen registered beforehand is kept;
// the built-in ones fill empty places only.
void InitScreens()
{
    InstallScreenHooks();
    // Named here so that the match screen is linked into the program at all.
    if (!gMatch)
        RegisterMatchScreen(&gScrnGame);
    if (!gLobby)
        RegisterLobbyScreen(&gScrnLobby);
    gScrnStartup.init();
    if (gLobby)
        gLobby->init();
    if (gMatch)
        gMatch->init();
    gScrnChallenge.init();
    gScrnStartup.activate();
}

// Hooks go first, so that network events no longer reach the screens through them during shutdown.
// The registrations remain, and a later InitScreens would use the same screens again.
void ShutdownScreens()
{
    RemoveScreenHooks();
    if (gLobby)
        gLobby->shutdown();
    gScrnStartup.shutdown();
    if (gMatch)
        gMatch->shutdown();
    gScrnChallenge.shutdown();
}

// The null test is needed: with no match screen registered and no current screen, the bare
// comparison would be true.
bool IsMatchScreenCurrent() { return gMatch && gCurrentScreen == gMatch; }

// Asks gScrnLobby directly, not the screen registered as gLobby.
bool LobbyHasCurrentGame() { return gScrnLobby.currentGame() != nullptr; }

void TickScreens()
{
    // Set on the first call, which therefore measures almost no time.
    static RkTimestamp last = RkTimestamp::now();
    const RkTimestamp now = RkTimestamp::now();
    const double elapsed = (now - last).toSeconds();
    // Updated on every pass, even when the lobby is not current, so returning to the lobby does
    // not deliver the whole absence as one large step.
    last = now;
    ScrnLobby* lobby = ActiveLobby();
    // A clock that went backwards counts as zero, so the lobby never gets a negative step.
    if (lobby && gCurrentScreen == lobby)
        lobby->tick(elapsed > 0 ? static_cast<float>(elapsed) : 0.0f);
}

}  // namespace screens
