// The match link into the Game: packets of the five match calls and the ball and control
// events, from the opponent of a running peer match.
#include "FuzzSupport.h"

#include "match/Game.h"
#include "match/GameHooks.h"
#include "net/NetworkClasses.h"
#include "net/NetworkManager.h"
#include "net/PeerConnection.h"

using namespace TNL;

namespace {

// The lobby's record of the match, as the lobby screen holds it in the program.
class MatchHooks : public GameHooks {
public:
    GameRecord* currentGame() override { return &record; }
    bool peerConnected() override { return true; }
    bool matchScreenCurrent() override { return true; }
    GameRecord record;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = [] {
        LinkNetworkClasses();
        InstallPeerEventFilter();
        gNetworkManager.setLoopbackOnly(true);
        gNetworkManager.createInterface();
        return true;
    }();
    (void)ready;
    if (size < 1)
        return 0;
    static MatchHooks hooks;
    SetGameHooks(&hooks);
    InviteData invite;
    invite.invitationId = 1;
    invite.gameId = 7;
    invite.sender.playerId = 1;
    invite.receiver.playerId = 2;
    invite.court = U8((data[0] >> 3) % 6);
    invite.rotation = U8((data[0] >> 5) & 1); // the court turns: the events' rotation fields count
    invite.rules = U8((data[0] >> 6) & 1);
    invite.gravity = U8(data[0] >> 7);
    invite.state = Accepted;
    hooks.record.init(invite, 1);
    RefPtr<PeerConnection> conn = new PeerConnection;
    NetTestAccess::makeConnected(conn, gNetworkManager.iface, (data[0] & 1) != 0);
    gNetworkManager.peer = conn.getPointer();
    PlayerData mine, theirs;
    mine.playerId = 1;
    theirs.playerId = 2;
    CourtRotation rotation;
    gGame.startGame(&mine, &theirs, GameKind::PeerMatch, (data[0] & 2) != 0, &rotation);
    if (data[0] & 4)
        gGame.beginPlay();
    for (auto& piece : fuzz::Pieces(data + 1, size - 1)) {
        BitStream s(piece.data(), U32(piece.size()));
        NetTestAccess::readEvents(conn, &s);
        for (int i = 0; i < 4; ++i)
            gGame.stepOnce();
    }
    gNetworkManager.peer = nullptr;
    if (gGame.kind != GameKind::NoGame)
        gGame.endGame();
    NetTestAccess::makeDisconnected(conn);
    return 0;
}
