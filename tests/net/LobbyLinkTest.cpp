// The lobby connection over real UDP on 127.0.0.1: the connect request as the lobby side
// checks it, refusals reaching the client with their text, a connect accept the client cannot
// use, calls in both directions, and a call in the wrong direction.

#include "net/NetworkClasses.h"
#include "net/ServerConnection.h"
#include "net/ServerInterface.h"

#include "netlib/Crypto.h"
#include "netlib/NetInterface.h"
#include "netlib/Platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace TNL;

namespace lobbyside {

// The lobby server's end, built from the same declaration; a remote client asks for it by
// the name "ServerConnection".
class ServerConnection : public ::ServerInterface {
public:
    TNL_DECLARE_NETCONNECTION(ServerConnection);

    // The server's interface creates this connection itself when a request arrives, so a test has
    // no instance to set up beforehand. These values are static for that reason, and Link's
    // destructor puts them back.
    static uint32_t release;
    static U32 acceptCount;  // 0: the honest count
    uint32_t protocolRelease() const override { return release; }
    // With acceptCount set, this goes past EventConnection to NetConnection's part and then writes
    // the count itself, so the client reads the false number where it expects the server's event
    // class count.
    void writeConnectAccept(BitStream* stream) override
    {
        if (!acceptCount)
            return EventConnection::writeConnectAccept(stream);
        NetConnection::writeConnectAccept(stream);
        stream->write(acceptCount);
    }

    TNL_DECLARE_RPC_OVERRIDE(c2mLogin, (StringPtr name, StringPtr password))
    {
        calls.push_back(std::string("login:") + name.getString() + ":" + password.getString());
    }
    TNL_DECLARE_RPC_OVERRIDE(c2mChat, (U32 recipient, std::wstring text))
    {
        // Narrowed one character at a time, which keeps the text intact only for ASCII such as the
        // tests send.
        calls.push_back("chat:" + std::to_string(recipient) + ":" + std::string(text.begin(), text.end()));
    }
    std::vector<std::string> calls;
};

uint32_t ServerConnection::release = ProtocolRelease;
U32 ServerConnection::acceptCount = 0;
// The final true lets a remote host have this class created by name; without it the client's
// connect request could not produce a lobby-side object.
TNL_IMPLEMENT_NETCONNECTION(ServerConnection, NetClassGroupMaster, true);

} // namespace lobbyside

namespace {

// Milliseconds, moved on only by Link::tick() and never reset, so time keeps running forward from
// one test to the next.
U32 gNow = 1000;

// The client's lobby connection, recording what happens to it.
class Client : public ::ServerConnection {
public:
    uint32_t release = ProtocolRelease;
    // Each entry goes out as one 32-bit word. An empty vector means the real request, so a request
    // with no payload cannot be expressed this way.
    std::vector<U32> customPayload;  // when set, written instead of the real request
    uint32_t protocolRelease() const override { return release; }
    void writeConnectRequest(BitStream* stream) override
    {
        if (customPayload.empty())
            return ::ServerConnection::writeConnectRequest(stream);
        for (U32 w : customPayload)
            stream->write(w);
    }

    void onConnectionEstablished() override { established = true; }
    // Called when the attempt ends before the connection is established; onConnectionTerminated
    // covers an end after that. Separate flags let a test tell the two apart.
    void onConnectTerminated(TerminationReason r, const char* text) override
    {
        failed = true;
        reason = r;
        reasonText = text ? text : "";
    }
    void onConnectionTerminated(TerminationReason r, const char* text) override
    {
        ended = true;
        reason = r;
        reasonText = text ? text : "";
    }
    TNL_DECLARE_RPC_OVERRIDE(m2cLoginResult, (bool ok, S32 id, std::wstring message))
    {
        calls.push_back("login:" + std::to_string(ok) + ":" + std::to_string(id) + ":" +
                        std::string(message.begin(), message.end()));
    }
    TNL_DECLARE_RPC_OVERRIDE(m2cChat, (U32 sender, std::wstring text))
    {
        calls.push_back("chat:" + std::to_string(sender) + ":" + std::string(text.begin(), text.end()));
    }
    // Recorded only to show that the body ran: the wrong-direction test expects calls to stay
    // empty.
    TNL_DECLARE_RPC_OVERRIDE(c2mChat, (U32, std::wstring)) { calls.push_back("c2mChat reached the client"); }

    bool established = false, failed = false, ended = false;
    // Starts as ReasonError, so that value means something only once failed or ended is set.
    TerminationReason reason = ReasonError;
    std::string reasonText;
    std::vector<std::string> calls;
};

struct Link {
    Link()
    {
        LinkNetworkClasses();
        // The lambda reads gNow at each call, so both interfaces see every step of tick() at once.
        Platform::setRealMillisecondsSource([] { return gNow; });
        server.setPuzzleDifficulty(2);
    }
    ~Link()
    {
        client.closeAllConnections();
        server.closeAllConnections();
        Platform::setRealMillisecondsSource(nullptr);
        // The statics outlive a Link; left changed, they would make the next test's server refuse
        // or mislead its client.
        lobbyside::ServerConnection::release = ProtocolRelease;
        lobbyside::ServerConnection::acceptCount = 0;
    }

