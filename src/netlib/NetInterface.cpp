// Handshake packets start with their type byte and travel outside any connection.
// Direct: ChallengeRequest -> ChallengeResponse (identity token, puzzle, server key) ->
// ConnectRequest (puzzle solution, client key, then sealed: session key, initial sequence,
// class name, payload) -> ConnectAccept (sealed: initial sequence, payload, initial vector)
// or ConnectReject (reason in clear). The handshake key is SHA-256 of the ECDH secret and
// both nonces. Arranged: both ends punch every listed address with packets sealed under the
// 32-byte secret; the initiator then sends ArrangedConnectRequest; session keys come from the
// secret and both nonces.
#include "netlib/NetInterface.h"

#include "netlib/Log.h"
#include "netlib/NetClassRep.h"
#include "netlib/Platform.h"
#include "netlib/Random.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace TNL {

namespace {

// Per-message purposes, so no two sealed messages under one key share a nonce.
enum SealPurpose {
    // Handshake messages and PurposeData (0x10) both go into the purpose argument of a cipher, and
    // SealDisconnect runs under the session key that data packets use as well. A new purpose must
    // therefore differ from the others here and from 0x10.
    SealConnectRequest = 1,
    SealConnectAccept = 2,
    SealDisconnect = 3,
    SealPunchFromInitiator = 4,
    SealPunchToInitiator = 5,
    SealArrangedRequest = 6,
};

// The direction separates the two ends when they seal with the same purpose and key, as both do
// with SealDisconnect. NetConnection::mDirection holds one of these values, so the far end's
// direction is 1 - mDirection.
enum { DirFromInitiator = 0, DirToInitiator = 1 };

// Pads the stream to a byte boundary with zero bits.
void alignWrite(BitStream& s)
{
    // At bit position 13 the low three bits are 5, so 3 bits of padding lead to 16. At position 16
    // the outer mask turns 8 into 0 and nothing is written.
    U32 pad = (8 - (s.getBitPosition() & 7)) & 7;
    if (pad)
        s.writeInt(0, U8(pad));
}

// Seals the bytes from bodyStart to the end of what was written and appends the tag.
bool sealTail(SymmetricCipher& cipher, U32 purpose, U32 direction, BitStream& s, U32 bodyStart)
{
    // The cipher works on whole bytes, so a trailing flag or string that ended inside a byte is
    // filled up first. The padding bits are sealed with the body.
    alignWrite(s);
    U32 end = s.getBytePosition();
    // The tag is written behind the stream's back, straight into its buffer, so room for it is
    // checked here. An earlier overflow shows up as an invalid stream and also ends the attempt.
    if (!s.isValid() || end + SymmetricCipher::TagSize > MaxPacketDataSize)
        return false;
    U8* buf = s.getBuffer();
    // The last argument is always 0 here, so purpose and direction are what tell messages under
    // one key apart.
    cipher.setupCounter(purpose, direction, 0);
    // Encryption happens in place. The clear bytes before bodyStart are handed to the cipher too,
    // so both ends have to compute the same bodyStart.
    if (!cipher.encrypt(buf, bodyStart, buf + bodyStart, end - bodyStart, buf + end))
        return false;
    // Moves the position past the tag, because senders take getBytePosition() as the size of the
    // datagram.
    s.setBytePosition(end + SymmetricCipher::TagSize);
    return true;
}

// Opens a sealed tail in place; on success the stream reads the clear body from bodyStart.
bool openTail(SymmetricCipher& cipher, U32 purpose, U32 direction, BitStream& s, U32 bodyStart)
{
    U32 total = s.getMaxReadBitPosition() >> 3;
    // Also keeps the unsigned subtraction below from wrapping when the packet is shorter than
    // header plus tag.
    if (total < bodyStart + SymmetricCipher::TagSize)
        return false;
    U32 bodySize = total - bodyStart - SymmetricCipher::TagSize;
    U8* buf = s.getBuffer();
    cipher.setupCounter(purpose, direction, 0);
    if (!cipher.decrypt(buf, bodyStart, buf + bodyStart, bodySize, buf + bodyStart + bodySize))
        return false;
    // The readable size is cut back to the clear body, so that a reader running past the end hits
    // an error instead of reading the tag as data.
    s.setMaxBitSizes((bodyStart + bodySize) << 3, s.getMaxWriteBitPosition());
    s.setBytePosition(bodyStart);
    s.clearError();
    return true;
}

// Byte-aligned start of the rest of a received packet.
U32 alignRead(BitStream& s)
{
    // Relies on getBytePosition counting a partly read byte as whole, which skips the padding that
    // alignWrite added. The result is the bodyStart the sender sealed from.
    U32 byte = s.getBytePosition();
    s.setBytePosition(byte);
    return byte;
}

// 32 bytes of key material from a secret and both nonces.
ByteBufferPtr deriveKey(const U8* secret, U32 secretSize, const Nonce& a, const Nonce& b, U8 label)
{
    // The most that is used is 100 + 8 + 8 + 1 = 117 bytes. Callers here pass a 32-byte secret,
    // which makes 49 bytes to hash.
    U8 buf[128];
    if (secretSize > 100)
        secretSize = 100;
    std::memcpy(buf, secret, secretSize);
    std::memcpy(buf + secretSize, a.data, 8);
    std::memcpy(buf + secretSize + 8, b.data, 8);
    // The label gives different keys for different uses of the same secret and nonces: 'H' for the
    // direct handshake key, 'S' for the arranged session key. Both ends must use the same label
    // and the same nonce order.
    buf[secretSize + 16] = label;
    ByteBufferPtr out = new ByteBuffer(32);
    sha256(buf, secretSize + 17, out->getBuffer());
    std::memset(buf, 0, sizeof buf);
    return out;
}

// Matches with isEqualAddress and not ==, because a translated port may differ from the one
// listed. It is the test for whether an arranged packet may come from this host at all.
bool listedIP(const Vector<Address>& list, const Address& a)
{
    for (const Address& p : list)
        if (p.isEqualAddress(a))
            return true;
    return false;
}

// Compares the full address. handlePunch uses it to see whether the address a punch came from
// still has to be added to the list.
bool listedExactly(const Vector<Address>& list, const Address& a)
{
    for (const Address& p : list)
        if (p == a)
            return true;
    return false;
}

} // namespace

// Opens the next slot of the ring. From the starting index below zero (-1) the first call lands on
// slot 0, and from the last slot it wraps to 0.
void ByteMeter::advance()
{
    currentIndex = (currentIndex + 1) % capacity;
    // The slot may still hold the count from one turn of the ring ago, so it is cleared before
    // bytes are added to it.
    slots[currentIndex] = 0;
    if (filledCount < capacity)
        ++filledCount;
}

void ByteMeter::add(S32 bytes)
{
    // Nothing was ever opened, so there is no slot to add to yet.
    if (currentIndex < 0)
        advance();
    slots[currentIndex] += bytes;
}

// Sums the filled slots backwards from the current one and halves the sum. With slots of 100 ms,
// as meterAdd opens them, halving gives bytes per second for a ring that spans two seconds: 3000
// bytes in it read as 1500, however many slots are filled so far.
F32 ByteMeter::rate() const
{
    if (filledCount == 0)
        return 0;
    S64 sum = 0;
    S32 index = currentIndex;
    for (S32 i = 0; i < filledCount; ++i) {
        sum += slots[index];
        // Steps back by one. Adding capacity - 1 instead of subtracting 1 keeps the value from
        // going negative, so slot 0 is followed by slot capacity - 1.
        index = (index + capacity - 1) % capacity;
    }
    return F32(sum) * 0.5f;
}

NetInterface::NetInterface(const Address& bindAddress)
{
    NetClassRep::initialize();
    cryptoInit();
    mSocket = std::make_unique<Socket>(bindAddress);
    // This is the key of the client identity tokens. It is drawn anew for each interface, so a
    // token handed out by another instance does not match here.
    Random::read(mRandomHashData, sizeof mRandomHashData);
    mCurrentTime = Platform::getRealMilliseconds();
    mLastTimeoutCheckTime = mCurrentTime;
    // Ticked once before any packet is handled, as a challenge response reads the current nonce
    // and difficulty.
    mPuzzleManager.tick(mCurrentTime);
    // A socket that failed to open or a TTL that cannot be read falls back to 64.
    S32 ttl = mSocket->isValid() ? GetSocketTTL(*mSocket) : -1;
    initialTTL = ttl > 0 ? ttl : 64;
}

