// Connection packets, as this library writes them:
//   byte 0      bits 0-1 packet type (0 data, 1 ping, 2 ack), bit 2 acknowledgement block
//               follows, bit 3 rate block follows, bit 4 acknowledge this data packet at
//               once, bits 5-6 with an acknowledgement block: the remote's rate block seen,
//               and the parity it carried (zero without one), bit 7 set
//   bytes 1-2   low 16 bits of the packet number (one more for every packet sent, of any
//               type); the receiver takes the full number nearest its last one
//   then, sealed with AES-GCM when keys were exchanged (bytes 0-2 authenticated in clear,
//   the full packet number in the nonce):
//     U16 low bits of the data sequence (data packets only)
//     acknowledgement block: U16 low bits of the highest data sequence received, U32 mask of
//       the 32 below it (bit 0 = itself), U16 low bits of the last packet number received,
//       U8 ms held since that data packet arrived
//     rate block: our receive rate (11-bit minimum period, 16-bit bandwidth), parity bit
//     the event payload (data packets only)
//   16-byte tag when sealed; without a key exchange, an 8-byte check instead (a hash keyed
//   by what the handshake agreed), so that only the two ends can make a packet the other
//   takes: a datagram sent in the peer's name by anyone who did not watch the handshake is
//   dropped like a packet failing its tag, and can neither deliver events nor end the link.
// Only packets that acknowledge something carry the acknowledgement block, and the rate
// block goes out until the remote echoes it. A packet goes when the send allowance holds a
// period (one packet per period on average, two at most in a row); data waits for its slot
// only while it is younger than three quarters of a period, so that data posted meanwhile
// shares the packet; a resend may borrow one period. Acknowledgements go for every third
// data packet, after three periods at most, at once when the data packet asks (a lone
// packet, a tail probe), and at once in two copies when a gap shows a loss. Guaranteed data
// unacknowledged for a round trip and a margin with nothing sent since is probed for: the
// ordered events still out go again.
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
// The full 32-bit number whose low 16 bits are low, nearest to reference.
inline U32 widen16(U32 reference, U32 low)
{
    return reference + U32(S32(S16(U16(low - reference))));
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
    return (MaxPacketDataSize - PacketHeaderBytes - SymmetricCipher::TagSize) * 8 - 16 - PacketAckBits - PacketRateBits;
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
    // The initiator's last handshake packet was answered by this: about a round trip.
    if (mIsInitiator && mHandshake.sendCount > 0)
        mHandshakeRoundTrip = getMax(now - mHandshake.lastSendTime, 1u);
    mLastRecvPacketNumber = remoteInitialSequence;
    mLastRecvDataSequence = remoteInitialSequence;
    mRecvDataMask = 0;
    mLastRecvDataTime = now;
    mLastPingSendTime = now;
    mPingSendCount = 0;
    mLastPacketSendTime = now - getSendPeriod();
    mSendAllowance = S32(2 * getSendPeriod());
    mAllowanceTime = now;
    if (mDataWaiting)
        mDataUrgent = true;
    mLastAckProgressTime = now;
    mLastStallPingTime = now;
    if (!mSessionCipher) {
        // The server nonce is the puzzle's, the same for every client for a while; the client
        // nonce and both initial sequences are drawn for this connection alone.
        U32 initiatorSequence = mDirection == 0 ? mInitialSendSequence : remoteInitialSequence;
        U32 acceptorSequence = mDirection == 0 ? remoteInitialSequence : mInitialSendSequence;
        U8 material[8 + 8 + 4 + 4 + 1];
        std::memcpy(material, mHandshake.nonce.data, 8);
        std::memcpy(material + 8, mHandshake.serverNonce.data, 8);
        for (U32 i = 0; i < 4; ++i) {
            material[16 + i] = U8(initiatorSequence >> (8 * i));
            material[20 + i] = U8(acceptorSequence >> (8 * i));
        }
        material[24] = 'C';
        sha256(material, sizeof material, mCheckKey);
    }
    mConnectionState = Connected;
    if (mInterface)
        mInterface->noteBusy(this);
    onEstablishedInternal();
}