    void tick()
    {
        gNow += 10;
        client.checkIncomingPackets();
        server.checkIncomingPackets();
        client.processConnections();
        server.processConnections();
    }
    // Tests done before each tick and once more after the last, so a condition that already holds
    // costs no tick and one met on the final tick still counts. The default 3000 ticks are 30 s of
    // simulated time.
    bool runUntil(const std::function<bool()>& done, int maxTicks = 3000)
    {
        for (int i = 0; i < maxTicks && !done(); ++i)
            tick();
        return done();
    }
    // Looks only at the first connection, which is enough with one client per Link. Null until the
    // server lists one, and so also after a refusal.
    lobbyside::ServerConnection* serverSide() const
    {
        const auto& list = server.getConnectionList();
        return list.empty() ? nullptr : dynamic_cast<lobbyside::ServerConnection*>(list[0].getPointer());
    }
    Client* connect(bool keyExchange, const std::function<void(Client*)>& setup = nullptr)
    {
        Client* c = new Client;
        // The reference is taken before connecting, so the raw pointer handed back stays valid
        // until the Link goes, even after the connection is refused or closed.
        conn = c;
        // Setup has to come before connect(), because the request is written from the fields it
        // changes.
        if (setup)
            setup(c);
        c->connect(&client, server.getBoundAddress(), keyExchange);
        return c;
    }

    // Port 0 lets the system choose a free port; connect() asks getBoundAddress() for the real
    // one.
    NetInterface server{Address("127.0.0.1:0")};
    NetInterface client{Address("127.0.0.1:0")};
    RefPtr<Client> conn;
};

} // namespace

TEST(LobbyLink, CallsBothWaysOverAKeyedConnection)
{
    Link link;
    link.server.setRequiresKeyExchange(true);
    link.server.setPrivateKey(new AsymmetricKey(20));
    Client* c = link.connect(true);
    ASSERT_TRUE(link.runUntil([&] { return c->established && link.serverSide(); }));
    EXPECT_TRUE(c->isSealed());
    EXPECT_EQ(c->getEventClassCount(), 41u);
    // 41 classes need 6 bits: 5 bits reach only 32 values, 6 reach 64.
    EXPECT_EQ(c->getEventClassBitSize(), 6u);
    EXPECT_EQ(link.serverSide()->requestRelease(), ProtocolRelease);

    c->c2mLogin("bob", "pw");
    c->c2mChat(0xFFFFFFFFu, L"hello all");
    lobbyside::ServerConnection* s = link.serverSide();
    s->m2cLoginResult(true, 5, L"welcome");
    s->m2cChat(SystemPlayerId, L"bob joined");
    // Waits for both directions; the checks below also rely on calls arriving in the order they
    // were made.
    ASSERT_TRUE(link.runUntil([&] { return s->calls.size() == 2 && c->calls.size() == 2; }));
    EXPECT_EQ(s->calls[0], "login:bob:pw");
    EXPECT_EQ(s->calls[1], "chat:4294967295:hello all");
    EXPECT_EQ(c->calls[0], "login:1:5:welcome");
    EXPECT_EQ(c->calls[1], "chat:2147483644:bob joined");
}

TEST(LobbyLink, RefusalsCarryTheRejectText)
{
    // The two custom payloads end in 6, the server's own release, yet are refused with a text
    // naming rel0.
    struct Case {
        std::function<void(Client*)> setup;
        std::string reason;
        const char* what;
    } cases[] = {
        {[](Client* c) { c->release = 7; },
         "UPDATE_REQUIRED: this server supports rel6 clients only. you appear to be running rel7", "release 7"},
        {[](Client* c) { c->customPayload = {0, 0xFFFFFFFFu, 10, 6}; },
         "UPDATE_REQUIRED: this server supports rel6 clients only. you appear to be running rel0", "game group"},
        {[](Client* c) { c->customPayload = {2, 0, 40, 6}; },
         "UPDATE_REQUIRED: this server supports rel6 clients only. you appear to be running rel0", "40 calls"},
    };
    for (const Case& k : cases) {
        // A new Link for each case, so no connection or flag carries over from the previous
        // refusal.
        Link link;
        Client* c = link.connect(false, k.setup);
        ASSERT_TRUE(link.runUntil([&] { return c->failed; }, 1000)) << k.what;
        EXPECT_EQ(c->reason, NetConnection::ReasonRemoteHostRejectedConnection) << k.what;
        EXPECT_EQ(c->reasonText, k.reason) << k.what;
        EXPECT_FALSE(c->established);
        EXPECT_EQ(link.serverSide(), nullptr);
    }

    // A lobby server of another release turns a current client away the same way.
    Link link;
    // Read when the server checks the request, so it must be set before connecting. The numbers in
    // the text swap: rel7 is supported, rel6 is running.
    lobbyside::ServerConnection::release = 7;
    Client* c = link.connect(false);
    ASSERT_TRUE(link.runUntil([&] { return c->failed; }, 1000));
    EXPECT_EQ(c->reasonText, "UPDATE_REQUIRED: this server supports rel7 clients only. you appear to be running rel6");
}

TEST(LobbyLink, AcceptOf40ClassesFailsTheConnection)
{
    Link link;
    // One less than the 41 classes the client counts. The client itself gives up here, hence a
    // failed handshake rather than a rejection by the remote host.
    lobbyside::ServerConnection::acceptCount = 40;
    Client* c = link.connect(false);
    ASSERT_TRUE(link.runUntil([&] { return c->failed; }, 1000));
    EXPECT_EQ(c->reason, NetConnection::ReasonFailedConnectHandshake);
    EXPECT_FALSE(c->established);
}

TEST(LobbyLink, ClientRefusesAClientToServerCall)
{
    Link link;
    Client* c = link.connect(false);
    ASSERT_TRUE(link.runUntil([&] { return c->established && link.serverSide(); }));
    link.serverSide()->c2mChat(1, L"wrong way");
    // The connection was already established, so its end shows in ended, not in failed.
    ASSERT_TRUE(link.runUntil([&] { return c->ended; }, 1000));
    EXPECT_EQ(c->reason, NetConnection::ReasonError);
    EXPECT_EQ(c->reasonText, "Invalid Event Direction.");
    EXPECT_TRUE(c->calls.empty());
}