NetInterface::~NetInterface()
{
    // Runs while mSocket still exists, because ending an established connection sends a Disconnect
    // packet.
    closeAllConnections("server shutdown");
    std::memset(mRandomHashData, 0, sizeof mRandomHashData);
}

void NetInterface::closeAllConnections(const char* reason)
{
    // Callbacks may open, close or post on other connections: work on snapshots and repeat
    // a few times in case a callback started something new.
    for (int pass = 0; pass < 8; ++pass) {
        // Normally the second pass ends here. Only callbacks that keep starting connections use up
        // all eight passes.
        if (mConnectionList.empty() && mPendingConnections.empty())
            return;
        // The references in this copy keep the connections alive while terminate takes them off
        // the real lists.
        Vector<RefPtr<NetConnection>> all = mPendingConnections;
        all.insert(all.end(), mConnectionList.begin(), mConnectionList.end());
        for (RefPtr<NetConnection>& c : all)
            terminate(c, NetConnection::ReasonSelfDisconnect, reason, true);
    }
    // What is left after the last pass is dropped without callbacks. The back pointers are cleared
    // first, since others may still hold these connections after the interface is gone.
    for (RefPtr<NetConnection>& c : mPendingConnections)
        c->mInterface = nullptr;
    for (RefPtr<NetConnection>& c : mConnectionList)
        c->mInterface = nullptr;
    mPendingConnections.clear();
    mConnectionList.clear();
}

// Returns the bound address if it names an interface. When bound to any address it takes the first
// interface found, with the bound port, and it falls back to Any with that port when there is
// none.
Address NetInterface::getFirstBoundInterfaceAddress() const
{
    Address bound = mSocket->getBoundAddress();
    if (bound.netNum != 0)
        return bound;
    Vector<Address> list;
    Socket::getInterfaceAddresses(&list);
    if (list.empty())
        return Address(Address::Any, bound.port);
    Address a = list[0];
    a.port = bound.port;
    return a;
}

// --- connection lists -------------------------------------------------------------------

void NetInterface::addConnection(NetConnection* conn)
{
    mConnectionList.push_back(conn);
}

void NetInterface::removeConnection(NetConnection* conn)
{
    for (S32 i = 0; i < mConnectionList.size(); ++i) {
        if (mConnectionList[i].getPointer() == conn) {
            // The list entry may be the last reference, and conn is still used after it has been
            // erased.
            RefPtr<NetConnection> hold = conn;
            mConnectionList.erase(i);
            conn->mInterface = nullptr;
            // The busy list holds a reference of its own. Without this the ended connection would
            // stay alive and be visited in the next tick.
            if (conn->mBusy) {
                conn->mBusy = false;
                mBusyConnections.erase(std::remove_if(mBusyConnections.begin(), mBusyConnections.end(),
                                                      [conn](const RefPtr<NetConnection>& c) {
                                                          return c.getPointer() == conn;
                                                      }),
                                       mBusyConnections.end());
            }
            return;
        }
    }
}

void NetInterface::addPendingConnection(NetConnection* conn)
{
    mPendingConnections.push_back(conn);
}

// Leaves mInterface set, unlike removeConnection: an accepted connection goes straight on to the
// established list, and pendingFailed clears the pointer itself after its callback. The reference
// held here ends on return, so callers that go on using conn hold their own.
void NetInterface::removePendingConnection(NetConnection* conn)
{
    for (S32 i = 0; i < mPendingConnections.size(); ++i) {
        if (mPendingConnections[i].getPointer() == conn) {
            RefPtr<NetConnection> hold = conn;
            mPendingConnections.erase(i);
            return;
        }
    }
}

bool NetInterface::isPending(NetConnection* conn) const
{
    for (const RefPtr<NetConnection>& c : mPendingConnections)
        if (c.getPointer() == conn)
            return true;
    return false;
}

// Tests membership of the list, not the connection's state. While onConnectionTerminated runs
// directly, a connection is still listed but no longer Connected, which is why terminateNow checks
// both.
bool NetInterface::isEstablished(NetConnection* conn) const
{
    for (const RefPtr<NetConnection>& c : mConnectionList)
        if (c.getPointer() == conn)
            return true;
    return false;
}

// Matches address and port exactly, and returns null when there is no such connection. This is how
// a packet finds its connection, so there should be one entry per address: the handshake code ends
// an old connection before it adds another.
NetConnection* NetInterface::findConnection(const Address& remoteAddress) const
{
    for (const RefPtr<NetConnection>& c : mConnectionList)
        if (c->mAddress == remoteAddress)
            return c;
    return nullptr;
}

NetConnection* NetInterface::findPendingConnection(const Address& address) const
{
    for (const RefPtr<NetConnection>& c : mPendingConnections) {
        // Arranged connections still punching have no address of their own yet.
        if (c->mConnectionState == NetConnection::SendingPunchPackets)
            continue;
        if (c->mAddress == address)
            return c;
    }
    return nullptr;
}

// --- termination ---------------------------------------------------------------------------

void NetInterface::terminate(NetConnection* conn, NetConnection::TerminationReason reason, const char* text,
                             bool sendPacket)
{
    // Ended by the far end or the clock: the link lasts until the work held before it has run.
    if (reason != NetConnection::ReasonSelfDisconnect && defersDispatch()) {
        // The text may live in the caller's stack buffer, as in handleDisconnect, so the deferred
        // call takes a copy of it together with a reference to the connection. Until it runs the
        // connection stays listed and Connected. If several terminations get queued, the first one
        // to run wins.
        RefPtr<NetConnection> hold = conn;
        const std::string why = text ? text : "";
        deferDispatch([this, hold, reason, why, sendPacket] { terminateNow(hold, reason, why.c_str(), sendPacket); });
        return;
    }
    terminateNow(conn, reason, text, sendPacket);
}

void NetInterface::terminateNow(NetConnection* conn, NetConnection::TerminationReason reason, const char* text,
                                bool sendPacket)
{
    // The caller may have passed a pointer whose last reference sits in a list this call is about
    // to change.
    RefPtr<NetConnection> hold = conn;
    if (!text)
        text = "";
    // A pending connection has no session to close, so sendPacket is ignored for it. The reason
    // picks the final state: a timeout gives ConnectTimedOut, a rejection or failed handshake
    // ConnectRejected, anything else Disconnected.
    if (isPending(conn)) {
        NetConnection::NetConnectionState state = NetConnection::Disconnected;
        if (reason == NetConnection::ReasonTimedOut)
            state = NetConnection::ConnectTimedOut;
        else if (reason == NetConnection::ReasonRemoteHostRejectedConnection || reason == NetConnection::ReasonFailedConnectHandshake)
            state = NetConnection::ConnectRejected;
        pendingFailed(conn, state, reason, text);
        return;
    }
    // Makes a second termination do nothing, for example when onConnectionTerminated itself calls
    // for a disconnect.
    if (!isEstablished(conn) || conn->mConnectionState != NetConnection::Connected)
        return;
    // Has to change before the callback, since the check above relies on it to stop a nested call.
    conn->mConnectionState = reason == NetConnection::ReasonTimedOut ? NetConnection::TimedOut : NetConnection::Disconnected;
    // Only the callback waits while dispatch is held; the packet and the removal below happen now.
    // A callback that waited finds getInterface() null, while one called directly still sees the
    // interface.
    if (mDispatchHeld) {
        const std::string why = text;
        deferDispatch([hold, reason, why] { hold->onConnectionTerminated(reason, why.c_str()); });
    } else {
        conn->onConnectionTerminated(reason, text);
    }
    if (sendPacket)
        sendDisconnectPacket(conn, text);
    removeConnection(conn);
}

