/*
 * Builds the table of functions through which the match screen and the engine's hooks reach the
 * network manager, the lobby and start screens, the window and the sound manager. The table is
 * created on the first GameLinks() call and shared by all callers, who may overwrite single
 * entries through the returned reference. Calls to the lobby server or the peer look up the
 * connection each time, so a link stays usable across connects and disconnects.
 */
#include "framework/SoundManager.h"
#include "kit/AppShell.h"
#include "net/NetworkManager.h"
#include "screens/ScrnLobby.h"
#include "screens/ScrnStartup.h"
#include "platform/MessageBox.h"
#include "screens/ScrnGame.h"
#include "ui/RkScreen.h"

namespace {

// The lambdas capture nothing and name only globals, which are read when a link is called.
// Building the table therefore touches none of those objects, and it can run before they are
// constructed.
ScrnGameLinks MakeDefaults()
{
    ScrnGameLinks l;
    // The network manager's lobby and match connections; each call needs its connection.
    l.hasServer = [] { return gNetworkManager.server.getPointer() != nullptr; };
    l.myPlayerId = [] { return gNetworkManager.myPlayerId(); };
    l.myDisplayName = [] { return gNetworkManager.myDisplayName(); };
    l.logout = [] { gNetworkManager.logout(); };
    // The connection is fetched and tested in the same call; without a lobby server the report is
    // dropped silently, so callers that need to know must ask hasServer first.
    l.reportPlayerUpdate = [](PlayerState state, PlayerStatus status, PlayerWindow window) {
        if (ServerConnection* s = gNetworkManager.server)
            s->c2mReportPlayerUpdate(state, status, window);
    };
    l.submitTopScore = [](const std::string& name, int32_t score) {
        if (ServerConnection* s = gNetworkManager.server)
            s->c2mSubmitTopScore(name, score);
    };
    // Without a network interface the rate reads 0, so the statistics can be sampled in a match
    // that has no connection.
    l.sendBytesPerSecond = [] { return gNetworkManager.iface ? float(gNetworkManager.iface->sentRate()) : 0.0f; };
    l.recvBytesPerSecond = [] { return gNetworkManager.iface ? float(gNetworkManager.iface->receivedRate()) : 0.0f; };
    l.hasPeer = [] { return gNetworkManager.getPeer() != nullptr; };
    // Chat text with no peer is discarded, not queued for a later connection.
    l.p2pChat = [](const std::wstring& text) {
        if (PeerConnection* p = gNetworkManager.getPeer())
            p->p2pChat(text);
    };
    l.p2pChatWindow = [](bool open) {
        if (PeerConnection* p = gNetworkManager.getPeer())
            p->p2pChatWindow(open);
    };
    l.p2pGameReady = [] {
        if (PeerConnection* p = gNetworkManager.getPeer())
            p->p2pGameReady();
    };
    // The match link's traffic goes through the network manager's own calls.
    l.peerRoundTripMs = [] { return float(gNetworkManager.peerRoundTripMs()); };
    l.postBallEvent = [](const BallEvent& e) { gNetworkManager.sendBallEvent(e); };
    l.postControlEvent = [](const ControlEvent& e) { gNetworkManager.sendControlEvent(e); };
    l.disconnectPeer = [](const char* reason) { gNetworkManager.disconnectPeer(reason); };
    l.sendSurrender = [] { gNetworkManager.sendSurrender(); };
    // Reads the flag at each call, so a change made after the table was built is seen.
    l.sendRawPaddleNormal = [] { return gNetworkManager.sendRawPaddleNormal; };
    l.reportGameUpdate = [](int32_t gameId, const PlayerGameData& data) {
        gNetworkManager.reportGameUpdate(gameId, data);
    };
    // The lobby screen keeps the current game record and the lobby's players.
    l.currentGame = []() -> GameRecord* { return gScrnLobby.currentGame(); };
    l.playerName = [](int32_t id) { return gScrnLobby.playerName(id); };
    l.lobbyId = [] { return gScrnLobby.lobbyId(); };
    l.lobbyAvailability = [] { return gScrnLobby.availability(); };
    l.lobbyActivate = [] { gScrnLobby.activate(); };
    l.leaveLobby = [] { gScrnLobby.leaveLobby(); };
    l.startActivate = [] { gScrnStartup.activate(); };
    l.windowNotMinimized = [] { return IsNotMinimized(); };
    l.setRenderThread = [](bool on) { AppSetRenderThread(on); };
    l.pumpInputMessages = [] { AppPumpInputMessages(); };
    l.clipCursor = [] { ClipCursorToWindow(); };
    l.restoreCursorClip = [] { RestoreCursorClip(); };
    // The argument order changes here: the link takes the caption first, platform::MessageBox the
    // text first. Both are wide strings, so a mix-up would compile.
    l.messageBox = [](const std::wstring& caption, const std::wstring& text) { platform::MessageBox(text, caption, MB_OK); };
    l.playMusic = [](uint32_t track, bool force, bool loop) { gSoundManager.playMusic(track, force, loop); };
    l.fadeMusic = [](uint32_t track) { gSoundManager.fadeMusic(track); };
    l.updateSpin = [](uint32_t effect, float depth, float rpm) { gSoundManager.updateSpin(effect, depth, rpm); };
    l.playEffect = [](uint32_t effect) { gSoundManager.playEffect(effect); };
    l.playPositional = [](uint32_t effect, float distance, float strength) {
        gSoundManager.playPositional(effect, distance, strength);
    };
    return l;
}

// A function-local static is constructed on first use, so code running during static
// initialisation in another source file already finds a filled table.
ScrnGameLinks& Storage()
{
    static ScrnGameLinks links = MakeDefaults();
    return links;
}

}  // namespace

ScrnGameLinks& GameLinks() { return Storage(); }
// Assigns into the existing table, so references obtained from GameLinks() stay valid while the
// functions behind them are replaced. No lock is taken: call it only when no link is running, on
// this or another thread.
void ResetGameLinks() { Storage() = MakeDefaults(); }
