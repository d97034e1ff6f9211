#include "net/NetworkManager.h"

#include "framework/Settings.h"
#include "kit/AppShell.h"
#include "match/Game.h"
#include "match/GameEventsNet.h"
#include "net/NetworkClasses.h"
#include "platform/Text.h"

#include "netlib/Crypto.h"
#include "netlib/Log.h"

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace TNL;

namespace {
// Every live manager: the program has one, tests may have two.
std::vector<NetworkManager*>& Managers()
{
    static std::vector<NetworkManager*> list;
    return list;
}
} // namespace

NetworkManager gNetworkManager;

NetworkManager::NetworkManager()
{
    Managers().push_back(this);
}

bool NetworkManager::isCurrentPeer(const EventConnection* connection)
{
    if (!connection)
        return false;
    for (NetworkManager* m : Managers())
        if (m->peer.isValid() && static_cast<const EventConnection*>(m->peer.getPointer()) == connection)
            return true;
    return false;
}

NetworkManager::~NetworkManager()
{
    auto& list = Managers();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == this) {
            list.erase(list.begin() + long(i));
            break;
        }
    tournaments.clear();
    mLingering.clear();
    peer = nullptr;
    server = nullptr;
    iface = nullptr;
}

void NetworkManager::createInterface()
{
    LinkNetworkClasses();
    // The library's generator draws from the system's random source itself.
    int32_t port = gClientNetworkPort;
    if (port < 0 || port > 65535) {
        logprintf("clientNetworkPort %d is out of range; using any port", int(port));
        port = 0;
    }
    Address bind(mLoopbackOnly ? Address::Localhost : Address::Any, U16(port));
    iface = new PingableInterface(bind, this);
    if (!iface->isValid() && port != 0) {
        // A taken port would leave the client without a network at all.
        logprintf("cannot bind UDP port %d; using any port", int(port));
        iface = new PingableInterface(Address(mLoopbackOnly ? Address::Localhost : Address::Any, 0), this);
    }
    iface->setRequiresKeyExchange(true);
    iface->setPrivateKey(new AsymmetricKey(20));
    // Match links are arranged by the lobby; nobody needs to connect to a client directly.
    iface->setAllowsConnections(false);
    server = nullptr;
    autoPlayRequested = false;
    sendRawPaddleNormal = false;
}

void NetworkManager::shutdown()
{
    // A surrender or report posted just before the program ends must not go down with the
    // links unsent: the far ends get a short chance to acknowledge it first.
    mClosing = true;
    flushLinks();
    closeLingeringLinks(true);
    mClosing = false;
    server = nullptr;
    peer = nullptr;
    // The RefPtr reads null before the old interface closes its connections.
    iface = nullptr;
}

void NetworkManager::connectAndLogin(const std::string& name, const std::string& password)
{
    if (iface.isNull())
        return;
    std::vector<std::string> list;
    AppGetServerAddresses(list);
    Address address;
    const bool resolved = !list.empty() && address.set(list.front().c_str()) && address.netNum != 0 && address.port != 0;
    ServerConnection* conn = new ServerConnection;
    conn->manager = this;
    server = conn;
    conn->loginName = name;
    conn->loginPassword = password;
    if (!list.empty())
        conn->serverAddress = list.front();
    if (!resolved) {
        // Nothing is sent anywhere: the attempt fails at once, as a refused one would.
        RefPtr<ServerConnection> hold = conn;
        conn->onConnectTerminated(NetConnection::ReasonFailedConnectHandshake, "unable to resolve the lobby server address");
        server = nullptr;
        return;
    }
    conn->connect(iface, address, true, false);
}

void NetworkManager::tickReceive()
{
    if (iface.isNull())
        return;
    RefPtr<PingableInterface> hold = iface;
    hold->checkIncomingPackets();
    hold->processConnections();
}

void NetworkManager::tickProcess()
{
    if (iface.isValid()) {
        RefPtr<PingableInterface> hold = iface;
        if (mTickCount % 10 == 0)
            hold->pingTick();
        hold->processConnections();
        closeLingeringLinks(false);
    }
    ++mTickCount;
}

