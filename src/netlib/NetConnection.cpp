// Connection packets, as this library writes them:
//   byte 0      bits 0-1 packet type (0 data, 1 ping, 2 ack), bits 2-6 zero, bit 7 set
//   bytes 1-4   packet number, one more for every packet sent, of any type
//   then, sealed with AES-GCM when keys were exchanged (bytes 0-4 authenticated in clear):
//     U32 data sequence (data packets only)
//     U32 highest data sequence received, U32 mask of the 32 below it (bit 0 = itself),
//     U32 last packet number received, U16 ms held since that data packet arrived
//     flag: our receive rate follows (11-bit minimum period, 16-bit bandwidth)
//     the event payload (data packets only)
//   16-byte tag when sealed.
// The receiver takes packets in packet-number order only; anything older is dropped, so a
// packet the remote does not report, sent before one it has seen, is lost for certain.
#include "netlib/NetConnection.h"

#include "netlib/Log.h"
#include "netlib/NetInterface.h"
#include "netlib/Platform.h"
#include "netlib/Random.h"

#include <cstring>

namespace TNL {

namespace {
inline bool seqNewer(U32 a, U32 b)
{
    return S32(a - b) > 0;
}
inline U32 readLE32(const U8* p)
{
    return U32(p[0]) | (U32(p[1]) << 8) | (U32(p[2]) << 16) | (U32(p[3]) << 24);
}
} // namespace

NetConnection::NetConnection()
{
    mInitialSendSequence = Random::readI();
    mLastSendPacketNumber = mInitialSendSequence;
    mLastSendDataSequence = mInitialSendSequence;
    mHighestAckedByRemote = mInitialSendSequence;
    mHighestPacketSeenByRemote = mInitialSendSequence;
    mHandshake.nonce.getRandom();
}

NetConnection::~NetConnection() = default;

void NetConnection::connect(NetInterface* connectionInterface, const Address& address, bool requestKeyExchange,
                            bool requestCertificate)
{
    if (!connectionInterface || mConnectionState != NotConnected)
        return;
    mInterface = connectionInterface;
    mAddress = address;
    mIsInitiator = true;
    mDirection = 0;
    mHandshake.requestKeyExchange = requestKeyExchange;
    mHandshake.requestCertificate = requestCertificate;
    if (requestCertificate) {
        // Certificates are not supported; failing is better than connecting unauthenticated.
        mConnectionState = ConnectRejected;
        onConnectTerminated(ReasonFailedConnectHandshake, "Certificates are not supported");
        return;
    }
    connectionInterface->startConnection(this);
}

void NetConnection::connectArranged(NetInterface* connectionInterface, const Vector<Address>& possibleAddresses,
                                    Nonce& nonce, Nonce& remoteNonce, ByteBufferPtr sharedSecret, bool isInitiator,
                                    bool requestsKeyExchange, bool requestsCertificate)
{
    if (!connectionInterface || mConnectionState != NotConnected)
        return;
    mInterface = connectionInterface;
    mIsInitiator = isInitiator;
    mDirection = isInitiator ? 0 : 1;
    mHandshake.isArranged = true;
    mHandshake.nonce = nonce;
    mHandshake.serverNonce = remoteNonce;
    mHandshake.requestKeyExchange = requestsKeyExchange;
    mHandshake.requestCertificate = requestsCertificate;
    mHandshake.usingCrypto = true;
    mHandshake.possibleAddresses = possibleAddresses;
    if (!sharedSecret || sharedSecret->getBufferSize() != 32 || requestsCertificate) {
        // Without the full secret there is no key to seal with; never fall back to a fixed one.
        mConnectionState = ConnectRejected;
        onConnectTerminated(ReasonFailedConnectHandshake, "Invalid arrangement");
        return;
    }
    mHandshake.arrangedSecret = new ByteBuffer(sharedSecret->getBuffer(), 32);
    mHandshake.sharedSecret = mHandshake.arrangedSecret;
    mHandshake.arrangedCipher = new SymmetricCipher(mHandshake.arrangedSecret.getPointer());
    connectionInterface->startArrangedConnection(this);
}

void NetConnection::disconnect(const char* reason)
{
    if (mInterface)
        mInterface->terminate(this, ReasonSelfDisconnect, reason ? reason : "", true);
}

void NetConnection::writeConnectRequest(BitStream* stream)
{
    U32 group = U32(getNetClassGroup());
    stream->write(group);
    stream->write(NetClassRep::getClassGroupCRC(group));
}

bool NetConnection::readConnectRequest(BitStream* stream, const char** errorString)
{
    U32 group = 0, crc = 0;
    stream->read(&group);
    stream->read(&crc);
    U32 ownGroup = U32(getNetClassGroup());
    if (!stream->isValid() || group != ownGroup || crc != NetClassRep::getClassGroupCRC(ownGroup)) {
        *errorString = "CHR_INVALID";
        return false;
    }
    return true;
}

void NetConnection::writeConnectAccept(BitStream*)
{
}

bool NetConnection::readConnectAccept(BitStream*, const char**)
{
    return true;
}

void NetConnection::setPingTimeouts(U32 msPerPing, U32 pingRetryCount)
{
    mPingTimeout = msPerPing;
    mPingRetryCount = pingRetryCount;
}

void NetConnection::setFixedRateParameters(U32 minPacketSendPeriod, U32 minPacketRecvPeriod, U32 maxSendBandwidth,
                                           U32 maxRecvBandwidth)
{
    auto clampPeriod = [](U32 v) { return v < 1 ? 1u : (v > MaxFixedSendPeriod ? U32(MaxFixedSendPeriod) : v); };
    auto clampBandwidth = [](U32 v) { return v < 1 ? 1u : (v > MaxFixedBandwidth ? U32(MaxFixedBandwidth) : v); };
    mLocalMinSendPeriod = clampPeriod(minPacketSendPeriod);
    mLocalMinRecvPeriod = clampPeriod(minPacketRecvPeriod);
    mLocalMaxSendBandwidth = clampBandwidth(maxSendBandwidth);
    mLocalMaxRecvBandwidth = clampBandwidth(maxRecvBandwidth);
    mLocalRateChanged = true;
    ++mRateGeneration;
}

void NetConnection::setSimulatedNetParams(F32 packetLoss, U32 latency)
{
    mSimulatedPacketLoss = packetLoss;
    mSimulatedLatency = latency;
}

U32 NetConnection::getSendPeriod() const
{
    return getMax(mLocalMinSendPeriod, mRemoteMinRecvPeriod);
}

U32 NetConnection::getPacketBudget() const
{
    U32 bandwidth = getMin(mLocalMaxSendBandwidth, mRemoteMaxRecvBandwidth);
    U32 budget = bandwidth * getSendPeriod() / 1000;
    return getMin(budget, U32(MaxPacketDataSize));
}

U32 NetConnection::getMaxPayloadBits() const
{
    return (MaxPacketDataSize - PacketHeaderBytes - SymmetricCipher::TagSize) * 8 - 32 - PacketAckBits - PacketRateBits;
}

void NetConnection::setLastError(const char* text)
{
    if (!mLastError)
        mLastError = text;
}

void NetConnection::setEstablished(U32 remoteInitialSequence)
{
    U32 now = mInterface ? mInterface->getCurrentTime() : Platform::getRealMilliseconds();
    mRemoteInitialSequence = remoteInitialSequence;
    mLastRecvPacketNumber = remoteInitialSequence;
    mLastRecvDataSequence = remoteInitialSequence;
    mRecvDataMask = 0;
    mLastRecvDataTime = now;
    mLastPingSendTime = now;
    mPingSendCount = 0;
    mLastPacketSendTime = now - getSendPeriod();
    mLastAckProgressTime = now;
    mLastStallPingTime = now;
    mConnectionState = Connected;
    onEstablishedInternal();
}

void NetConnection::sendRawPacket(const U8* data, U32 size)
{
    if (!mInterface)
        return;
    if (mSimulatedPacketLoss > 0 && Random::readF() < mSimulatedPacketLoss)
        return;
    if (mSimulatedLatency)
        mInterface->sendDelayed(mAddress, data, size, mSimulatedLatency);
    else
        mInterface->sendCounted(mAddress, data, size);
}

void NetConnection::sendPingPacket()
{
    sendPacket(PingPacket);
}

void NetConnection::sendPacket(U32 packetType)
{
    if (!mInterface)
        return;
    U32 now = mInterface->getCurrentTime();
    PacketStream s;
    // Leave room for the tag so a sealed packet still fits in one datagram.
    s.setMaxSizes(MaxPacketDataSize, MaxPacketDataSize - SymmetricCipher::TagSize);
    s.writeInt(packetType, 2);
    s.writeInt(0, 5);
    s.writeFlag(true); // top bit of the first byte: a connection packet
    U32 packetNumber = ++mLastSendPacketNumber;
    s.write(packetNumber);

    std::unique_ptr<PacketNotify> notify;
    if (packetType == DataPacket) {
        notify.reset(allocNotify());
        notify->dataSequence = ++mLastSendDataSequence;
        notify->packetNumber = packetNumber;
        notify->sendTime = now;
        s.write(notify->dataSequence);
    }
    U32 hold = now - mLastRecvDataTime;
    s.write(mLastRecvDataSequence);
    s.write(mRecvDataMask);
    s.write(mLastRecvPacketNumber);
    s.write(U16(hold > 0xFFFF ? 0xFFFF : hold));
    if (s.writeFlag(mLocalRateChanged)) {
        s.writeInt(mLocalMinRecvPeriod, 11);
        s.writeInt(mLocalMaxRecvBandwidth, 16);
        if (notify)
            notify->rateGeneration = mRateGeneration;
    }
    if (notify) {
        writePacket(&s, notify.get());
        mNotifyQueue.push_back(std::move(notify));
    }
    mAckPending = false;
    mLastPacketSendTime = now;

    U32 size = s.getBytePosition();
    U8* buf = s.getBuffer();
    if (mSessionCipher) {
        mSessionCipher->setupCounter(PurposeData, mDirection, packetNumber);
        mSessionCipher->encrypt(buf, PacketHeaderBytes, buf + PacketHeaderBytes, size - PacketHeaderBytes, buf + size);
        size += SymmetricCipher::TagSize;
    }
    sendRawPacket(buf, size);
}

void NetConnection::processRawPacket(BitStream& stream)
{
    if (!mInterface || mConnectionState != Connected)
        return;
    U8* buf = stream.getBuffer();
    U32 size = stream.getMaxReadBitPosition() >> 3;
    if (size < PacketHeaderBytes)
        return;
    U32 packetType = buf[0] & 3;
    if ((buf[0] & 0x7C) || packetType > AckPacket)
        return;
    U32 packetNumber = readLE32(buf + 1);
    // Anything not newer than the last accepted packet is a replay, a duplicate or too late.
    if (!seqNewer(packetNumber, mLastRecvPacketNumber))
        return;
    if (mSessionCipher) {
        if (size < PacketHeaderBytes + SymmetricCipher::TagSize)
            return;
        U32 bodySize = size - PacketHeaderBytes - SymmetricCipher::TagSize;
        mSessionCipher->setupCounter(PurposeData, 1 - mDirection, packetNumber);
        if (!mSessionCipher->decrypt(buf, PacketHeaderBytes, buf + PacketHeaderBytes, bodySize, buf + PacketHeaderBytes + bodySize))
            return;
        size = PacketHeaderBytes + bodySize;
    }
    stream.setMaxBitSizes(size << 3, size << 3);
    stream.setBitPosition(PacketHeaderBytes << 3);
    stream.clearError();

    U32 dataSequence = 0;
    if (packetType == DataPacket) {
        stream.read(&dataSequence);
        U32 ahead = dataSequence - mLastRecvDataSequence;
        if (ahead == 0 || ahead >= PacketWindowSize)
            return;
    }
    U32 ackSequence = 0, ackMask = 0, ackPacketNumber = 0;
    U16 hold = 0;
    stream.read(&ackSequence);
    stream.read(&ackMask);
    stream.read(&ackPacketNumber);
    stream.read(&hold);
    bool rateInfo = stream.readFlag();
    U32 remotePeriod = 0, remoteBandwidth = 0;
    if (rateInfo) {
        remotePeriod = stream.readInt(11);
        remoteBandwidth = stream.readInt(16);
    }
    if (!stream.isValid())
        return;
    // The remote can only acknowledge what we sent, and never less than it did before.
    if (seqNewer(mHighestAckedByRemote, ackSequence) || seqNewer(ackSequence, mLastSendDataSequence) ||
        seqNewer(mHighestPacketSeenByRemote, ackPacketNumber) || seqNewer(ackPacketNumber, mLastSendPacketNumber))
        return;

    U32 now = mInterface->getCurrentTime();
    mLastRecvPacketNumber = packetNumber;
    mPingSendCount = 0;
    mLastPingSendTime = now;
    if (rateInfo) {
        mRemoteMinRecvPeriod = remotePeriod ? remotePeriod : 1;
        mRemoteMaxRecvBandwidth = remoteBandwidth ? remoteBandwidth : 1;
    }

    RefPtr<NetConnection> self = this;
    handleAck(ackSequence, ackMask, ackPacketNumber, hold);
    if (mConnectionState != Connected)
        return;

    if (packetType == DataPacket) {
        U32 ahead = dataSequence - mLastRecvDataSequence;
        mRecvDataMask = (ahead >= 32 ? 0 : (mRecvDataMask << ahead)) | 1;
        mLastRecvDataSequence = dataSequence;
        mLastRecvDataTime = now;
        mAckPending = true;
        mLastError = nullptr;
        readPacket(&stream);
        if (mLastError && mInterface) {
            const char* error = mLastError;
            mLastError = nullptr;
            mInterface->terminate(this, ReasonError, error, true);
        }
    } else if (packetType == PingPacket) {
        // A ping asks for an acknowledgement at once.
        sendPacket(AckPacket);
    }
}

void NetConnection::handleAck(U32 ackSequence, U32 ackMask, U32 ackPacketNumber, U32 holdTime)
{
    U32 now = mInterface ? mInterface->getCurrentTime() : 0;
    mHighestPacketSeenByRemote = ackPacketNumber;
    while (!mNotifyQueue.empty()) {
        PacketNotify* n = mNotifyQueue.front().get();
        // The remote takes packets in order only: once it has seen a later packet, an
        // earlier one it does not report will never arrive.
        bool reported = !seqNewer(n->dataSequence, ackSequence);
        if (!reported && seqNewer(n->packetNumber, ackPacketNumber))
            break;
        U32 back = ackSequence - n->dataSequence;
        bool delivered = reported && back < 32 && ((ackMask >> back) & 1);
        std::unique_ptr<PacketNotify> owned = std::move(mNotifyQueue.front());
        mNotifyQueue.pop_front();
        mLastAckProgressTime = now;
        if (delivered) {
            if (owned->rateGeneration == mRateGeneration)
                mLocalRateChanged = false;
            if (back == 0) {
                F32 sample = F32(S32(now - owned->sendTime) - S32(holdTime));
                mRoundTripTime = 0.9f * mRoundTripTime + 0.1f * sample;
                if (mRoundTripTime < 0)
                    mRoundTripTime = 0;
            }
            packetReceived(owned.get());
        } else {
            packetDropped(owned.get());
        }
        if (mConnectionState != Connected)
            return;
    }
    mHighestAckedByRemote = ackSequence;
}

void NetConnection::checkPacketSend(U32 currentTime)
{
    if (mConnectionState != Connected)
        return;
    U32 period = getSendPeriod();
    if (currentTime - mLastPacketSendTime < period)
        return;
    if (hasDataToSend() && mNotifyQueue.size() < MaxDataPacketsInFlight) {
        sendPacket(DataPacket);
        return;
    }
    if (mAckPending) {
        sendPacket(AckPacket);
        return;
    }
    // Data is outstanding and no acknowledgement came: ask for one rather than wait.
    if (!mNotifyQueue.empty()) {
        U32 stall = getMax(U32(200), U32(2 * mRoundTripTime) + 2 * period);
        if (currentTime - mLastAckProgressTime > stall && currentTime - mLastStallPingTime > stall) {
            mLastStallPingTime = currentTime;
            sendPacket(PingPacket);
        }
    }
}

bool NetConnection::checkTimeout(U32 currentTime)
{
    if (mConnectionState != Connected)
        return false;
    if (currentTime - mLastPingSendTime > mPingTimeout) {
        if (mPingSendCount >= mPingRetryCount)
            return true;
        mLastPingSendTime = currentTime;
        ++mPingSendCount;
        sendPingPacket();
    }
    return false;
}

} // namespace TNL

namespace TNL {

NetConnection* NetConnectionRep::create(const char* name)
{
    if (!name)
        return nullptr;
    for (NetConnectionRep* r = firstRep(); r; r = r->mNext) {
        if (r->mCanRemoteCreate && std::strcmp(r->mClassRep->getClassName(), name) == 0) {
            Object* o = r->mClassRep->create();
            NetConnection* c = dynamic_cast<NetConnection*>(o);
            if (!c)
                delete o;
            return c;
        }
    }
    return nullptr;
}

} // namespace TNL
