// The match screen's hooks: the match engine's calls upward and the screen's own calls out,
// answered by the match screen, its scene, the sound manager, the network manager and
// the lobby and start screens (the engine sits below all of them).

#include "framework/SoundManager.h"
#include "match/GameHooks.h"
#include "net/NetworkManager.h"
#include "platform/MessageBox.h"
#include "screens/ScrnGame.h"
#include "screens/ScrnLobby.h"
#include "screens/ScrnStartup.h"
#include "ui/RkScreen.h"

namespace {

// The default target that hooks() falls back on, so callers never need a null check.
ScrnGameHooks gRealHooks;

} // namespace

// Looks the target up on each call. A reference kept across setHooks would go on pointing at the
// previous object.
ScrnGameHooks& ScrnGame::hooks()
{
    return mHooks ? *mHooks : gRealHooks;
}

// The screen does not own the replacement, which must stay alive until another one, or null, is
// installed.
void ScrnGame::setHooks(ScrnGameHooks* replacement)
{
    // This has to be worked out before mHooks changes, because hooks() answers with the new object
    // afterwards. If the engine was using some other object, or init has not run yet, its pointer
    // is left untouched.
    const bool engineFollows = &Hooks() == &hooks();
    mHooks = replacement;
    if (engineFollows)
        SetGameHooks(&hooks());
}

// ---- the lobby screen keeps the current game record and the lobby's players ----

GameRecord* ScrnGameHooks::currentGame()
{
    // The result can be null, and onGuiEvent tests it before asking about the opponent.
    return gScrnLobby.currentGame();
}
std::wstring ScrnGameHooks::playerName(int32_t playerId)
{
    return gScrnLobby.playerName(playerId);
}
int32_t ScrnGameHooks::lobbyId()
{
    return gScrnLobby.lobbyId();
}
PlayerStatus ScrnGameHooks::lobbyAvailability()
{
    return gScrnLobby.availability();
}
void ScrnGameHooks::lobbyActivate()
{
    gScrnLobby.activate();
}
void ScrnGameHooks::leaveLobby()
{
    gScrnLobby.leaveLobby();
}
void ScrnGameHooks::startActivate()
{
    gScrnStartup.activate();
}

// ---- the match screen and its scene ----

void ScrnGameHooks::setBanner(const std::wstring& text, float seconds, int top, int height)
{
    gScrnGame.setBanner(text, seconds, top, height);
}
void ScrnGameHooks::hideBanner()
{
    gScrnGame.hideBanner();
}
void ScrnGameHooks::showPowerMeter(bool shown)
{
    gScrnGame.showPowerMeter(shown);
}
void ScrnGameHooks::setupCamera(bool keepEye)
{
    gScrnGame.setupCamera(keepEye);
}
void ScrnGameHooks::showGameOver()
{
    gScrnGame.showGameOver();
}
void ScrnGameHooks::showBallSpeed()
{
    gScrnGame.showBallSpeed();
}
bool ScrnGameHooks::chatOpen()
{
    return gScrnGame.isChatOpen();
}
bool ScrnGameHooks::matchScreenCurrent()
{
    return gScrnGame.isCurrent();
}
void ScrnGameHooks::leaveFailedMatch()
{
    gScrnGame.returnFromMatch();
}

// Copies the executed step and the frame values under one lock, so a reader that takes the lock
// never finds the values of one step beside the data of another. The unlock is done by hand: an
// early return added in between would leave the mutex held and block the next lockSnapshot.
void ScrnGameHooks::publishStep(const StepPublish& step)
{
    RenderSnapshot& s = gScrnGame.lockSnapshot();
    PublishStep(s, step);
    gScrnGame.takeFrameValues(s.frame);
    gScrnGame.unlockSnapshot(true);
}

// Refreshes the frame values as publishStep does, but marks the snapshot as not valid; the next
// publishStep sets it valid again.
void ScrnGameHooks::clearTrail()
{
    RenderSnapshot& s = gScrnGame.lockSnapshot();
    s.clearTrail();
    gScrnGame.takeFrameValues(s.frame);
    gScrnGame.unlockSnapshot(false);
}

void ScrnGameHooks::rebuildPaddleQuads()
{
    gScrnGame.paddleRenderer.rebuildQuads();
}
void ScrnGameHooks::releaseCourtGeometry()
{
    gScrnGame.arena.releaseCourtGeometry();
}
void ScrnGameHooks::buildCourtGeometry()
{
    gScrnGame.arena.buildCourtGeometry();
}
void ScrnGameHooks::showServePanel(int who)
{
    gScrnGame.arena.showServePanel(who);
}
void ScrnGameHooks::fadeServePanel()
{
    gScrnGame.arena.fadeServePanel();
}

// ---- the window and the sound ----

void ScrnGameHooks::messageBox(const std::wstring& caption, const std::wstring& text)
{
    // The arguments swap places here: the hook takes the caption first, the platform call takes
    // the text first.
    platform::MessageBox(text, caption, MB_OK);
}
bool ScrnGameHooks::windowNotMinimized()
{
    return IsNotMinimized();
}
void ScrnGameHooks::clipCursor()
{
    ClipCursorToWindow();
}
void ScrnGameHooks::restoreCursorClip()
{
    RestoreCursorClip();
}