unsigned NetworkManager::idleWaitMs() const
{
    constexpr unsigned kNoInterface = 1000;
    return iface.isNull() ? kNoInterface : iface->idleWait();
}

void NetworkManager::keepLinksAlive()
{
    if (iface.isNull())
        return;
    RefPtr<PingableInterface> hold = iface;
    struct Held {
        PingableInterface* iface;
        bool before;
        ~Held() { iface->setDispatchHeld(before); }
    } held{hold.getPointer(), hold->isDispatchHeld()};
    hold->setDispatchHeld(true);
    hold->checkIncomingPackets();
    hold->processConnections();
}

void NetworkManager::logout()
{
    if (ServerConnection* conn = server) {
        RefPtr<ServerConnection> hold = conn;
        server = nullptr;
        conn->disconnect("user log out");
    }
}

void NetworkManager::dropServer()
{
    if (ServerConnection* conn = server) {
        RefPtr<ServerConnection> hold = conn;
        server = nullptr;
        conn->disconnect("");
    }
}

void NetworkManager::enterLobby(uint32_t lobbyId)
{
    if (server)
        server->c2mEnterLobby(lobbyId);
}

void NetworkManager::leaveLobby(uint32_t lobbyId)
{
    if (server)
        server->c2mLeaveLobby(lobbyId);
}

void NetworkManager::sendChat(uint32_t recipientId, const std::wstring& text)
{
    if (server)
        server->c2mChat(recipientId, text);
}

void NetworkManager::sendInvitation(const InviteData& invitation, bool ctrlShiftHeld, bool keyIHeld)
{
    autoPlayRequested = ctrlShiftHeld;
    sendRawPaddleNormal = keyIHeld;
    if (server)
        server->c2mSenderCreateAndAcceptInv(invitation, L"let's play!");
}

void NetworkManager::acceptInvitation(const InviteData& invitation, bool ctrlShiftHeld, bool keyIHeld)
{
    autoPlayRequested = ctrlShiftHeld;
    sendRawPaddleNormal = keyIHeld;
    if (server)
        server->c2mReceiverAcceptInv(invitation, ownAddress(), L"alright fine!");
}

void NetworkManager::declineInvitation(const InviteData& invitation)
{
    if (server)
        server->c2mDeclineInv(invitation, L"no way!");
}

void NetworkManager::abortGameStart()
{
    // The game id is taken before the disconnect: its callback clears peer, and the server
    // should still learn which game was given up. One report only, also when the callback
    // comes back here.
    if (mAborting)
        return;
    const int32_t gameId = peer ? peer->gameId() : -1;
    if (PeerConnection* p = peer) {
        if (p->isEstablished()) {
            RefPtr<PeerConnection> hold = p;
            mAborting = true;
            p->disconnect("taking too long to start");
            mAborting = false;
        }
    }
    if (server)
        server->c2mReportGameDidNotStart(gameId);
}

TournamentData* NetworkManager::findTournament(int32_t tournamentId)
{
    if (!server || tournamentId == -1)
        return nullptr;
    for (TournamentData& t : tournaments)
        if (t.id == tournamentId)
            return &t;
    return nullptr;
}

void NetworkManager::requestTournament(int32_t tournamentId)
{
    if (server && tournamentId != -1 && !findTournament(tournamentId))
        server->c2mGetTournamentData(tournamentId);
}

void NetworkManager::storeTournament(const TournamentData& tournament)
{
    for (TournamentData& t : tournaments) {
        if (t.id == tournament.id) {
            t = tournament;
            return;
        }
    }
    tournaments.push_back(tournament);
}

int32_t NetworkManager::myPlayerId() const
{
    return server ? server->myPlayerId : -1;
}

std::wstring NetworkManager::myDisplayName() const
{
    return server ? platform::FromWindows1252(server->loginName) : std::wstring(L"You");
}