// Ends an attempt that never got established. A call for a connection that is no longer pending
// does nothing, so the callback runs at most once for an attempt.
void NetInterface::pendingFailed(NetConnection* conn, NetConnection::NetConnectionState state,
                                 NetConnection::TerminationReason reason, const char* text)
{
    RefPtr<NetConnection> hold = conn;
    if (!isPending(conn))
        return;
    // State and list are settled before the callback, so a callback that starts a new attempt to
    // the same address does not find this one and terminate it.
    conn->mConnectionState = state;
    removePendingConnection(conn);
    if (defersTermination(reason)) {
        // Copied because text need not outlive this call, while the lambda may run much later.
        const std::string why = text ? text : "";
        deferDispatch([hold, reason, why] { hold->onConnectTerminated(reason, why.c_str()); });
    } else {
        conn->onConnectTerminated(reason, text ? text : "");
    }
    conn->mInterface = nullptr;
}

// --- packets in ------------------------------------------------------------------------------

void NetInterface::runHeldDispatch()
{
    if (mRunningHeld)
        return; // the work that runs now goes on with the rest when it returns
    mRunningHeld = true;
    // Resets the flag on every way out, including an exception from the work. A flag left set
    // would stop held work for good.
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{mRunningHeld};
    // The hold is looked at again before each item, because the work itself may set it; what is
    // left then stays queued in order.
    while (!mDispatchHeld && !mHeldDispatch.empty()) {
        // Taken off the queue before it runs, since the work may add to the queue or end up in
        // this function again.
        std::function<void()> work = std::move(mHeldDispatch.front());
        mHeldDispatch.pop_front();
        work();
    }
}

// Reports a new connection now, or queues the report behind work that is already held so the order
// of events is kept.
void NetInterface::notifyEstablished(NetConnection* conn)
{
    if (!defersDispatch()) {
        conn->onConnectionEstablished();
        return;
    }
    RefPtr<NetConnection> hold = conn;
    deferDispatch([hold] {
        // The connection may have ended between queuing and running, and then it is not reported
        // as established.
        if (hold->isEstablished())
            hold->onConnectionEstablished();
    });
}

void NetInterface::checkIncomingPackets()
{
    // Older held work goes first, so its callbacks come before anything that the new packets
    // cause.
    runHeldDispatch();
    // Handlers below use mCurrentTime instead of asking the clock, so it is refreshed once for the
    // whole batch.
    mCurrentTime = Platform::getRealMilliseconds();
    if (!mSocket->isValid())
        return;
    PacketStream stream;
    Address from;
    // Bounded, so a flood cannot keep the caller here forever.
    for (int i = 0; i < 4096; ++i) {
        if (!stream.recvfrom(*mSocket, &from))
            break;
        processPacket(from, &stream);
    }
}

void NetInterface::processPacket(const Address& address, BitStream* stream)
{
    // Without one whole byte there is no type to look at, and the buffer is read directly below.
    if (stream->getMaxReadBitPosition() < 8)
        return;
    // The top bit of the first byte marks a packet of an established connection. Handshake and
    // info types therefore have to stay below 0x80.
    if (stream->getBuffer()[0] & 0x80) {
        processConnectionPacket(address, stream);
        return;
    }
    U8 packetType = 0;
    stream->read(&packetType);
    // Types below FirstValidInfoPacketId belong to the handshake; the rest go to handleInfoPacket,
    // which ignores them here.
    if (packetType < FirstValidInfoPacketId)
        processHandshakePacket(address, packetType, stream);
    else
        handleInfoPacket(address, packetType, stream);
}

void NetInterface::handleInfoPacket(const Address&, U8, BitStream*)
{
}

void NetInterface::processConnectionPacket(const Address& address, BitStream* stream)
{
    NetConnection* conn = findConnection(address);
    // Packets from an address without an established connection are dropped without an answer.
    if (!conn)
        return;
    // Reading the packet can end the connection, which takes it off the list that owns it.
    RefPtr<NetConnection> hold = conn;
    conn->processRawPacket(*stream);
    // removeConnection clears the interface pointer, so this keeps an ended connection out of the
    // busy list. One that lives is listed even if the packet left nothing to do; the next tick
    // finds that out.
    if (conn->getInterface() == this)
        noteBusy(conn);
}

void NetInterface::processHandshakePacket(const Address& address, U8 packetType, BitStream* stream)
{
    switch (packetType) {
    case ConnectChallengeRequest: handleChallengeRequest(address, stream); break;
    case ConnectChallengeResponse: handleChallengeResponse(address, stream); break;
    case ConnectRequest: handleConnectRequest(address, stream); break;
    case ConnectReject: handleConnectReject(address, stream); break;
    case ConnectAccept: handleConnectAccept(address, stream); break;
    case Disconnect: handleDisconnect(address, stream); break;
    case Punch: handlePunch(address, stream); break;
    case ArrangedConnectRequest: handleArrangedConnectRequest(address, stream); break;
    default: break;
    }
}

// --- packets out -----------------------------------------------------------------------------

NetError NetInterface::sendDatagram(const Address& address, const U8* data, U32 size)
{
    return mSocket->sendto(address, data, S32(size));
}

// Adds to the sent meter before sending. The handshake code calls sendDatagram directly, so its
// packets are not counted.
NetError NetInterface::sendCounted(const Address& address, const U8* data, U32 size)
{
    meterAdd(sentMeter, S32(size));
    return sendDatagram(address, data, size);
}

void NetInterface::meterAdd(ByteMeter& meter, S32 bytes)
{
    U32 now = Platform::getRealMilliseconds();
    // Zero means the meters have not started. Both are always advanced together, so that one slot
    // end time serves the two of them.
    if (meterSlotEnd == 0) {
        sentMeter.advance();
        receivedMeter.advance();
        meterSlotEnd = now + 100;
    }
    for (S32 i = 0; i < meter.filledCount; ++i) {
        // Turns over one slot for each 100 ms passed. With the slot end at 1000 and now at 1250
        // the differences are 250, 150, 50 and then -50, so three slots are opened and the end
        // becomes 1300. The signed difference also holds when the clock wraps. The loop bound
        // stops the work after a long silence, once the whole ring has been turned over.
        if (S32(now - meterSlotEnd) <= 0)
            break;
        sentMeter.advance();
        receivedMeter.advance();
        meterSlotEnd += 100;
    }
    meter.add(bytes);
}

void NetInterface::sendPingRequest(const Address& address, U32 word1, U32 word2)
{
    PacketStream s;
    s.write(U8(FirstValidInfoPacketId));
    s.write(word1);
    s.write(word2);
    sendDatagram(address, s.getBuffer(), s.getBytePosition());
}

// Queues a copy of the packet, as the caller's buffer need not last. The queue stays sorted by
// send time, which sendDelayedPackets and idleWait rely on when they look at the front alone.
void NetInterface::sendDelayed(const Address& address, const U8* data, U32 size, U32 delay)
{
    DelayedPacket p;
    p.sendTime = mCurrentTime + delay;
    p.address = address;
    p.data.assign(data, data + size);
    // upper_bound places a packet behind others with the same time: a new 150 goes after both
    // entries of 100, 150, 150. Packets sent in one tick with the same delay thus keep their
    // order.
    auto pos = std::upper_bound(mDelayedPackets.begin(), mDelayedPackets.end(), p.sendTime,
                                [](U32 t, const DelayedPacket& e) { return S32(t - e.sendTime) < 0; });
    mDelayedPackets.insert(pos, std::move(p));
}

void NetInterface::sendDelayedPackets()
{
    // The signed difference treats a send time just past the clock's wrap as still to come.
    while (!mDelayedPackets.empty() && S32(mCurrentTime - mDelayedPackets.front().sendTime) >= 0) {
        DelayedPacket p = std::move(mDelayedPackets.front());
        mDelayedPackets.pop_front();
        sendCounted(p.address, p.data.data(), U32(p.data.size()));
    }
}

// --- the main tick ---------------------------------------------------------------------------