void ScrnGameHooks::playEffect(int effect)
{
    // A negative number means no sound, and zero is a usable index. The test must come before the
    // cast, which would turn -1 into 4294967295. The other sound calls below follow the same rule.
    if (effect >= 0)
        gSoundManager.playEffect(static_cast<uint32_t>(effect));
}
void ScrnGameHooks::playPositional(int effect, float distance, float strength)
{
    if (effect >= 0)
        gSoundManager.playPositional(static_cast<uint32_t>(effect), distance, strength);
}
void ScrnGameHooks::updateSpin(int effect, float z, float rpm)
{
    if (effect >= 0)
        gSoundManager.updateSpin(static_cast<uint32_t>(effect), z, rpm);
}
void ScrnGameHooks::playMusic(int track, bool force, bool loop)
{
    if (track >= 0)
        gSoundManager.playMusic(static_cast<uint32_t>(track), force, loop);
}
void ScrnGameHooks::fadeMusic(int track)
{
    if (track >= 0)
        gSoundManager.fadeMusic(static_cast<uint32_t>(track));
}

// ---- the network manager's lobby and match connections; each call needs its connection ----

bool ScrnGameHooks::lobbyConnected()
{
    // Tells only that a connection object exists, not what state the connection is in.
    return gNetworkManager.server.getPointer() != nullptr;
}
int32_t ScrnGameHooks::myPlayerId()
{
    return gNetworkManager.myPlayerId();
}
std::wstring ScrnGameHooks::myDisplayName()
{
    return gNetworkManager.myDisplayName();
}
void ScrnGameHooks::logout()
{
    gNetworkManager.logout();
}
void ScrnGameHooks::reportPlayerUpdate(PlayerState state, PlayerStatus status, PlayerWindow window)
{
    // The pointer is fetched once, then tested and used, so the test and the call refer to the
    // same connection. Without a lobby connection the report is silently dropped, and
    // submitTopScore behaves the same way.
    if (ServerConnection* s = gNetworkManager.server)
        s->c2mReportPlayerUpdate(state, status, window);
}
void ScrnGameHooks::submitTopScore(const std::string& name, int32_t score)
{
    if (ServerConnection* s = gNetworkManager.server)
        s->c2mSubmitTopScore(name, score);
}
void ScrnGameHooks::reportGameUpdate(int32_t gameId, const PlayerGameData& data)
{
    // No connection test is made here, unlike in the two calls above; the network manager gets
    // every update.
    gNetworkManager.reportGameUpdate(gameId, data);
}
float ScrnGameHooks::sendBytesPerSecond()
{
    // Before the network interface exists the rate reads as zero, so the statistics can be sampled
    // at any time, in a match without a network too.
    return gNetworkManager.iface ? float(gNetworkManager.iface->sentRate()) : 0.0f;
}
float ScrnGameHooks::recvBytesPerSecond()
{
    return gNetworkManager.iface ? float(gNetworkManager.iface->receivedRate()) : 0.0f;
}

bool ScrnGameHooks::peerConnected()
{
    // The callers use this to decide whether to send at all, as in onEnter before p2pGameReady.
    return gNetworkManager.getPeer() != nullptr;
}
void ScrnGameHooks::p2pChat(const std::wstring& text)
{
    // The peer is looked up again for the call itself, so a connection that went away after
    // peerConnected said yes makes this do nothing instead of using a null pointer. p2pChatWindow
    // and p2pGameReady do the same.
    if (PeerConnection* p = gNetworkManager.getPeer())
        p->p2pChat(text);
}
void ScrnGameHooks::p2pChatWindow(bool open)
{
    if (PeerConnection* p = gNetworkManager.getPeer())
        p->p2pChatWindow(open);
}
void ScrnGameHooks::p2pGameReady()
{
    if (PeerConnection* p = gNetworkManager.getPeer())
        p->p2pGameReady();
}
// The match link's traffic goes through the network manager's own calls.
void ScrnGameHooks::postBallEvent(const BallEvent& e)
{
    // Ball and control events are handed over without a peer test at this level, so this hook
    // gives the engine no sign of whether anything was sent.
    gNetworkManager.sendBallEvent(e);
}
void ScrnGameHooks::postControlEvent(const ControlEvent& e)
{
    gNetworkManager.sendControlEvent(e);
}
int32_t ScrnGameHooks::roundTripMs()
{
    return gNetworkManager.peerRoundTripMs();
}
void ScrnGameHooks::disconnectPeer(const char* reason)
{
    gNetworkManager.disconnectPeer(reason);
}
void ScrnGameHooks::sendSurrender()
{
    gNetworkManager.sendSurrender();
}
bool ScrnGameHooks::sendRawPaddleNormal()
{
    // Reads the network manager's flag on every call, so a change to it takes effect at the next
    // question.
    return gNetworkManager.sendRawPaddleNormal;
}
