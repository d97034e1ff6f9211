// The lobby screen's links to the real network manager, screens, window and sound.

#include "framework/Settings.h"
#include "framework/SoundManager.h"
#include "kit/AppShell.h"
#include "kit/Shell.h"
#include "match/Game.h"
#include "net/NetworkManager.h"
#include "platform/DataPath.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "screens/ScrnChallenge.h"
#include "screens/ScrnGame.h"
#include "screens/ScrnLobby.h"
#include "screens/ScrnStartup.h"

#include <SDL.h>

#include <filesystem>
#include <system_error>

namespace {

// Turns the wide path into UTF-8 and lets DataPath map it before looking at the disk. An empty
// mapped path counts as not existing, and so does a directory, since only a regular file passes.
// The error_code overload makes a file system error come back as false instead of an exception.
bool DataFileExists(const std::wstring& path)
{
    const std::string file = platform::DataPath(platform::ToUtf8(path));
    std::error_code ec;
    return !file.empty() && std::filesystem::is_regular_file(file, ec);
}

LobbyLinks gRealLinks;
// Not owned: nothing here deletes it, so the object set through SetLobbyLinks must outlive its
// use.
LobbyLinks* gLinks = nullptr; // null: the real ones

} // namespace

// The choice is made on each call, so a replacement takes effect at the next call. A reference
// kept from an earlier call still points to the former object.
LobbyLinks& GetLobbyLinks()
{
    return gLinks ? *gLinks : gRealLinks;
}

// Null switches back to gRealLinks. The pointer is stored without a lock or a copy, so the caller
// keeps the object alive until it sets another one.
void SetLobbyLinks(LobbyLinks* replacement)
{
    gLinks = replacement;
}

bool LobbyLinks::hasServer()
{
    return bool(gNetworkManager.server);
}

int32_t LobbyLinks::myPlayerId()
{
    return gNetworkManager.myPlayerId();
}

std::wstring LobbyLinks::myDisplayName()
{
    return gNetworkManager.myDisplayName();
}

void LobbyLinks::sendChat(uint32_t to, const std::wstring& text)
{
    gNetworkManager.sendChat(to, text);
}

// The id changes from signed to unsigned on the way: 7 stays 7, but -1 would arrive as 4294967295.
// Callers should therefore hold a real lobby id here.
void LobbyLinks::leaveLobby(int32_t lobbyId)
{
    gNetworkManager.leaveLobby(static_cast<uint32_t>(lobbyId));
}

void LobbyLinks::acceptInvitation(const InviteData& i, bool autoPlay, bool keyI)
{
    gNetworkManager.acceptInvitation(i, autoPlay, keyI);
}

void LobbyLinks::declineInvitation(const InviteData& i)
{
    gNetworkManager.declineInvitation(i);
}

void LobbyLinks::sendInvitation(const InviteData& i, bool autoPlay, bool keyI)
{
    gNetworkManager.sendInvitation(i, autoPlay, keyI);
}

void LobbyLinks::abortGameStart()
{
    gNetworkManager.abortGameStart();
}

void LobbyLinks::dropServer()
{
    gNetworkManager.dropServer();
}

// Without a server the update is dropped, not queued, and the caller gets no sign of it. State
// that still matters has to be reported again once a server is there.
void LobbyLinks::reportPlayerUpdate(PlayerState state, PlayerStatus status, PlayerWindow window)
{
    if (gNetworkManager.server)
        gNetworkManager.server->c2mReportPlayerUpdate(state, status, window);
}

const TournamentData* LobbyLinks::findTournament(int32_t id)
{
    return gNetworkManager.findTournament(id);
}

bool LobbyLinks::hasPeer()
{
    return bool(gNetworkManager.peer);
}

// False has two meanings: there is no peer, or there is one whose flag is not set. Call hasPeer()
// first where the difference matters.
bool LobbyLinks::peerGameInitSent()
{
    return gNetworkManager.peer && gNetworkManager.peer->gameInitSent;
}

bool LobbyLinks::peerGameInitReceived()
{
    return gNetworkManager.peer && gNetworkManager.peer->gameInitReceived;
}

// Does nothing without a peer. The null check is repeated in each peer call because the peer can
// be gone between two calls from the lobby.
void LobbyLinks::peerSendGameInit()
{
    if (gNetworkManager.peer)
        gNetworkManager.peer->sendGameInit();
}

// Without a network interface no ping starts, and pingTargetPlayerId() then answers NoId.
void LobbyLinks::startPinging(const TNL::IPAddress& address, int32_t playerId)
{
    if (gNetworkManager.iface)
        gNetworkManager.iface->startPinging(TNL::Address(address), playerId);
}

void LobbyLinks::stopPinging()
{
    if (gNetworkManager.iface)
        gNetworkManager.iface->stopPinging();
}

// NoId stands in when there is no interface, so callers can compare ids without asking about the
// interface first.
int32_t LobbyLinks::pingTargetPlayerId()
{
    return gNetworkManager.iface ? gNetworkManager.iface->targetPlayerId : NoId;
}

void LobbyLinks::startActivate()
{
    gScrnStartup.activate();
}

void LobbyLinks::challengeActivate()
{
    gScrnChallenge.activate();
}

void LobbyLinks::matchActivate()
{
    gScrnGame.activate();
}