void NetInterface::processConnections()
{
    // Order matters in this tick: held callbacks run first and may queue data, then the clock is
    // refreshed, and everything after that works with this one time.
    runHeldDispatch();
    mCurrentTime = Platform::getRealMilliseconds();
    mPuzzleManager.tick(mCurrentTime);
    sendDelayedPackets();

    // Quiet connections have nothing checkPacketSend would do: they are looked at only in
    // the full pass, a safety net for work that came without a note.
    std::vector<RefPtr<NetConnection>> busy;
    // Connections noted as busy from here on go into an empty list for the next tick, not into the
    // one being walked.
    busy.swap(mBusyConnections);
    // The flags have to fall together with the swap. With a flag left set noteBusy would return at
    // once, and the connection would be missing from the list.
    for (RefPtr<NetConnection>& c : busy)
        c->mBusy = false;
    auto send = [this](NetConnection* c) {
        // Sending for an earlier connection may have ended this one, which the copied list still
        // holds.
        if (!isEstablished(c))
            return;
        c->checkPacketSend(mCurrentTime);
        // Whatever the rate or the window held back keeps the connection on the list for the next
        // tick.
        if (c->hasPendingWork())
            noteBusy(c);
    };
    // The full pass covers the busy connections too, as they are all in the established list, so
    // the two branches are alternatives. The unsigned difference stays right across a clock wrap.
    if (mCurrentTime - mLastFullSendCheckTime >= FullSendCheckInterval) {
        mLastFullSendCheckTime = mCurrentTime;
        Vector<RefPtr<NetConnection>> established = mConnectionList;
        for (RefPtr<NetConnection>& c : established)
            send(c);
    } else {
        for (RefPtr<NetConnection>& c : busy)
            send(c);
    }

    checkHandshakeRetries();
    if (mCurrentTime - mLastTimeoutCheckTime >= TimeoutCheckInterval) {
        mLastTimeoutCheckTime = mCurrentTime;
        checkTimeouts();
    }

    Vector<RefPtr<NetConnection>> pending = mPendingConnections;
    // One connection gets one slice of puzzle work per tick, so several pending puzzles do not add
    // up to a long stall. The earliest in the list goes first until it is solved or times out.
    for (RefPtr<NetConnection>& c : pending) {
        if (isPending(c) && c->mConnectionState == NetConnection::ComputingPuzzleSolution) {
            continuePuzzleSolution(c);
            break;
        }
    }
}

// Puts a connection on the busy list once. mBusy mirrors membership of that list, so the two have
// to change together.
void NetInterface::noteBusy(NetConnection* conn)
{
    if (conn->mBusy)
        return;
    conn->mBusy = true;
    mBusyConnections.push_back(conn);
}

// Tells how many milliseconds the caller may wait before processConnections has something to do.
// Arrivals on the socket are not considered.
U32 NetInterface::idleWait() const
{
    // Pending handshakes need their resends and puzzle slices. Held work counts only when it could
    // run now, since waking early would not release it.
    if (!mBusyConnections.empty() || !mPendingConnections.empty() || (!mDispatchHeld && !mHeldDispatch.empty()))
        return BusyTickMs;
    const U32 now = Platform::getRealMilliseconds();
    // The time left of an interval, never below zero: with an interval of 1000, 300 ms since the
    // last check leave 700, and 1500 ms leave 0 because the elapsed time is capped at the
    // interval.
    auto until = [now](U32 last, U32 interval) { return interval - getMin(U32(now - last), interval); };
    U32 wait = getMin(until(mLastFullSendCheckTime, FullSendCheckInterval),
                      until(mLastTimeoutCheckTime, TimeoutCheckInterval));
    if (!mDelayedPackets.empty()) {
        // A packet that is overdue gives a negative difference, which must become 0 and not a huge
        // unsigned wait.
        const S32 due = S32(mDelayedPackets.front().sendTime - now);
        wait = getMin(wait, U32(due > 0 ? due : 0));
    }
    return wait;
}

// Records a handshake send and picks the wait before the next one. Each send function calls it,
// and checkHandshakeRetries compares against the result.
void NetInterface::noteHandshakeSend(NetConnection* conn, U32 phaseRetryTime)
{
    NetConnection::Handshake& hs = conn->mHandshake;
    // A count of zero marks the first send of a phase, so code that changes phase sets sendCount
    // to 0. That restarts firstSendTime and the interval, but not startTime, which covers the
    // whole attempt.
    if (hs.sendCount++ == 0) {
        hs.firstSendTime = mCurrentTime;
        hs.retryBase = HandshakeFirstRetry;
    } else if (mCurrentTime - hs.startTime < HandshakeYoungTime) {
        // A young attempt grows its interval slowly, from 160 to 170 for example; after
        // HandshakeYoungTime it doubles, from 160 to 320. The division drops the remainder, so an
        // interval below 16 would not grow here.
        hs.retryBase += hs.retryBase / 16;
    } else {
        hs.retryBase *= 2;
    }
    hs.retryBase = getMin(hs.retryBase, phaseRetryTime);
    hs.lastSendTime = mCurrentTime;
    const U32 base = hs.retryBase;
    // Spreads the wait around the base: 160 gives 120 plus a random part of up to about 80. Two
    // ends or many clients that started together drift apart this way.
    hs.retryDelay = base * 3 / 4 + Random::readI(0, base / 2);
}

void NetInterface::checkHandshakeRetries()
{
    Vector<RefPtr<NetConnection>> pending = mPendingConnections;
    for (RefPtr<NetConnection>& c : pending) {
        // A failure callback for an earlier entry may have removed this one.
        if (!isPending(c))
            continue;
        NetConnection::Handshake& hs = c->mHandshake;
        U32 retryTime = 0, retryCount = 0;
        switch (c->mConnectionState) {
        case NetConnection::AwaitingChallengeResponse:
            retryTime = ChallengeRetryTime;
            retryCount = ChallengeRetryCount;
            break;
        case NetConnection::AwaitingConnectResponse:
            retryTime = ConnectRetryTime;
            retryCount = ConnectRetryCount;
            break;
        case NetConnection::SendingPunchPackets:
            retryTime = PunchRetryTime;
            retryCount = PunchRetryCount;
            break;
        case NetConnection::ComputingPuzzleSolution:
            // Nothing is resent while the puzzle is being solved, so this phase has just an
            // overall limit of its own.
            if (mCurrentTime - hs.puzzleStartTime > PuzzleSolutionTimeout)
                pendingFailed(c, NetConnection::ConnectTimedOut, NetConnection::ReasonTimedOut, "Timeout");
            continue;
        default: continue;
        }
        // Nothing happens before the next resend is due, so the time-out below is also noticed
        // only at such a moment.
        if (mCurrentTime - hs.lastSendTime < hs.retryDelay)
            continue;
        // The limit is one retry time more than the count: 1000 ms and a count of 3 end the phase
        // after 4000 ms. It is measured in time and not in packets, because the real intervals
        // start shorter and vary.
        if (mCurrentTime - hs.firstSendTime >= (retryCount + 1) * retryTime) {
            pendingFailed(c, NetConnection::ConnectTimedOut, NetConnection::ReasonTimedOut, "Timeout");
            continue;
        }
        // The send functions build the packet afresh from mHandshake and schedule the next resend
        // themselves. In AwaitingConnectResponse isArranged decides which of the two requests is
        // meant.
        if (c->mConnectionState == NetConnection::AwaitingChallengeResponse)
            sendChallengeRequest(c);
        else if (c->mConnectionState == NetConnection::SendingPunchPackets)
            sendPunchPackets(c);
        else if (hs.isArranged)
            sendArrangedConnectRequest(c);
        else
            sendConnectRequest(c);
    }
}

void NetInterface::checkTimeouts()
{
    Vector<RefPtr<NetConnection>> established = mConnectionList;
    for (RefPtr<NetConnection>& c : established) {
        // No Disconnect packet goes to an end that has stopped answering. The list test skips
        // connections that a callback ended during this loop.
        if (isEstablished(c) && c->checkTimeout(mCurrentTime))
            terminate(c, NetConnection::ReasonTimedOut, "Timeout", false);
    }
}

// --- direct handshake ------------------------------------------------------------------------

