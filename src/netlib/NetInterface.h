#pragma once
// One UDP socket and every connection on it: the direct handshake with client puzzles and
// key exchange, arranged connections with punch packets, info packets and disconnects.
// Single-threaded: callbacks run inside checkIncomingPackets, processConnections,
// disconnect and closeAllConnections.

#include "netlib/Address.h"
#include "netlib/BitStream.h"
#include "netlib/Crypto.h"
#include "netlib/NetConnection.h"
#include "netlib/Object.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace TNL {

// Bytes per 100-ms slot over the last 2 s.
struct ByteMeter {
    enum { SlotCount = 20 };
    S32 slots[SlotCount] = {};
    S32 currentIndex = -1;
    S32 filledCount = 0;
    S32 capacity = SlotCount;

    void advance();
    void add(S32 bytes);
    // Bytes per second over the filled slots, the current one included.
    F32 rate() const;
};

class NetInterface : public Object {
    friend class NetConnection;

public:
    enum PacketType {
        ConnectChallengeRequest = 0,
        ConnectChallengeResponse = 1,
        ConnectRequest = 2,
        ConnectReject = 3,
        ConnectAccept = 4,
        Disconnect = 5,
        Punch = 6,
        ArrangedConnectRequest = 7,
        FirstValidInfoPacketId = 8,
    };

    enum {
        ChallengeRetryCount = 4,
        ChallengeRetryTime = 2500,
        ConnectRetryCount = 4,
        ConnectRetryTime = 2500,
        PunchRetryCount = 6,
        PunchRetryTime = 2500,
        // Handshake packets are resent first after about HandshakeFirstRetry ms. While the link
        // is younger than HandshakeYoungTime each interval grows by a sixteenth, so a run of
        // losses costs a few short waits; after that the intervals double up to the phase's
        // retry time. Each is drawn from 0.75-1.25 of its value so that many clients that lost
        // packets together do not retry together. A phase gives up after (retry count + 1) x
        // retry time. Only the connecting side keeps these timers: the answering side sends one
        // reply per packet it gets, so quick resends cost a server no extra key agreement.
        HandshakeFirstRetry = 200,
        HandshakeYoungTime = 2000,
        TimeoutCheckInterval = 1500,
        // Every established connection is looked at this often, busy or not.
        FullSendCheckInterval = 250,
        // The pace of processConnections while connections are busy or pending.
        BusyTickMs = 5,
        PuzzleSolutionTimeout = 30000,
        PuzzleSliceMs = 30,
        MaxArrangedAddresses = 5,
    };

    explicit NetInterface(const Address& bindAddress);
    // Derived classes call closeAllConnections from their own destructor when their
    // callbacks must still see them whole.
    ~NetInterface() override;

    // Closes every connection, established or pending, with ReasonSelfDisconnect.
    void closeAllConnections(const char* reason = "server shutdown");

    void setRequiresKeyExchange(bool required) { mRequiresKeyExchange = required; }
    bool requiresKeyExchange() const { return mRequiresKeyExchange; }
    void setPrivateKey(AsymmetricKey* key) { mPrivateKey = key; }
    AsymmetricKey* getPrivateKey() const { return mPrivateKey; }
    void setAllowsConnections(bool allow) { mAllowConnections = allow; }
    bool doesAllowConnections() const { return mAllowConnections; }
    void setPuzzleDifficulty(U32 difficulty) { mPuzzleManager.setDifficulty(difficulty); }
    // What challenges ask for now: the set difficulty, or more while connect requests arrive
    // faster than their key agreements can be served.
    U32 getPuzzleDifficulty() const { return mPuzzleManager.getCurrentDifficulty(); }

    Socket& getSocket() { return *mSocket; }
    bool isValid() const { return mSocket && mSocket->isValid(); }
    Address getBoundAddress() const { return mSocket->getBoundAddress(); }
    Address getFirstBoundInterfaceAddress() const;
    U32 getCurrentTime() const { return mCurrentTime; }

    void checkIncomingPackets();
    // Sends what established connections have due: those with something to send or to
    // acknowledge every call, the rest only now and then, so quiet connections cost little.
    void processConnections();
    // How long (ms) processConnections may go uncalled if no packet arrives.
    U32 idleWait() const;
    // The connection has something to send or acknowledge.
    void noteBusy(NetConnection* conn);

    // While dispatch is held (the program waits in a modal loop), the links go on receiving,
    // acknowledging, resending and keeping alive, but whatever would run the program's code
    // waits, in arrival order: received events, and the callbacks of connections the far end
    // or the clock established, refused or ended. Once the hold ends it runs in that order at
    // the start of the next checkIncomingPackets or processConnections, as if the packets
    // had come then. What the program does itself (connect, disconnect) calls back at once.
    void setDispatchHeld(bool held) { mDispatchHeld = held; }
    bool isDispatchHeld() const { return mDispatchHeld; }
    // True while new work must queue behind held work (or the hold itself).
    bool defersDispatch() const { return mDispatchHeld || !mHeldDispatch.empty(); }
    void deferDispatch(std::function<void()> work) { mHeldDispatch.push_back(std::move(work)); }

    NetConnection* findConnection(const Address& remoteAddress) const;
    const Vector<RefPtr<NetConnection>>& getConnectionList() const { return mConnectionList; }
    const Vector<RefPtr<NetConnection>>& getPendingConnectionList() const { return mPendingConnections; }

