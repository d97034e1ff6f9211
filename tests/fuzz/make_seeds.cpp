// Writes the seed packets of the network fuzz targets: real calls and match events, packed
// as a connection sends them (each seed: one-byte length, then the packet's event part).
// Run once by hand when the calls change:  build-fuzz/fuzz/fuzz_make_seeds tests/fuzz/corpus
#include "match/GameEventsNet.h"
#include "match/GameEvents.h"
#include "net/NetworkClasses.h"
#include "net/PeerConnection.h"
#include "net/ServerConnection.h"

#include "netlib/BitStream.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace TNL;

namespace {

// The events as the unguaranteed part of one packet: a flag, the class id, the arguments.
std::vector<U8> Packet(EventConnection* conn, const std::vector<NetEvent*>& events)
{
    // The reader takes the class id in mEventClassBitSize bits, which NetTestAccess::makeConnected
    // derives from this same group and class count. The width here must be worked out the same
    // way, 12 classes giving 4 bits, or every field after the first flag is read out of step.
    const U32 group = U32(conn->getNetClassGroup());
    const U32 bits = getNextBinLog2(NetClassRep::getNetClassCount(group, NetClassTypeEvent));
    std::vector<U8> buf(1500);
    BitStream s(buf.data(), U32(buf.size()));
    for (NetEvent* e : events) {
        // The events arrive freshly constructed with no owner. This reference frees each one at
        // the end of its turn, so an event can be packed only once.
        RefPtr<NetEvent> hold = e;
        s.writeFlag(true);
        s.writeInt(e->getClassId(NetClassGroup(group)), U8(bits));
        e->pack(conn, &s);
    }
    // The first false flag ends the unguaranteed events, the second says that no guaranteed ones
    // follow. The reader expects both before it stops.
    s.writeFlag(false);
    s.writeFlag(false);
    // The stream writes straight into buf, so the unused tail is cut only after the last write.
    // The byte position counts a partly filled last byte as whole.
    buf.resize(s.getBytePosition());
    return buf;
}

// A negative prefix writes no leading byte. fopen creates no folders, and a path that can't be
// opened is passed over silently, so the target's subfolder must already exist.
void Write(const std::string& path, const std::vector<std::vector<U8>>& packets, int prefix = -1)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (prefix >= 0)
        std::fputc(prefix, f); // the peer target's set-up byte
    for (const auto& p : packets) {
        // Length and data are capped alike to keep fuzz::Pieces in step: a 300-byte packet becomes
        // the byte 255 and its first 255 bytes, losing the rest.
        std::fputc(int(p.size() > 255 ? 255 : p.size()), f);
        std::fwrite(p.data(), 1, p.size() > 255 ? 255 : p.size(), f);
    }
    std::fclose(f);
}