U32 NetInterface::computeClientIdentityToken(const Address& address, const Nonce& nonce) const
{
    // Four bytes of address, two of port and eight of nonce, placed byte by byte so the layout
    // does not depend on the machine. The token can be computed again when the connect request
    // arrives, so the accepting side stores nothing for a client that has merely asked for a
    // challenge.
    U8 data[14];
    data[0] = U8(address.netNum >> 24);
    data[1] = U8(address.netNum >> 16);
    data[2] = U8(address.netNum >> 8);
    data[3] = U8(address.netNum);
    data[4] = U8(address.port >> 8);
    data[5] = U8(address.port);
    std::memcpy(data + 6, nonce.data, 8);
    U8 hash[32];
    hmacSha256(mRandomHashData, sizeof mRandomHashData, data, sizeof data, hash);
    // The first four bytes of the hash, lowest first: 01 02 03 04 become 0x04030201.
    return U32(hash[0]) | (U32(hash[1]) << 8) | (U32(hash[2]) << 16) | (U32(hash[3]) << 24);
}

void NetInterface::startConnection(NetConnection* conn)
{
    // The terminations below run callbacks, which could release the caller's reference to the new
    // connection.
    RefPtr<NetConnection> hold = conn;
    mCurrentTime = Platform::getRealMilliseconds();
    // Older connections to this address go before the new one is listed. Afterwards
    // findPendingConnection could return the new connection, and it would end itself.
    if (NetConnection* old = findConnection(conn->mAddress))
        terminate(old, NetConnection::ReasonSelfDisconnect, "Reconnecting", true);
    if (NetConnection* old = findPendingConnection(conn->mAddress))
        terminate(old, NetConnection::ReasonSelfDisconnect, "Reconnecting", true);
    conn->mConnectionState = NetConnection::AwaitingChallengeResponse;
    conn->mHandshake.sendCount = 0;
    conn->mHandshake.startTime = mCurrentTime;
    addPendingConnection(conn);
    sendChallengeRequest(conn);
}

// A resend carries the same nonce, so a late response to an earlier copy is still accepted.
void NetInterface::sendChallengeRequest(NetConnection* conn)
{
    PacketStream s;
    s.write(U8(ConnectChallengeRequest));
    conn->mHandshake.nonce.write(&s);
    s.writeFlag(conn->mHandshake.requestKeyExchange);
    s.writeFlag(conn->mHandshake.requestCertificate);
    noteHandshakeSend(conn, ChallengeRetryTime);
    sendDatagram(conn->mAddress, s.getBuffer(), s.getBytePosition());
}

void NetInterface::handleChallengeRequest(const Address& address, BitStream* stream)
{
    if (!mAllowConnections)
        return;
    Nonce clientNonce;
    clientNonce.read(stream);
    bool wantsKeyExchange = stream->readFlag();
    stream->readFlag(); // certificate: not supported, never offered
    if (!stream->isValid())
        return;
    sendChallengeResponse(address, clientNonce, wantsKeyExchange);
}

void NetInterface::sendChallengeResponse(const Address& address, const Nonce& clientNonce, bool wantsKeyExchange)
{
    // The key is made for the first challenge when key exchange is required. If the client merely
    // asks for one, it is offered only when a valid key is already set; otherwise the flag goes
    // out false and a client that insists gives up.
    if (mRequiresKeyExchange && mPrivateKey.isNull())
        mPrivateKey = new AsymmetricKey(20);
    PacketStream s;
    s.write(U8(ConnectChallengeResponse));
    clientNonce.write(&s);
    s.write(computeClientIdentityToken(address, clientNonce));
    mPuzzleManager.getCurrentNonce().write(&s);
    s.write(mPuzzleManager.getCurrentDifficulty());
    bool offer = (mRequiresKeyExchange || wantsKeyExchange) && mPrivateKey.isValid() && mPrivateKey->isValid();
    // The field order here has to match handleChallengeResponse: the certificate flag and the key
    // exist only after a true offer flag.
    if (s.writeFlag(offer)) {
        s.writeFlag(false); // no certificate
        s.write(mPrivateKey->getPublicKey().getPointer());
    }
    sendDatagram(address, s.getBuffer(), s.getBytePosition());
}

void NetInterface::handleChallengeResponse(const Address& address, BitStream* stream)
{
    Nonce clientNonce;
    clientNonce.read(stream);
    NetConnection* conn = findPendingConnection(address);
    // The nonce ties the response to our own request. A repeated response fails the state test,
    // because the first one already moved the connection on to the puzzle.
    if (!conn || conn->mConnectionState != NetConnection::AwaitingChallengeResponse || conn->mHandshake.nonce != clientNonce)
        return;
    RefPtr<NetConnection> hold = conn;
    NetConnection::Handshake& hs = conn->mHandshake;

    U32 identity = 0, difficulty = 0;
    Nonce serverNonce;
    stream->read(&identity);
    serverNonce.read(stream);
    stream->read(&difficulty);
    bool keyOffered = stream->readFlag();
    ByteBufferPtr serverPublic;
    if (keyOffered) {
        if (stream->readFlag())
            return; // certificates are not supported
        serverPublic = stream->readByteBuffer();
    }
    // Caps the work another host can ask of us. Returning leaves the connection pending, so the
    // request is sent again until a usable response comes or the phase times out.
    if (!stream->isValid() || difficulty > ClientPuzzleManager::MaxDifficulty)
        return;

    if (!keyOffered) {
        if (hs.requestKeyExchange) {
            // Never carry on unsealed when sealing was asked for.
            pendingFailed(conn, NetConnection::ConnectRejected, NetConnection::ReasonFailedConnectHandshake, "Key exchange refused");
            return;
        }
        hs.usingCrypto = false;
    } else {
        // The offered key is checked for validity and for a size of 12 to 66 bytes before one of
        // our own is generated to match it.
        RefPtr<AsymmetricKey> serverKey = new AsymmetricKey(serverPublic.getPointer());
        if (!serverKey->isValid() || serverKey->getKeySize() < 12 || serverKey->getKeySize() > 66)
            return;
        RefPtr<AsymmetricKey> ownKey;
        // Both keys must have the same size for the agreement, so the interface's key is reused if
        // it fits and a new one is made for this connection if not.
        if (mPrivateKey.isValid() && mPrivateKey->getKeySize() == serverKey->getKeySize())
            ownKey = mPrivateKey;
        else
            ownKey = new AsymmetricKey(serverKey->getKeySize());
        ByteBufferPtr shared = ownKey->computeSharedSecretKey(serverKey);
        if (shared.isNull())
            return;
        hs.privateKey = ownKey;
        hs.publicKey = serverKey;
        // The handshake key seals the connect request and the accept, and nothing after them. The
        // accepting side derives the same key from its private key and our public key.
        hs.sharedSecret = deriveKey(shared->getBuffer(), 32, clientNonce, serverNonce, 'H');
        shared->clear();
        // The initiator chooses the session key and sends it inside the sealed request; the
        // accepting side adds the initial vector in its accept.
        Random::read(hs.sessionKey, sizeof hs.sessionKey);
        hs.usingCrypto = true;
    }
    hs.clientIdentity = identity;
    hs.serverNonce = serverNonce;
    hs.puzzleDifficulty = difficulty;
    // The search starts at 0 again. This matters after a "Puzzle" rejection, when the field still
    // holds the old solution.
    hs.puzzleSolution = 0;
    hs.puzzleStartTime = mCurrentTime;
    conn->mConnectionState = NetConnection::ComputingPuzzleSolution;
    continuePuzzleSolution(conn);
}

void NetInterface::continuePuzzleSolution(NetConnection* conn)
{
    NetConnection::Handshake& hs = conn->mHandshake;
    // Works for one slice of PuzzleSliceMs. When that is not enough, puzzleSolution carries the
    // progress over to the next tick, so nothing else may change it in between.
    if (!ClientPuzzleManager::solvePuzzle(&hs.puzzleSolution, hs.nonce, hs.serverNonce, hs.puzzleDifficulty,
                                          hs.clientIdentity, PuzzleSliceMs))
        return;
    conn->mConnectionState = NetConnection::AwaitingConnectResponse;
    // Starts the retry schedule of the new phase.
    hs.sendCount = 0;
    sendConnectRequest(conn);
}