    // Every datagram comes through here.
    virtual void processPacket(const Address& address, BitStream* stream);
    // Types 8 and above; the base ignores them.
    virtual void handleInfoPacket(const Address& address, U8 packetType, BitStream* stream);

    // Pieces of processPacket for subclasses that read packets themselves.
    void processConnectionPacket(const Address& address, BitStream* stream);
    void processHandshakePacket(const Address& address, U8 packetType, BitStream* stream);

    // Every connection packet goes through here and is counted in the sent meter.
    NetError sendCounted(const Address& address, const U8* data, U32 size);
    NetError sendCounted(const Address& address, BitStream* stream)
    {
        return sendCounted(address, stream->getBuffer(), stream->getBytePosition());
    }
    void meterAdd(ByteMeter& meter, S32 bytes);
    F32 sentRate() const { return sentMeter.rate(); }
    F32 receivedRate() const { return receivedMeter.rate(); }

    // A 9-byte ping request (type 8, two U32 words), not counted in the meters.
    void sendPingRequest(const Address& address, U32 word1, U32 word2);
    void setLowTTL() { SetSocketTTL(*mSocket, 3); }
    void restoreTTL() { SetSocketTTL(*mSocket, initialTTL); }
    virtual void onPingRequest(const Address&, U32, U32) {}
    virtual void onPingReply(const Address&, U32, U32) {}

    S32 initialTTL = 64;
    ByteMeter sentMeter;
    ByteMeter receivedMeter;
    U32 meterSlotEnd = 0;

protected:
    // The last step of every send: tests replace it to lose, hold or repeat datagrams.
    virtual NetError sendDatagram(const Address& address, const U8* data, U32 size);

private:
    void addConnection(NetConnection* conn);
    void removeConnection(NetConnection* conn);
    void addPendingConnection(NetConnection* conn);
    void removePendingConnection(NetConnection* conn);
    NetConnection* findPendingConnection(const Address& address) const;
    NetConnection* findPendingByNonce(const Nonce& nonce) const;
    bool isPending(NetConnection* conn) const;
    bool isEstablished(NetConnection* conn) const;

    // Runs the held work in order, unless held again meanwhile.
    void runHeldDispatch();
    void notifyEstablished(NetConnection* conn);
    // A failed handshake's callback waits while held, and behind held work unless the
    // program ended the attempt itself.
    bool defersTermination(NetConnection::TerminationReason reason) const
    {
        return mDispatchHeld || (reason != NetConnection::ReasonSelfDisconnect && !mHeldDispatch.empty());
    }
    void terminateNow(NetConnection* conn, NetConnection::TerminationReason reason, const char* text, bool sendPacket);

    void startConnection(NetConnection* conn);
    void startArrangedConnection(NetConnection* conn);
    void terminate(NetConnection* conn, NetConnection::TerminationReason reason, const char* text, bool sendPacket);
    void pendingFailed(NetConnection* conn, NetConnection::NetConnectionState state,
                       NetConnection::TerminationReason reason, const char* text);

    U32 computeClientIdentityToken(const Address& address, const Nonce& nonce) const;

    void sendChallengeRequest(NetConnection* conn);
    void handleChallengeRequest(const Address& address, BitStream* stream);
    void sendChallengeResponse(const Address& address, const Nonce& clientNonce, bool wantsKeyExchange);
    void handleChallengeResponse(const Address& address, BitStream* stream);
    void continuePuzzleSolution(NetConnection* conn);
    void sendConnectRequest(NetConnection* conn);
    void handleConnectRequest(const Address& address, BitStream* stream);
    void sendConnectAccept(NetConnection* conn);
    void handleConnectAccept(const Address& address, BitStream* stream);
    void sendConnectReject(const Nonce& nonce, const Nonce& serverNonce, const Address& address, const char* reason);
    void handleConnectReject(const Address& address, BitStream* stream);
    void sendDisconnectPacket(NetConnection* conn, const char* reason);
    void handleDisconnect(const Address& address, BitStream* stream);
    void sendPunchPackets(NetConnection* conn);
    void handlePunch(const Address& address, BitStream* stream);
    void sendArrangedConnectRequest(NetConnection* conn);
    void handleArrangedConnectRequest(const Address& address, BitStream* stream);

    void checkTimeouts();
    void checkHandshakeRetries();
    // Records a handshake send and draws the delay until its resend.
    void noteHandshakeSend(NetConnection* conn, U32 phaseRetryTime);
    void sendDelayedPackets();
    void sendDelayed(const Address& address, const U8* data, U32 size, U32 delay);

    std::unique_ptr<Socket> mSocket;
    Vector<RefPtr<NetConnection>> mConnectionList;
    Vector<RefPtr<NetConnection>> mPendingConnections;
    U8 mRandomHashData[32];
    U32 mCurrentTime = 0;
    U32 mLastTimeoutCheckTime = 0;
    U32 mLastFullSendCheckTime = 0;
    std::vector<RefPtr<NetConnection>> mBusyConnections;
    bool mAllowConnections = true;
    bool mRequiresKeyExchange = false;
    bool mClosing = false;
    RefPtr<AsymmetricKey> mPrivateKey;
    ClientPuzzleManager mPuzzleManager;

    struct DelayedPacket {
        U32 sendTime;
        Address address;
        std::vector<U8> data;
    };
    std::deque<DelayedPacket> mDelayedPackets;

    bool mDispatchHeld = false;
    bool mRunningHeld = false;
    std::deque<std::function<void()>> mHeldDispatch;
};

} // namespace TNL