// Compares addresses, so it is true only for the one global game screen object. It tells which
// screen is current; matchRunning() tells whether a game is going on, and the two can differ.
bool LobbyLinks::isMatchCurrent()
{
    return gCurrentScreen == &gScrnGame;
}

void LobbyLinks::showRewards(const PlayerData& before, const PlayerData& after)
{
    gScrnGame.showRewards(before, after);
}

void LobbyLinks::showRankServerReply(bool accepted, const std::wstring& text)
{
    gScrnGame.showRankServerReply(accepted, text);
}

// The lobby's own member dialogs.
void LobbyLinks::showDetails(const LobbyPlayer& p)
{
    // The dialog is a member of the lobby screen, so it is reached through ActiveLobby() and the
    // call does nothing when that gives null. The other dialog and banner calls below follow the
    // same pattern.
    if (ScrnLobby* lobby = ActiveLobby())
        lobby->detailsDialog().show(lobby, p);
}

void LobbyLinks::setupAiMatch()
{
    if (ScrnLobby* lobby = ActiveLobby())
        lobby->setupDialog().setupAiMatch(lobby);
}

void LobbyLinks::setupInvitation(const LobbyPlayer& me, const LobbyPlayer& other, bool tournament)
{
    if (ScrnLobby* lobby = ActiveLobby())
        lobby->setupDialog().setupInvitation(lobby, me, other, tournament);
}

// A null record is still passed on to the banner, and then the wager dialog is closed too, so that
// it does not stay open without a game. With a real record the wager dialog is left as it is.
void LobbyLinks::showGameBanner(const GameRecord* g)
{
    ScrnLobby* lobby = ActiveLobby();
    if (!lobby)
        return;
    lobby->gameBanner().showGame(g);
    if (!g)
        ClosePopup(&lobby->wagerDialog());
}

// Closes both popups outright, whereas showGameBanner with null leaves the banner to deal with the
// null itself.
void LobbyLinks::closeGameBanner()
{
    if (ScrnLobby* lobby = ActiveLobby()) {
        ClosePopup(&lobby->gameBanner());
        ClosePopup(&lobby->wagerDialog());
    }
}

void LobbyLinks::resetGameBanner()
{
    if (ScrnLobby* lobby = ActiveLobby())
        lobby->gameBanner().reset();
}

void LobbyLinks::updateGameBannerTimer()
{
    if (ScrnLobby* lobby = ActiveLobby())
        lobby->gameBanner().updateTimer();
}

bool LobbyLinks::matchRunning()
{
    return gGame.kind != GameKind::NoGame;
}

void LobbyLinks::endMatch()
{
    gGame.endGame();
}

void LobbyLinks::stopRenderThread()
{
    AppSetRenderThread(false);
}

// The same record is passed for both of the first two arguments, so both pointers lead to one
// object.
void LobbyLinks::startAiMatch(const PlayerData& me)
{
    gGame.startGame(&me, &me, GameKind::LobbyAiMatch, true, nullptr);
}

void LobbyLinks::beginPlay()
{
    gGame.beginPlay();
}

bool LobbyLinks::isMinimized()
{
    return !IsNotMinimized();
}

// False is not a no-op: it cancels a flash that is still running. True asks for a brief flash.
// Without a window neither happens.
void LobbyLinks::flashWindow(bool invert)
{
    if (SDL_Window* w = ShellGetWindow())
        SDL_FlashWindow(w, invert ? SDL_FLASH_BRIEFLY : SDL_FLASH_CANCEL);
}

void LobbyLinks::minimizeWindow()
{
    ShellMinimizeWindow();
}

void LobbyLinks::restoreMinimizedWindow()
{
    RestoreMinimizedWindow();
}

bool LobbyLinks::isFullScreen()
{
    return IsFullScreen();
}

void LobbyLinks::setGameDisplayMode()
{
    AppSetGameDisplayMode();
}

void LobbyLinks::recreateShell()
{
    AppRecreateShell();
}

void LobbyLinks::suspendShell(bool keepWindow)
{
    AppSuspendShell(keepWindow);
}

void LobbyLinks::restoreDisplayMode()
{
    AppRestoreDisplayMode();
}

bool LobbyLinks::isKeyDown(UINT key)
{
    return ShellIsKeyDown(key);
}

double LobbyLinks::now()
{
    return ShellGetAbsoluteTime();
}

bool LobbyLinks::fileExists(const std::wstring& path)
{
    return DataFileExists(path);
}

std::wstring LobbyLinks::webSiteUrl()
{
    return AppWebSiteUrl();
}

void LobbyLinks::openBrowser(const std::wstring& address)
{
    OpenBrowser(ShellGetWindow(), address);
}

void LobbyLinks::messageBox(const std::wstring& text, const std::wstring& caption)
{
    platform::MessageBox(text, caption, MB_OK);
}

void LobbyLinks::playEffect(uint32_t effect)
{
    gSoundManager.playEffect(effect);
}

void LobbyLinks::playMusic(uint32_t track, bool force, bool loop)
{
    gSoundManager.playMusic(track, force, loop);
}

bool LobbyLinks::isMusicPlaying(uint32_t track)
{
    return gSoundManager.isMusicPlaying(track);
}

// Reads the global setting at each call, so a changed option counts from the next call on.
int32_t LobbyLinks::notifyPlayerEntry()
{
    return gNotifyPlayerEntry;
}