void NetInterface::sendConnectRequest(NetConnection* conn)
{
    NetConnection::Handshake& hs = conn->mHandshake;
    PacketStream s;
    // The write limit leaves room for the tag. A class payload that is too long then makes the
    // stream invalid instead of filling the tag's place.
    s.setMaxSizes(MaxPacketDataSize, MaxPacketDataSize - SymmetricCipher::TagSize);
    s.write(U8(ConnectRequest));
    hs.nonce.write(&s);
    hs.serverNonce.write(&s);
    s.write(hs.clientIdentity);
    s.write(hs.puzzleDifficulty);
    s.write(hs.puzzleSolution);
    if (s.writeFlag(hs.usingCrypto))
        s.write(hs.privateKey->getPublicKey().getPointer());
    // The sealed part must begin on a byte. Without crypto the same padding is written, because
    // handleConnectRequest aligns in both cases.
    alignWrite(s);
    U32 bodyStart = s.getBytePosition();
    if (hs.usingCrypto)
        s.write(U32(sizeof hs.sessionKey), hs.sessionKey);
    s.writeFlag(false); // no debug object sizes
    s.write(conn->mInitialSendSequence);
    s.writeString(conn->getClassName());
    conn->writeConnectRequest(&s);
    if (hs.usingCrypto) {
        // Uses the handshake key and not the session key, which the other side learns only by
        // opening this packet.
        SymmetricCipher cipher(hs.sharedSecret.getPointer());
        if (!sealTail(cipher, SealConnectRequest, DirFromInitiator, s, bodyStart))
            s.setError();
    }
    // Noted even when the request turns out not to fit, so the attempt still backs off and times
    // out instead of trying again in every tick.
    noteHandshakeSend(conn, ConnectRetryTime);
    if (!s.isValid()) {
        logprintf("connect request of %s does not fit in a packet", conn->getClassName());
        return;
    }
    sendDatagram(conn->mAddress, s.getBuffer(), s.getBytePosition());
}

void NetInterface::handleConnectRequest(const Address& address, BitStream* stream)
{
    if (!mAllowConnections)
        return;
    Nonce clientNonce, serverNonce;
    U32 identity = 0, difficulty = 0, solution = 0;
    clientNonce.read(stream);
    serverNonce.read(stream);
    stream->read(&identity);
    stream->read(&difficulty);
    stream->read(&solution);
    // A wrong token means that the nonce and address do not belong to a challenge of ours. It gets
    // no answer, and the puzzle is not even looked at.
    if (!stream->isValid() || identity != computeClientIdentityToken(address, clientNonce))
        return;

    NetConnection* existing = findConnection(address);
    // Recognized before the puzzle check, so a repeated request is not judged as a new solution. A
    // client that restarted has another nonce, falls through and replaces the old connection
    // further down.
    if (existing && existing->mHandshake.nonce == clientNonce && existing->mHandshake.serverNonce == serverNonce) {
        sendConnectAccept(existing); // our accept was lost
        return;
    }
    if (mPuzzleManager.checkSolution(solution, clientNonce, serverNonce, difficulty, identity) != ClientPuzzleManager::Success) {
        // handleConnectReject compares this very text to start over once, so it is part of the
        // protocol.
        sendConnectReject(clientNonce, serverNonce, address, "Puzzle");
        return;
    }

    bool usingCrypto = stream->readFlag();
    ByteBufferPtr handshakeKey;
    U8 sessionKey[16] = {};
    if (usingCrypto) {
        if (mPrivateKey.isNull())
            return;
        ByteBufferPtr clientPublic = stream->readByteBuffer();
        if (!stream->isValid())
            return;
        // Everything that can be refused cheaply is refused before the key agreement: a client
        // never has the server's own key, and the sealed part must at least hold its tag.
        ByteBufferPtr ownPublic = mPrivateKey->getPublicKey();
        if (ownPublic.isValid() && ownPublic->getBufferSize() == clientPublic->getBufferSize() &&
            !std::memcmp(ownPublic->getBuffer(), clientPublic->getBuffer(), ownPublic->getBufferSize()))
            return;
        // The 16 are the bytes of the session key, which stands at the front of the sealed body.
        if ((stream->getMaxReadBitPosition() >> 3) < stream->getBytePosition() + SymmetricCipher::TagSize + 16)
            return;
        auto started = std::chrono::steady_clock::now();
        RefPtr<AsymmetricKey> clientKey = new AsymmetricKey(clientPublic.getPointer());
        ByteBufferPtr shared = clientKey->isValid() ? mPrivateKey->computeSharedSecretKey(clientKey) : ByteBufferPtr();
        auto spent = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        // Reported before the result is checked, so the time spent on a failed agreement counts as
        // well.
        mPuzzleManager.noteKeyAgreement(U32(spent.count()));
        if (shared.isNull())
            return;
        handshakeKey = deriveKey(shared->getBuffer(), 32, clientNonce, serverNonce, 'H');
        shared->clear();
    } else if (mRequiresKeyExchange) {
        sendConnectReject(clientNonce, serverNonce, address, "Key exchange required");
        return;
    }
    U32 bodyStart = alignRead(*stream);
    if (usingCrypto) {
        SymmetricCipher cipher(handshakeKey.getPointer());
        if (!openTail(cipher, SealConnectRequest, DirFromInitiator, *stream, bodyStart))
            return;
        // The session key precedes the common fields and exists only in a sealed request.
        stream->read(U32(sizeof sessionKey), sessionKey);
    }
    bool debugSizes = stream->readFlag();
    U32 remoteSequence = 0;
    stream->read(&remoteSequence);
    char className[256];
    stream->readString(className);
    if (!stream->isValid() || debugSizes)
        return;

    NetConnection* created = NetConnectionRep::create(className);
    if (!created)
        return; // not a class a remote host may ask for
    RefPtr<NetConnection> conn = created;
    // Interface, address and handshake data are set before readConnectRequest, so a subclass can
    // use them there to decide whether to accept.
    conn->mInterface = this;
    conn->mAddress = address;
    // The default is the initiator's direction, so the accepting side has to change it before
    // anything is sent or opened with the session cipher.
    conn->mDirection = DirToInitiator;
    NetConnection::Handshake& hs = conn->mHandshake;
    hs.nonce = clientNonce;
    hs.serverNonce = serverNonce;
    hs.clientIdentity = identity;
    hs.puzzleDifficulty = difficulty;
    hs.puzzleSolution = solution;
    hs.usingCrypto = usingCrypto;
    // Kept after the handshake, because a repeated accept has to be sealed with it again.
    hs.sharedSecret = handshakeKey;

    const char* error = nullptr;
    // A refusal with a text is sent back, one without a text stays silent. The new connection was
    // on no list yet, so releasing the reference is all the cleanup it needs.
    if (!conn->readConnectRequest(stream, &error)) {
        conn->mInterface = nullptr;
        if (error)
            sendConnectReject(clientNonce, serverNonce, address, error);
        return;
    }
    // The old connection is replaced only once the new request has passed all its checks; a
    // request that fails leaves it running.
    if (existing)
        terminate(existing, NetConnection::ReasonSelfDisconnect, "NewConnection", true);
    if (usingCrypto) {
        std::memcpy(hs.sessionKey, sessionKey, 16);
        Random::read(hs.initVector, 16);
        conn->mSessionCipher = new SymmetricCipher(hs.sessionKey, hs.initVector);
    }
    std::memset(sessionKey, 0, sizeof sessionKey);
    conn->setIsConnectionToClient();
    addConnection(conn);
    conn->setEstablished(remoteSequence);
    notifyEstablished(conn);
    // The callback may already have ended the connection, and then no accept must follow the
    // Disconnect packet.
    if (isEstablished(conn) && conn->mConnectionState == NetConnection::Connected)
        sendConnectAccept(conn);
}

// Built entirely from what the connection stores, so that it can be sent again whenever the
// initiator repeats a request because the accept was lost.
void NetInterface::sendConnectAccept(NetConnection* conn)
{
    NetConnection::Handshake& hs = conn->mHandshake;
    PacketStream s;
    s.setMaxSizes(MaxPacketDataSize, MaxPacketDataSize - SymmetricCipher::TagSize);
    s.write(U8(ConnectAccept));
    hs.nonce.write(&s);
    hs.serverNonce.write(&s);
    alignWrite(s);
    U32 bodyStart = s.getBytePosition();
    s.write(conn->mInitialSendSequence);
    conn->writeConnectAccept(&s);
    // In the direct case the initiator needs this vector to complete its session cipher. Arranged
    // ends derive the whole session key from their shared secret and send none.
    if (hs.usingCrypto && !hs.isArranged)
        s.write(U32(sizeof hs.initVector), hs.initVector);
    if (hs.usingCrypto) {
        SymmetricCipher cipher(hs.sharedSecret.getPointer());
        if (!sealTail(cipher, SealConnectAccept, DirToInitiator, s, bodyStart))
            return;
    }
    if (s.isValid())
        sendDatagram(conn->mAddress, s.getBuffer(), s.getBytePosition());
}