void NetConnection::packetCheck(U32 direction, U32 packetNumber, const U8* data, U32 size,
                                U8 out[PacketCheckBytes]) const
{
    U8 message[5 + MaxPacketDataSize];
    message[0] = U8(direction);
    for (U32 i = 0; i < 4; ++i)
        message[1 + i] = U8(packetNumber >> (8 * i));
    size = getMin(size, MaxPacketDataSize);
    std::memcpy(message + 5, data, size);
    U8 hash[32];
    hmacSha256(mCheckKey, sizeof mCheckKey, message, 5 + size, hash);
    std::memcpy(out, hash, PacketCheckBytes);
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

void NetConnection::noteDataQueued(bool resend)
{
    U32 now = mInterface ? mInterface->getCurrentTime() : Platform::getRealMilliseconds();
    if (!mDataWaiting) {
        mDataWaiting = true;
        mDataQueuedAt = now;
    }
    mDataUrgent = true;
    if (resend)
        mResendWaiting = true;
    if (mInterface)
        mInterface->noteBusy(this);
}

void NetConnection::sendPacket(U32 packetType, bool probe)
{
    if (!mInterface)
        return;
    U32 now = mInterface->getCurrentTime();
    PacketStream s;
    // Leave room for the tag so a sealed packet still fits in one datagram.
    s.setMaxSizes(MaxPacketDataSize, MaxPacketDataSize - SymmetricCipher::TagSize);
    bool ackBlock = packetType != DataPacket || mAckPending || mRateEchoPending;
    bool rateBlock = mLocalRateChanged;
    s.writeInt(packetType, 2);
    s.writeFlag(ackBlock);
    s.writeFlag(rateBlock);
    s.writeInt(0, 3);
    s.writeFlag(true); // top bit of the first byte: a connection packet
    U32 packetNumber = ++mLastSendPacketNumber;
    s.write(U16(packetNumber));

    std::unique_ptr<PacketNotify> notify;
    if (packetType == DataPacket) {
        notify.reset(allocNotify());
        notify->dataSequence = ++mLastSendDataSequence;
        notify->packetNumber = packetNumber;
        notify->sendTime = now;
        s.write(U16(notify->dataSequence));
    }
    if (ackBlock) {
        U32 hold = now - mLastRecvDataTime;
        s.write(U16(mLastRecvDataSequence));
        s.write(mRecvDataMask);
        s.write(U16(mLastRecvPacketNumber));
        s.write(U8(hold > 0xFF ? 0xFF : hold));
        if (mRemoteRateSeen)
            s.getBuffer()[0] |= FlagRateSeen;
        if (mRemoteRateParity)
            s.getBuffer()[0] |= FlagRateParity;
        mAckPending = false;
        mAckNow = false;
        mAckAsked = false;
        mRateEchoPending = false;
        mUnackedDataCount = 0;
    }
    if (rateBlock) {
        s.writeInt(mLocalMinRecvPeriod, 11);
        s.writeInt(mLocalMaxRecvBandwidth, 16);
        s.writeFlag(mRateGeneration & 1);
    }
    U8* buf = s.getBuffer();
    if (notify) {
        writePacket(&s, notify.get());
        mResendWaiting = false;
        mDataWaiting = hasDataToSend();
        mDataQueuedAt = now;
        if (notify->guaranteed || probe) {
            // A lone packet of sparse traffic asks for its acknowledgement at once, so a loss
            // shows one round trip later rather than after the remote's acknowledgement delay.
            bool isolated = now - mLastGuaranteedSendTime >= 2 * getSendPeriod() && !mDataWaiting;
            notify->guaranteed = true;
            notify->ackAtOnce = probe || isolated;
            mLastGuaranteedSendTime = now;
            if (notify->ackAtOnce)
                buf[0] |= FlagAckAtOnce;
        }
        mNotifyQueue.push_back(std::move(notify));
    }
    mLastPacketSendTime = now;

    U32 size = s.getBytePosition();
    if (mSessionCipher) {
        mSessionCipher->setupCounter(PurposeData, mDirection, packetNumber);
        mSessionCipher->encrypt(buf, PacketHeaderBytes, buf + PacketHeaderBytes, size - PacketHeaderBytes, buf + size);
        size += SymmetricCipher::TagSize;
    } else {
        packetCheck(mDirection, packetNumber, buf, size, buf + size);
        size += PacketCheckBytes;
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
    bool ackBlock = (buf[0] & FlagAckBlock) != 0;
    if ((!ackBlock && (buf[0] & (FlagRateSeen | FlagRateParity))) || packetType > AckPacket)
        return;
    bool ackAsked = packetType == DataPacket && (buf[0] & FlagAckAtOnce);
    bool rateInfo = (buf[0] & FlagRateBlock) != 0;
    U32 packetNumber = widen16(mLastRecvPacketNumber, U32(buf[1]) | (U32(buf[2]) << 8));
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
    } else {
        if (size < PacketHeaderBytes + PacketCheckBytes)
            return;
        size -= PacketCheckBytes;
        U8 expected[PacketCheckBytes];
        packetCheck(1 - mDirection, packetNumber, buf, size, expected);
        U8 differ = 0;
        for (U32 i = 0; i < PacketCheckBytes; ++i)
            differ |= U8(expected[i] ^ buf[size + i]);
        if (differ)
            return;
    }
    stream.setMaxBitSizes(size << 3, size << 3);
    stream.setBitPosition(PacketHeaderBytes << 3);
    stream.clearError();

    U32 dataSequence = 0;
    if (packetType == DataPacket) {
        U16 low = 0;
        stream.read(&low);
        dataSequence = widen16(mLastRecvDataSequence, low);
        U32 ahead = dataSequence - mLastRecvDataSequence;
        if (ahead == 0 || ahead >= PacketWindowSize)
            return;
    }
    U32 ackSequence = 0, ackMask = 0, ackPacketNumber = 0, hold = 0;
    bool echoSeen = false, echoParity = false;
    if (ackBlock) {
        U16 lowSequence = 0, lowPacket = 0;
        U8 hold8 = 0;
        stream.read(&lowSequence);
        stream.read(&ackMask);
        stream.read(&lowPacket);
        stream.read(&hold8);
        echoSeen = (buf[0] & FlagRateSeen) != 0;
        echoParity = (buf[0] & FlagRateParity) != 0;
        // What the remote acknowledges lies at or before what we sent last.
        ackSequence = mLastSendDataSequence - U16(U16(mLastSendDataSequence) - lowSequence);
        ackPacketNumber = mLastSendPacketNumber - U16(U16(mLastSendPacketNumber) - lowPacket);
        hold = hold8;
    }
    U32 remotePeriod = 0, remoteBandwidth = 0, remoteParity = 0;
    if (rateInfo) {
        remotePeriod = stream.readInt(11);
        remoteBandwidth = stream.readInt(16);
        remoteParity = stream.readFlag() ? 1 : 0;
    }
    if (!stream.isValid())
        return;
    // The remote can only acknowledge what we sent, and never less than it did before.
    if (ackBlock && (seqNewer(mHighestAckedByRemote, ackSequence) || seqNewer(mHighestPacketSeenByRemote, ackPacketNumber)))
        return;

    U32 now = mInterface->getCurrentTime();
    mLastRecvPacketNumber = packetNumber;
    mPingSendCount = 0;
    mLastPingSendTime = now;
    if (rateInfo) {
        mRemoteMinRecvPeriod = remotePeriod ? remotePeriod : 1;
        mRemoteMaxRecvBandwidth = remoteBandwidth ? remoteBandwidth : 1;
        if (!mRemoteRateSeen || mRemoteRateParity != remoteParity)
            mRateEchoPending = true;
        mRemoteRateSeen = true;
        mRemoteRateParity = remoteParity;
    }
    if (ackBlock && echoSeen && U32(echoParity) == (mRateGeneration & 1))
        mLocalRateChanged = false;

    RefPtr<NetConnection> self = this;
    if (ackBlock)
        handleAck(ackSequence, ackMask, ackPacketNumber, hold);
    if (mConnectionState != Connected)
        return;

    if (packetType == DataPacket) {
        U32 ahead = dataSequence - mLastRecvDataSequence;
        mRecvDataMask = (ahead >= 32 ? 0 : (mRecvDataMask << ahead)) | 1;
        mLastRecvDataSequence = dataSequence;
        mLastRecvDataTime = now;
        if (!mAckPending)
            mFirstUnackedTime = now;
        mAckPending = true;
        ++mUnackedDataCount;
        if (ahead > 1)
            mAckNow = true; // a gap: tell the sender of its loss at once
        if (ackAsked)
            mAckAsked = true;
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
        mProbeCount = 0;
        if (delivered) {
            if (back == 0) {
                F32 sample = F32(S32(now - owned->sendTime) - S32(holdTime));
                if (sample < 0)
                    sample = 0;
                if (!mRoundTripSampled) {
                    // The first sample stands alone rather than being averaged with nothing.
                    mRoundTripSampled = true;
                    mRoundTripTime = sample;
                    mRoundTripVariance = sample / 2;
                } else {
                    F32 deviation = sample > mRoundTripTime ? sample - mRoundTripTime : mRoundTripTime - sample;
                    mRoundTripVariance = 0.75f * mRoundTripVariance + 0.25f * deviation;
                    mRoundTripTime = 0.9f * mRoundTripTime + 0.1f * sample;
                }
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

bool NetConnection::canSendNow(U32 currentTime)
{
    S32 period = S32(getSendPeriod());
    U32 elapsed = getMin(currentTime - mAllowanceTime, U32(4 * period));
    mAllowanceTime = currentTime;
    mSendAllowance = getMin(mSendAllowance + S32(elapsed), 2 * period);
    return mSendAllowance >= period;
}

bool NetConnection::hasPendingWork()
{
    // A changed rate rides on packets sent for these reasons; it makes none by itself.
    return mConnectionState == Connected && (mAckPending || mRateEchoPending || mDataUrgent || mResendWaiting ||
                                             !mNotifyQueue.empty() || hasDataToSend());
}

void NetConnection::checkPacketSend(U32 currentTime)
{
    if (mConnectionState != Connected)
        return;
    U32 period = getSendPeriod();
    bool urgent = mDataUrgent;
    mDataUrgent = false;
    // A resend may borrow one period from the allowance: later packets repay it, so the
    // rate holds on average while a loss costs no extra wait for a slot.
    bool allowed = canSendNow(currentTime);
    if (!allowed && !(mResendWaiting && hasDataToSend() && mSendAllowance >= 0 &&
                      mNotifyQueue.size() < MaxDataPacketsInFlight))
        return;
    // The hold time travels in 8 bits of ms: never hold an acknowledgement longer.
    const U32 maxAckDelay = getMin(AckDelayPeriods * period, U32(MaxAckHoldMs));
    U32 packetType = 3;
    if (!allowed)
        packetType = DataPacket;
    else if (hasDataToSend() && mNotifyQueue.size() < MaxDataPacketsInFlight) {
        // Fresh data goes at once; data that missed its slot waits a little for company.
        if (urgent || mResendWaiting || currentTime - mDataQueuedAt >= period * 3 / 4)
            packetType = DataPacket;
    }
    if (packetType > AckPacket && mAckPending &&
        (mAckNow || mAckAsked || mUnackedDataCount >= AckEveryDataPackets || currentTime - mFirstUnackedTime >= maxAckDelay))
        packetType = AckPacket;
    if (packetType > AckPacket && mRateEchoPending)
        packetType = AckPacket;
    // Tail probe: guaranteed data went unacknowledged for a round trip and a little, and
    // nothing has gone since that would show a loss. The ordered events of the packets still
    // out go again, as far as one packet holds them (a ping when there is nothing to copy),
    // asking for an acknowledgement at once.
    bool probe = false;
    PacketNotify* newest = nullptr;
    for (auto it = mNotifyQueue.rbegin(); it != mNotifyQueue.rend() && !newest; ++it)
        if ((*it)->guaranteed)
            newest = it->get();
    const bool guaranteedOut = newest != nullptr;
    if (packetType > AckPacket) {
        if (newest && currentTime - mLastGuaranteedSendTime >= probeTimeout(newest->ackAtOnce)) {
            probe = true;
            ++mProbeCount;
            mLastStallPingTime = currentTime;
            mLastGuaranteedSendTime = currentTime;
            // Every packet still out offers its events, oldest first: at the end of a burst
            // the loss may be any of the last few, and the oldest holds the others up.
            bool copies = false;
            if (mNotifyQueue.size() < MaxDataPacketsInFlight)
                for (auto& n : mNotifyQueue)
                    copies = (n->guaranteed && queueProbeCopies(n.get())) || copies;
            packetType = copies ? DataPacket : PingPacket;
        }
    }
    // Data is outstanding and no acknowledgement came: ask for one rather than wait (the
    // probes do this while guaranteed data is out).
    if (packetType > AckPacket && !mNotifyQueue.empty() && !guaranteedOut) {
        U32 stall = U32(mRoundTripTime) + maxAckDelay + 20;
        U32 since = getMin(currentTime - mLastAckProgressTime, currentTime - mNotifyQueue.front()->sendTime);
        if (since > stall && currentTime - mLastStallPingTime > stall) {
            mLastStallPingTime = currentTime;
            packetType = PingPacket;
        }
    }
    if (packetType > AckPacket)
        return;
    bool gapAck = packetType == AckPacket && mAckNow;
    mSendAllowance -= S32(period);
    sendPacket(packetType, probe);
    // The news of a loss goes twice, back to back, so that losing one of them does not cost
    // the sender another packet interval.
    if (gapAck && mSendAllowance >= S32(period) && mConnectionState == Connected) {
        mSendAllowance -= S32(period);
        sendPacket(AckPacket);
    }
}

U32 NetConnection::probeTimeout(bool askedAtOnce) const
{
    // Until a round trip was measured, twice the handshake's last exchange, or a slow one
    // when there was none to time.
    U32 timeout;
    if (mRoundTripSampled)
        timeout = U32(mRoundTripTime) + getMax(U32(4 * mRoundTripVariance), U32(MinProbeMarginMs));
    else
        timeout = (mHandshakeRoundTrip ? 2 * mHandshakeRoundTrip : U32(UnmeasuredProbeTimeoutMs)) + MinProbeMarginMs;
    // Without the ask, the remote may hold its acknowledgement for a period or more.
    if (!askedAtOnce)
        timeout += getSendPeriod();
    // The first probes keep the pace, since a loss is likelier than a dead link; later
    // ones back off.
    timeout <<= getMin(mProbeCount > ProbesBeforeBackoff ? mProbeCount - ProbesBeforeBackoff : 0u, 4u);
    return getMin(timeout, U32(MaxProbeTimeoutMs));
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