bool NetworkManager::isPeerConnected() const
{
    return peer && peer->getConnectionState() == NetConnection::Connected;
}

void NetworkManager::sendBallEvent(const BallEvent& event)
{
    if (!peer)
        return;
    try {
        peer->postNetEvent(new NetBallEvent(event));
    } catch (const std::invalid_argument& e) {
        logprintf("ball event not sent: %s", e.what());
    }
}

void NetworkManager::sendControlEvent(const ControlEvent& event)
{
    if (peer)
        peer->postNetEvent(new NetControlEvent(event));
}

void NetworkManager::sendSurrender()
{
    if (peer)
        peer->p2pSurrender();
}

void NetworkManager::disconnectPeer(const char* reason)
{
    PeerConnection* p = peer;
    if (!p)
        return;
    RefPtr<PeerConnection> hold = p;
    const char* text = reason ? reason : "";
    // A surrender posted just before must reach the peer, not end with the link: a started
    // match's link stops being the match link now and closes once the peer has acknowledged
    // what was posted, or after a short while.
    if (p->gameInitSent && p->isEstablished() && p->hasUndeliveredGuaranteed() && iface.isValid()) {
        peer = nullptr;
        mLingering.push_back({hold, text, iface->getCurrentTime() + U32(FlushLimitMs)});
        return;
    }
    p->disconnect(text);
}

bool NetworkManager::hasUndeliveredCalls() const
{
    auto waits = [](const EventConnection* c) { return c && c->isEstablished() && c->hasUndeliveredGuaranteed(); };
    if (waits(server) || waits(peer))
        return true;
    for (const Lingering& l : mLingering)
        if (waits(l.link))
            return true;
    return false;
}

void NetworkManager::flushLinks()
{
    if (iface.isNull() || !hasUndeliveredCalls())
        return;
    // Real time, whatever clock the library runs on: a dead link never holds the exit longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FlushLimitMs);
    RefPtr<PingableInterface> hold = iface;
    do {
        hold->processConnections();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        hold->checkIncomingPackets();
    } while (iface.isValid() && hasUndeliveredCalls() && std::chrono::steady_clock::now() < deadline);
}

void NetworkManager::closeLingeringLinks(bool all)
{
    for (size_t i = 0; i < mLingering.size();) {
        Lingering& l = mLingering[i];
        const bool due = all || !l.link->hasUndeliveredGuaranteed() ||
                         (iface.isValid() && S32(iface->getCurrentTime() - l.closeAt) >= 0);
        if (l.link->isEstablished() && !due) {
            ++i;
            continue;
        }
        const RefPtr<PeerConnection> link = l.link;
        const std::string reason = l.reason;
        mLingering.erase(mLingering.begin() + long(i));
        link->disconnect(reason.c_str()); // nothing when the peer closed it first
    }
}

int32_t NetworkManager::peerRoundTripMs() const
{
    return peer ? int32_t(peer->getRoundTripTime()) : 0;
}

void NetworkManager::reportGameUpdate(int32_t gameId, const PlayerGameData& report)
{
    if (server)
        server->c2mReportGameUpdate(gameId, report);
}

IPAddress NetworkManager::ownAddress() const
{
    return iface.isValid() ? iface->getFirstBoundInterfaceAddress().toIPAddress() : IPAddress{};
}

namespace {

// Only the current match link's events reach the Game; a stray link's are dropped.
class PeerEventFilter : public RemoteEventSink {
public:
    void onRemoteBallEvent(EventConnection* from, const BallEvent& event) override
    {
        if (NetworkManager::isCurrentPeer(from))
            gGame.onRemoteBallEvent(event);
    }
    void onRemoteControlEvent(EventConnection* from, const ControlEvent& event) override
    {
        if (NetworkManager::isCurrentPeer(from))
            gGame.onRemoteControlEvent(event);
    }
};

PeerEventFilter gPeerEventFilter;

} // namespace

void InstallPeerEventFilter()
{
    SetRemoteEventSink(&gPeerEventFilter);
}