void NetInterface::handleConnectAccept(const Address& address, BitStream* stream)
{
    Nonce clientNonce, serverNonce;
    clientNonce.read(stream);
    serverNonce.read(stream);
    if (!stream->isValid())
        return;
    NetConnection* found = findPendingConnection(address);
    // Both nonces and the state must fit. A second copy of the accept finds no pending connection
    // any more and is ignored.
    if (!found || found->mConnectionState != NetConnection::AwaitingConnectResponse ||
        found->mHandshake.nonce != clientNonce || found->mHandshake.serverNonce != serverNonce)
        return;
    RefPtr<NetConnection> conn = found;
    NetConnection::Handshake& hs = conn->mHandshake;
    U32 bodyStart = alignRead(*stream);
    if (hs.usingCrypto) {
        SymmetricCipher cipher(hs.sharedSecret.getPointer());
        // Returning leaves the connection pending, so the request is sent again.
        if (!openTail(cipher, SealConnectAccept, DirToInitiator, *stream, bodyStart))
            return;
    }
    U32 remoteSequence = 0;
    stream->read(&remoteSequence);
    const char* error = nullptr;
    // Must run before the initial vector is read, which follows the class's own payload. An
    // override that reads more or less than writeConnectAccept wrote would shift the vector.
    if (!conn->readConnectAccept(stream, &error)) {
        pendingFailed(conn, NetConnection::ConnectRejected, NetConnection::ReasonFailedConnectHandshake,
                      error ? error : "Invalid connect accept");
        return;
    }
    if (hs.usingCrypto) {
        if (hs.isArranged) {
            // The same secret, nonce order and label as in handleArrangedConnectRequest, so both
            // ends reach the same key without sending it.
            ByteBufferPtr k = deriveKey(hs.arrangedSecret->getBuffer(), 32, hs.nonce, hs.serverNonce, 'S');
            conn->mSessionCipher = new SymmetricCipher(k.getPointer());
            k->clear();
        } else {
            stream->read(U32(sizeof hs.initVector), hs.initVector);
            conn->mSessionCipher = new SymmetricCipher(hs.sessionKey, hs.initVector);
        }
    }
    // Checked this late to cover the vector as well. The cipher is taken back, so the connection
    // is again as it was and can wait for the next accept.
    if (!stream->isValid()) {
        conn->mSessionCipher = nullptr;
        return;
    }
    // Leaves one list before it joins the other, so that no callback sees it on both.
    removePendingConnection(conn);
    conn->setIsConnectionToServer();
    addConnection(conn);
    conn->setEstablished(remoteSequence);
    notifyEstablished(conn);
}

// Sent in clear, since the two ends may have no common key. The nonces let the receiver match it
// to its attempt.
void NetInterface::sendConnectReject(const Nonce& nonce, const Nonce& serverNonce, const Address& address, const char* reason)
{
    PacketStream s;
    s.write(U8(ConnectReject));
    nonce.write(&s);
    serverNonce.write(&s);
    s.writeString(reason ? reason : "");
    sendDatagram(address, s.getBuffer(), s.getBytePosition());
}

void NetInterface::handleConnectReject(const Address& address, BitStream* stream)
{
    Nonce nonce, serverNonce;
    nonce.read(stream);
    serverNonce.read(stream);
    char reason[256];
    stream->readString(reason);
    if (!stream->isValid())
        return;
    NetConnection* found = findPendingConnection(address);
    if (!found || found->mHandshake.nonce != nonce)
        return;
    RefPtr<NetConnection> conn = found;
    NetConnection::Handshake& hs = conn->mHandshake;
    // The server's nonce can be compared only once a challenge response has delivered it. While
    // still waiting for that response, the initiator's own nonce has to do.
    if (conn->mConnectionState == NetConnection::AwaitingConnectResponse) {
        if (hs.serverNonce != serverNonce)
            return;
    } else if (conn->mConnectionState != NetConnection::AwaitingChallengeResponse) {
        return;
    }
    // Happens once per attempt: a second "Puzzle" falls through and ends it as rejected. startTime
    // is left alone, so the new round keeps the age of the attempt in its retry intervals.
    if (!std::strcmp(reason, "Puzzle") && !hs.isArranged && !hs.puzzleRetried) {
        // The server's puzzle moved on: start over once with a fresh nonce.
        hs.puzzleRetried = true;
        // With a new nonce, late answers to the first round no longer match.
        hs.nonce.getRandom();
        conn->mConnectionState = NetConnection::AwaitingChallengeResponse;
        hs.sendCount = 0;
        sendChallengeRequest(conn);
        return;
    }
    pendingFailed(conn, NetConnection::ConnectRejected, NetConnection::ReasonRemoteHostRejectedConnection, reason);
}

void NetInterface::sendDisconnectPacket(NetConnection* conn, const char* reason)
{
    NetConnection::Handshake& hs = conn->mHandshake;
    PacketStream s;
    s.setMaxSizes(MaxPacketDataSize, MaxPacketDataSize - SymmetricCipher::TagSize);
    s.write(U8(Disconnect));
    hs.nonce.write(&s);
    hs.serverNonce.write(&s);
    alignWrite(s);
    U32 bodyStart = s.getBytePosition();
    s.writeString(reason ? reason : "");
    // Sealed with the session cipher in our own direction. A link without one sends the text in
    // clear, identified by the nonces.
    if (conn->mSessionCipher && !sealTail(*conn->mSessionCipher, SealDisconnect, conn->mDirection, s, bodyStart))
        return;
    sendDatagram(conn->mAddress, s.getBuffer(), s.getBytePosition());
}

void NetInterface::handleDisconnect(const Address& address, BitStream* stream)
{
    Nonce nonce, serverNonce;
    nonce.read(stream);
    serverNonce.read(stream);
    if (!stream->isValid())
        return;
    NetConnection* found = findConnection(address);
    if (!found || found->mHandshake.nonce != nonce || found->mHandshake.serverNonce != serverNonce)
        return;
    RefPtr<NetConnection> conn = found;
    U32 bodyStart = alignRead(*stream);
    // The packet was sealed in the far end's direction: an initiator (0) opens with 1, the
    // accepting side (1) with 0.
    if (conn->mSessionCipher && !openTail(*conn->mSessionCipher, SealDisconnect, 1 - conn->mDirection, *stream, bodyStart))
        return;
    char reason[256];
    stream->readString(reason);
    if (!stream->isValid() || conn->mConnectionState != NetConnection::Connected)
        return;
    // The far end is already gone, so no Disconnect is sent in return. The text is in a local
    // buffer, which terminate copies if it has to wait.
    terminate(conn, NetConnection::ReasonRemoteDisconnectPacket, reason, false);
}

// --- arranged handshake ----------------------------------------------------------------------

void NetInterface::startArrangedConnection(NetConnection* conn)
{
    mCurrentTime = Platform::getRealMilliseconds();
    // In this state findPendingConnection skips the connection, as it has several possible
    // addresses and none chosen. Older connections to the same host are dealt with once an address
    // is known.
    conn->mConnectionState = NetConnection::SendingPunchPackets;
    conn->mHandshake.sendCount = 0;
    conn->mHandshake.startTime = mCurrentTime;
    addPendingConnection(conn);
    sendPunchPackets(conn);
}