// The ids agree with the calls around it: 101 is the player logged in by the client seeds, and
// game 7 is the one that later calls start and report.
InviteData Invite(InviteState state)
{
    InviteData inv;
    inv.invitationId = 1;
    inv.gameId = 7;
    inv.sender.playerId = 100;
    inv.receiver.playerId = 101;
    inv.state = state;
    inv.firstServerId = 100;
    return inv;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    // Must precede the first Packet call, since class ids and their bit width have to match those
    // in the targets, which make this call too.
    LinkNetworkClasses();
    RefPtr<ServerConnection> client = new ServerConnection;
    PlayerData player;
    player.playerId = 101;
    Vector<IPAddress> addresses;
    addresses.push_back(IPAddress{0x7F000001, 28000});
    ByteBufferPtr arrangement = new ByteBuffer(48);
    Vector<LobbyData> lobbies;
    lobbies.push_back(LobbyData{});
    // The target feeds these packets in order to one connection, so later calls meet the state
    // left by earlier ones. It also reads the first packet as connect accept data.
    Write(out + "/lobby_client/login-and-lobby",
          {Packet(client, {client->m2cLoginResult_construct(true, 101, L"welcome"), client->m2cCurrentLobbies_construct(lobbies)}),
           Packet(client, {client->m2cReplyEnterLobby_construct(0, true), client->m2cAddPlayer_construct("bob", player, addresses[0])}),
           Packet(client, {client->m2cChat_construct(0x7ffffffc, L"hello you"), client->m2cUpdatePlayer_construct(player)})});
    Write(out + "/lobby_client/invitation",
          {Packet(client, {client->m2cLoginResult_construct(true, 101, L"")}),
           Packet(client, {client->m2cUpdateInvitationState_construct(Invite(Pending), L"play?")}),
           Packet(client, {client->m2cAddGame_construct(Invite(Accepted), 100, 100, -10.0f)}),
           Packet(client, {client->m2cArrangeReceiver_construct(Invite(Accepted), addresses, arrangement)}),
           Packet(client, {client->m2cStartGameNow_construct(7)})});

    RefPtr<ServerConnection> toServer = new ServerConnection; // the same calls, other direction
    Write(out + "/lobby_server/login-and-chat",
          {Packet(toServer, {toServer->c2mLogin_construct("alice", "pw"), toServer->c2mListLobbies_construct()}),
           Packet(toServer, {toServer->c2mEnterLobby_construct(0)}),
           Packet(toServer, {toServer->c2mChat_construct(0xFFFFFFFF, L"hi all")})});
    // The server target alternates between its two clients, starting with a: packets 1, 3 and 5
    // reach a, while 2 and 4 reach b, which is already logged in. Adding or removing a packet
    // shifts every later one to the other client.
    Write(out + "/lobby_server/invitation",
          {Packet(toServer, {toServer->c2mLogin_construct("alice", "pw"), toServer->c2mEnterLobby_construct(0)}),
           Packet(toServer, {toServer->c2mSenderCreateAndAcceptInv_construct(Invite(Pending), L"play?")}),
           Packet(toServer, {toServer->c2mReceiverAcceptInv_construct(Invite(Pending), addresses[0], L"yes")}),
           Packet(toServer, {toServer->c2mSenderArrangeResponse_construct(Invite(Accepted), addresses[0], arrangement)}),
           Packet(toServer, {toServer->c2mReportGameUpdate_construct(7, PlayerGameData{})})});

    RefPtr<PeerConnection> peer = new PeerConnection;
    CourtRotation rotation;
    BallEvent ball(EventTime(0, 40));
    ball.velocity = gfx::Vec3(0.1f, 0.2f, 6.0f);
    ControlEvent control;
    // 0x06 has bits 1 and 2 set: bit 1 is the serve argument of startGame, bit 2 calls beginPlay.
    // The clear bits leave court 0, not turning.
    Write(out + "/peer_link/match",
          {Packet(peer, {peer->p2pGameInit_construct(Invite(Accepted), player, rotation), peer->p2pGameReady_construct()}),
           Packet(peer, {new NetBallEvent(ball), new NetControlEvent(control)}),
           Packet(peer, {peer->p2pChat_construct(L"gg"), peer->p2pChatWindow_construct(true)}),
           Packet(peer, {peer->p2pSurrender_construct()})},
          0x06); // this side serves, play has begun

    // On a turning court the peer's serve and what follows carry the court's rotation.
    BallEvent launch(BallEventType::Launch, {0.0f, 0.1f, 5.0f}, {0.1f, 0.2f, -6.0f}, {0, 1, 0}, 100.0f,
                     CourtRotation{0.3f, 0.002f, 240}, EventTime(0, 0));
    // Each copy keeps the launch's position and velocity; only type, time and rotation differ,
    // with times rising from 0 to 30 to 60.
    BallEvent strike = launch;
    strike.type = BallEventType::Strike;
    strike.time = EventTime(0, 30);
    strike.rotation = CourtRotation{-0.5f, -0.001f, 2};
    BallEvent exit = launch;
    exit.type = BallEventType::ExitMyEnd;
    exit.time = EventTime(0, 60);
    exit.rotation = CourtRotation{1.0f, 0.004f, 0};
    // In 0x24, bit 2 begins play and the clear bit 1 gives the peer the serve. Bit 5 counts twice:
    // it turns rotation on, and it makes the court (0x24 >> 3) % 6 = 4.
    Write(out + "/peer_link/turning-court", {Packet(peer, {new NetBallEvent(launch)}), Packet(peer, {new NetBallEvent(strike)}),
                                            Packet(peer, {new NetBallEvent(exit)})},
          0x24); // the peer serves on court 4, which turns; play has begun
    // Both ends of the int32_t range go through packing and into the game as ticksToChange, one
    // file each, with the rest of the launch unchanged.
    for (int32_t ticks : {INT32_MIN, INT32_MAX}) {
        BallEvent broken = launch;
        broken.rotation.ticksToChange = ticks;
        Write(out + "/peer_link/turning-court-ticks-" + (ticks < 0 ? "min" : "max"),
              {Packet(peer, {new NetBallEvent(broken)})}, 0x24);
    }
    return 0;
}
