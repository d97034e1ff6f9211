#include "framework/SoundManager.h"
#include "kit/AppShell.h"
#include "platform/MessageBox.h"
#include "screens/ScrnGame.h"
#include "ui/RkScreen.h"

namespace {

ScrnGameLinks MakeDefaults()
{
    ScrnGameLinks l;
    l.hasServer = [] { return false; };
    l.myPlayerId = [] { return NoId; };
    l.myDisplayName = [] { return std::wstring(); };
    l.logout = [] {};
    l.reportPlayerUpdate = [](PlayerState, PlayerStatus, PlayerWindow) {};
    l.submitTopScore = [](const std::string&, int32_t) {};
    l.sendBytesPerSecond = [] { return 0.0f; };
    l.recvBytesPerSecond = [] { return 0.0f; };
    l.hasPeer = [] { return false; };
    l.p2pChat = [](const std::wstring&) {};
    l.p2pChatWindow = [](bool) {};
    l.p2pGameReady = [] {};
    l.peerRoundTripMs = [] { return 0.0f; };
    l.postBallEvent = [](const BallEvent&) {};
    l.postControlEvent = [](const ControlEvent&) {};
    l.disconnectPeer = [](const char*) {};
    l.sendSurrender = [] {};
    l.reportGameUpdate = [](int32_t, const PlayerGameData&) {};
    l.currentGame = []() -> GameRecord* { return nullptr; };
    l.playerName = [](int32_t id) -> std::wstring {
        if (id == AiPlayerId)
            return AiPlayerName;
        return L"user " + std::to_wstring(id);
    };
    l.lobbyId = [] { return int32_t(-1); };
    l.lobbyAvailability = [] { return Available; };
    l.lobbyActivate = [] {};
    l.leaveLobby = [] { GameLinks().startActivate(); };
    l.startActivate = [] {};
    l.windowNotMinimized = [] { return IsNotMinimized(); };
    l.setRenderThread = [](bool on) { AppSetRenderThread(on); };
    l.pumpInputMessages = [] { AppPumpInputMessages(); };
    l.clipCursor = [] { ClipCursorToWindow(); };
    l.restoreCursorClip = [] { RestoreCursorClip(); };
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

ScrnGameLinks& Storage()
{
    static ScrnGameLinks links = MakeDefaults();
    return links;
}

}  // namespace

ScrnGameLinks& GameLinks() { return Storage(); }
void ResetGameLinks() { Storage() = MakeDefaults(); }