void NetInterface::sendPunchPackets(NetConnection* conn)
{
    NetConnection::Handshake& hs = conn->mHandshake;
    PacketStream s;
    s.write(U8(Punch));
    // The clear nonce is the sender's own; the sealed one proves it knows the other.
    if (conn->mIsInitiator)
        hs.nonce.write(&s);
    else
        hs.serverNonce.write(&s);
    alignWrite(s);
    U32 bodyStart = s.getBytePosition();
    if (conn->mIsInitiator)
        hs.serverNonce.write(&s);
    else
        hs.nonce.write(&s);
    SymmetricCipher& cipher = *hs.arrangedCipher;
    // Both ends seal under the same arranged secret, so each has its own purpose and direction.
    if (!sealTail(cipher, conn->mIsInitiator ? SealPunchFromInitiator : SealPunchToInitiator,
                  conn->mIsInitiator ? DirFromInitiator : DirToInitiator, s, bodyStart))
        return;
    // The same sealed packet goes to every listed address, and the whole round counts as one send
    // for the retry schedule.
    for (const Address& a : hs.possibleAddresses)
        sendDatagram(a, s.getBuffer(), s.getBytePosition());
    noteHandshakeSend(conn, PunchRetryTime);
}

void NetInterface::handlePunch(const Address& address, BitStream* stream)
{
    Nonce clearNonce;
    clearNonce.read(stream);
    if (!stream->isValid())
        return;
    U32 bodyStart = alignRead(*stream);
    U32 size = stream->getMaxReadBitPosition() >> 3;
    // A copy of the list, because ending an old connection below runs callbacks that may change
    // it.
    Vector<RefPtr<NetConnection>> pending = mPendingConnections;
    for (RefPtr<NetConnection>& conn : pending) {
        NetConnection::Handshake& hs = conn->mHandshake;
        if (!hs.isArranged || conn->mConnectionState != NetConnection::SendingPunchPackets || !isPending(conn))
            continue;
        // The mirror image of sendPunchPackets: an initiator expects the far end's nonce in clear
        // and its own sealed, the other side the reverse.
        const Nonce& expectedClear = conn->mIsInitiator ? hs.serverNonce : hs.nonce;
        const Nonce& expectedInner = conn->mIsInitiator ? hs.nonce : hs.serverNonce;
        if (clearNonce != expectedClear || !listedIP(hs.possibleAddresses, address))
            continue;
        // Work on a copy: the packet may be meant for another pending connection.
        U8 copy[MaxPacketDataSize];
        std::memcpy(copy, stream->getBuffer(), size);
        BitStream s(copy, size);
        SymmetricCipher& cipher = *hs.arrangedCipher;
        if (!openTail(cipher, conn->mIsInitiator ? SealPunchToInitiator : SealPunchFromInitiator,
                      conn->mIsInitiator ? DirToInitiator : DirFromInitiator, s, bodyStart))
            continue;
        // Only a punch that opens and holds the expected nonce may add its address to the list or
        // move the connection on.
        Nonce inner;
        inner.read(&s);
        if (!s.isValid() || inner != expectedInner)
            continue;
        // The other side's translated port may differ from the listed one.
        if (!listedExactly(hs.possibleAddresses, address) && hs.possibleAddresses.size() < MaxArrangedAddresses)
            hs.possibleAddresses.push_back(address);
        // It also stays in SendingPunchPackets, which handleArrangedConnectRequest requires. Its
        // punches now go to the newly learned address as well.
        if (!conn->mIsInitiator)
            continue; // the non-initiator waits for the request
        // The first address that proves itself is the one used from here on. Later punches are
        // ignored because the state changes below.
        conn->mAddress = address;
        // Runs before the state changes. This connection is still only pending, so findConnection
        // cannot return it.
        if (NetConnection* old = findConnection(address))
            terminate(old, NetConnection::ReasonSelfDisconnect, "Reconnecting", true);
        conn->mConnectionState = NetConnection::AwaitingConnectResponse;
        hs.sendCount = 0;
        sendArrangedConnectRequest(conn);
        return;
    }
}

void NetInterface::sendArrangedConnectRequest(NetConnection* conn)
{
    NetConnection::Handshake& hs = conn->mHandshake;
    PacketStream s;
    s.setMaxSizes(MaxPacketDataSize, MaxPacketDataSize - SymmetricCipher::TagSize);
    s.write(U8(ArrangedConnectRequest));
    hs.nonce.write(&s);
    alignWrite(s);
    U32 bodyStart = s.getBytePosition();
    // Inside the sealed part this shows that the sender knows the far end's nonce. No class name
    // follows, because both ends already created their connection objects.
    hs.serverNonce.write(&s);
    s.writeFlag(false); // no debug object sizes
    s.write(conn->mInitialSendSequence);
    conn->writeConnectRequest(&s);
    SymmetricCipher& cipher = *hs.arrangedCipher;
    // Counted before sealing, so a request that does not fit still runs into its time-out.
    noteHandshakeSend(conn, ConnectRetryTime);
    if (!sealTail(cipher, SealArrangedRequest, DirFromInitiator, s, bodyStart)) {
        logprintf("arranged connect request does not fit in a packet");
        return;
    }
    sendDatagram(conn->mAddress, s.getBuffer(), s.getBytePosition());
}

void NetInterface::handleArrangedConnectRequest(const Address& address, BitStream* stream)
{
    Nonce initiatorNonce;
    initiatorNonce.read(stream);
    if (!stream->isValid())
        return;

    // A repeat of a request we already accepted: our accept was lost.
    if (NetConnection* existing = findConnection(address)) {
        // Matched by role and nonce, so only the end that accepted answers. A request with another
        // nonce goes on to the pending list.
        if (existing->mHandshake.isArranged && !existing->mIsInitiator && existing->mHandshake.nonce == initiatorNonce) {
            sendConnectAccept(existing);
            return;
        }
    }

    U32 bodyStart = alignRead(*stream);
    Vector<RefPtr<NetConnection>> pending = mPendingConnections;
    for (RefPtr<NetConnection>& found : pending) {
        NetConnection::Handshake& hs = found->mHandshake;
        if (!hs.isArranged || found->mIsInitiator || found->mConnectionState != NetConnection::SendingPunchPackets ||
            hs.nonce != initiatorNonce || !listedIP(hs.possibleAddresses, address))
            continue;
        RefPtr<NetConnection> conn = found;
        SymmetricCipher& cipher = *hs.arrangedCipher;
        // Opened in place in the received stream, where handlePunch works on a copy. The search
        // therefore ends with this candidate, whether it opens or not.
        if (!openTail(cipher, SealArrangedRequest, DirFromInitiator, *stream, bodyStart))
            return;
        Nonce inner;
        inner.read(stream);
        bool debugSizes = stream->readFlag();
        U32 remoteSequence = 0;
        stream->read(&remoteSequence);
        if (!stream->isValid() || inner != hs.serverNonce || debugSizes)
            return;
        // Set before readConnectRequest so that an override can ask for the address the request
        // came from.
        conn->mAddress = address;
        const char* error = nullptr;
        if (!conn->readConnectRequest(stream, &error)) {
            // The rejection goes out first: the initiator waits in AwaitingConnectResponse,
            // matches both nonces and ends its side with the same text.
            sendConnectReject(hs.nonce, hs.serverNonce, address, error ? error : "");
            pendingFailed(conn, NetConnection::ConnectRejected, NetConnection::ReasonFailedConnectHandshake,
                          error ? error : "");
            return;
        }
        // Comes after the request was accepted, so a refused one leaves an established connection
        // alone.
        if (NetConnection* old = findConnection(address))
            terminate(old, NetConnection::ReasonSelfDisconnect, "NewConnection", true);
        ByteBufferPtr k = deriveKey(hs.arrangedSecret->getBuffer(), 32, hs.nonce, hs.serverNonce, 'S');
        // Seals the data that follows. The accept itself is sealed with the handshake's
        // sharedSecret, which the initiator can open before it has derived this key.
        conn->mSessionCipher = new SymmetricCipher(k.getPointer());
        k->clear();
        removePendingConnection(conn);
        conn->setIsConnectionToClient();
        conn->mInterface = this;
        addConnection(conn);
        conn->setEstablished(remoteSequence);
        notifyEstablished(conn);
        // As in the direct handshake, a connection that its own callback ended gets no accept.
        if (isEstablished(conn) && conn->mConnectionState == NetConnection::Connected)
            sendConnectAccept(conn);
        return;
    }
}

} // namespace TNL
