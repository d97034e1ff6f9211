#pragma once
// One end of a connection: handshake endpoints, the packet layer (sequence numbers,
// acknowledgements, a window of 30 unacknowledged data packets, round-trip time, fixed rates,
// keep-alive and time-outs) and sealing of packets with AES-GCM when keys were exchanged, a
// keyed check on every packet when they were not.

#include "netlib/Address.h"
#include "netlib/BitStream.h"
#include "netlib/Crypto.h"
#include "netlib/NetClassRep.h"
#include "netlib/Nonce.h"
#include "netlib/Object.h"

#include <deque>
#include <memory>

namespace TNL {

class NetInterface;

class NetConnection : public Object {
    friend class NetInterface;
    friend struct NetTestAccess; // tests reach the packet layer through this

public:
    enum NetConnectionState {
        NotConnected = 0,
        AwaitingChallengeResponse,
        SendingPunchPackets,
        ComputingPuzzleSolution,
        AwaitingConnectResponse,
        ConnectTimedOut,
        ConnectRejected,
        Connected,
        Disconnected,
        TimedOut,
        StateCount,
    };

    enum TerminationReason {
        ReasonTimedOut,
        ReasonFailedConnectHandshake,
        ReasonRemoteHostRejectedConnection,
        ReasonRemoteDisconnectPacket,
        ReasonDuplicateConnectionAttempt,
        ReasonSelfDisconnect,
        ReasonError,
    };

    enum {
        PacketWindowSize = 32,
        MaxDataPacketsInFlight = 30, // below the 32 the acknowledgement mask covers
        DefaultPingTimeout = 5000,
        DefaultPingRetryCount = 10,
        DefaultFixedPeriod = 96,
        DefaultFixedBandwidth = 2500,
        MaxFixedSendPeriod = 2047,
        MaxFixedBandwidth = 65535,
        // Without a loss to report, an acknowledgement waits for this many data packets or
        // send periods: losses are reported at once, so these only free the window.
        AckEveryDataPackets = 3,
        AckDelayPeriods = 3,
        MaxAckHoldMs = 250,
        // Tail probe: after a round trip and this margin (at least) with guaranteed data
        // unacknowledged and nothing new gone, the ordered events still out go again.
        MinProbeMarginMs = 10,
        MaxProbeTimeoutMs = 1000,
        ProbesBeforeBackoff = 3,
        UnmeasuredProbeTimeoutMs = 200,
    };
    // The fixed part of every connection packet: first byte and the packet number's low 16 bits.
    static constexpr U32 PacketHeaderBytes = 3;
    // Acknowledgement block: data sequence (16 low bits), mask, packet number (16 low bits),
    // hold time (8 bits); its rate echo rides in the first byte.
    static constexpr U32 PacketAckBits = 16 + 32 + 16 + 8;
    // Rate block: minimum receive period, receive bandwidth, generation parity.
    static constexpr U32 PacketRateBits = 11 + 16 + 1;
    // Without a key exchange each packet ends in this much of a keyed hash (see packetCheck).
    static constexpr U32 PacketCheckBytes = 8;

    NetConnection();
    ~NetConnection() override;

    // The class group whose event classes this connection numbers (connection classes set it).
    virtual NetClassGroup getNetClassGroup() { return NetClassGroupInvalid; }

    // Starts the direct handshake as initiator. Certificates are not supported and refused.
    void connect(NetInterface* connectionInterface, const Address& address, bool requestKeyExchange = false,
                 bool requestCertificate = false);
    // Starts an arranged handshake; the secret must be 32 bytes. Always sealed.
    void connectArranged(NetInterface* connectionInterface, const Vector<Address>& possibleAddresses, Nonce& nonce,
                         Nonce& remoteNonce, ByteBufferPtr sharedSecret, bool isInitiator,
                         bool requestsKeyExchange = false, bool requestsCertificate = false);
    // Local disconnect: pending -> onConnectTerminated, established -> onConnectionTerminated,
    // then a Disconnect packet with the text.
    void disconnect(const char* reason);

    virtual void onConnectionEstablished() {}
    virtual void onConnectTerminated(TerminationReason, const char*) {}
    virtual void onConnectionTerminated(TerminationReason, const char*) {}

    // Base payload: U32 group, U32 group check value.
    virtual void writeConnectRequest(BitStream* stream);
    virtual bool readConnectRequest(BitStream* stream, const char** errorString);
    virtual void writeConnectAccept(BitStream* stream);
    virtual bool readConnectAccept(BitStream* stream, const char** errorString);

    void setPingTimeouts(U32 msPerPing, U32 pingRetryCount);
    void setFixedRateParameters(U32 minPacketSendPeriod, U32 minPacketRecvPeriod, U32 maxSendBandwidth,
                                U32 maxRecvBandwidth);
    // Test aid: drop this fraction of outgoing packets and hold the rest for latency ms.
    void setSimulatedNetParams(F32 packetLoss, U32 latency);

    // Smoothed round-trip time in ms.
    F32 getRoundTripTime() const { return mRoundTripTime; }
    const Address& getNetAddress() const { return mAddress; }
    // The public key the far end offered in the key exchange (as AsymmetricKey::getPublicKey
    // writes it), on the connecting side; null without a key exchange.
    ByteBufferPtr getPeerPublicKey() const
    {
        return mHandshake.publicKey.isValid() ? mHandshake.publicKey->getPublicKey() : ByteBufferPtr();
    }
    NetInterface* getInterface() const { return mInterface; }
    NetConnectionState getConnectionState() const { return mConnectionState; }
    bool isEstablished() const { return mConnectionState == Connected; }
    bool isConnectionToServer() const { return mConnectionToServer; }
    bool isConnectionToClient() const { return mConnectionToClient; }
    bool isInitiator() const { return mIsInitiator; }
    bool isSealed() const { return mSessionCipher != nullptr; }
    void setIsConnectionToServer() { mConnectionToServer = true; }
    void setIsConnectionToClient() { mConnectionToClient = true; }

    // The current send period and packet budget after rate negotiation.
    U32 getSendPeriod() const;
    U32 getPacketBudget() const;
    U32 getDataPacketsInFlight() const { return U32(mNotifyQueue.size()); }

protected:
    // Subclasses call this when data was queued: it goes out as soon as the rate allows.
    // A resend stays urgent until it has gone.
    void noteDataQueued(bool resend = false);

    // What one data packet carried; subclasses extend it with their own records.
    struct PacketNotify {
        virtual ~PacketNotify() = default;
        U32 dataSequence = 0;
        U32 packetNumber = 0;
        U32 sendTime = 0;
        U32 rateGeneration = 0; // 0 when the packet carried no rate
        bool guaranteed = false; // it carried something that must arrive (set by writePacket)
        bool ackAtOnce = false;  // it asked the remote to acknowledge it at once
    };

    virtual PacketNotify* allocNotify() { return new PacketNotify; }
    // True when there is something to put in a data packet.
    virtual bool hasDataToSend() { return false; }
    // Writes the payload of a data packet; stay within the stream's write limit.
    virtual void writePacket(BitStream*, PacketNotify*) {}
    // Reads a data packet's payload; call setLastError to refuse it.
    virtual void readPacket(BitStream*) {}
    virtual void packetDropped(PacketNotify*) {}
    virtual void packetReceived(PacketNotify*) {}
    // A tail probe is due and this packet, one that carried guaranteed data, is still
    // unacknowledged: queue copies of what the next data packet may carry again (called for
    // each such packet, oldest first). False when there is nothing to copy.
    virtual bool queueProbeCopies(PacketNotify*) { return false; }
    // Called once the handshake agreed, before onConnectionEstablished.
    virtual void onEstablishedInternal() {}

    // Marks the packet being read as bad: the connection ends with this text.
    void setLastError(const char* text);
    const char* getLastError() const { return mLastError; }

    // The largest payload (in bits) a single data packet can carry.
    U32 getMaxPayloadBits() const;

private:
    // Packet layer, called by the interface.
    void processRawPacket(BitStream& stream);
    void checkPacketSend(U32 currentTime);
    // True when the connection has timed out.
    bool checkTimeout(U32 currentTime);
    void sendPingPacket();
    void sendPacket(U32 packetType, bool probe = false);
    // How long the newest guaranteed packet may go unacknowledged before a tail probe.
    U32 probeTimeout(bool askedAtOnce) const;
    void sendRawPacket(const U8* data, U32 size);
    void handleAck(U32 ackSequence, U32 ackMask, U32 ackPacketNumber, U32 holdTime);
    void setEstablished(U32 remoteInitialSequence);
    // The check an unsealed packet ends in: HMAC-SHA-256 under mCheckKey of the direction, the
    // full packet number and the packet's bytes, cut to PacketCheckBytes.
    void packetCheck(U32 direction, U32 packetNumber, const U8* data, U32 size, U8 out[PacketCheckBytes]) const;

    enum PacketType { DataPacket = 0, PingPacket = 1, AckPacket = 2 };
    enum {
        PurposeData = 0x10,
        FlagAckBlock = 0x04,
        FlagRateBlock = 0x08,
        FlagAckAtOnce = 0x10,
        FlagRateSeen = 0x20,   // with an acknowledgement block: the remote's rate block was seen
        FlagRateParity = 0x40, // and the parity it carried
    };
    // Adds the time since the last call to the allowance; true when it holds a period.
    bool canSendNow(U32 currentTime);
    // Something to send, resend or acknowledge: checkPacketSend may have a packet to make.
    bool hasPendingWork();

    NetInterface* mInterface = nullptr;
    Address mAddress;
    NetConnectionState mConnectionState = NotConnected;
    bool mIsInitiator = false;
    bool mConnectionToServer = false;
    bool mConnectionToClient = false;
    const char* mLastError = nullptr;

    // Handshake parameters, owned by the interface's code.
    struct Handshake {
        Nonce nonce;       // the initiator's
        Nonce serverNonce; // the accepting side's (direct: the puzzle nonce)
        U32 puzzleDifficulty = 0;
        U32 puzzleSolution = 0;
        U32 clientIdentity = 0;
        U32 puzzleStartTime = 0;
        bool puzzleRetried = false;
        bool isArranged = false;
        bool requestKeyExchange = false;
        bool requestCertificate = false;
        bool usingCrypto = false;
        RefPtr<AsymmetricKey> privateKey;
        RefPtr<AsymmetricKey> publicKey;
        ByteBufferPtr sharedSecret;   // handshake key material (32 bytes)
        U8 sessionKey[16] = {};
        U8 initVector[16] = {};
        Vector<Address> possibleAddresses;
        ByteBufferPtr arrangedSecret;
        RefPtr<SymmetricCipher> arrangedCipher; // keyed by the arranged secret
        U32 sendCount = 0;
        U32 lastSendTime = 0;
        U32 firstSendTime = 0; // of the current phase
        U32 startTime = 0;     // of the whole attempt: the link's age
        U32 retryBase = 0;     // the interval before jitter
        U32 retryDelay = 0;    // until the next resend, backing off with jitter
    } mHandshake;

    // Packet layer state.
    U32 mInitialSendSequence = 0;
    U32 mLastSendPacketNumber = 0;
    U32 mLastSendDataSequence = 0;
    U32 mRemoteInitialSequence = 0;
    U32 mLastRecvPacketNumber = 0;
    U32 mLastRecvDataSequence = 0;
    U32 mRecvDataMask = 0;
    U32 mLastRecvDataTime = 0;
    U32 mHighestAckedByRemote = 0;
    U32 mHighestPacketSeenByRemote = 0;
    bool mAckPending = false;     // data arrived that no packet of ours has acknowledged yet
    bool mAckNow = false;         // a gap in the data: acknowledge at once
    bool mAckAsked = false;       // the remote asked for an acknowledgement at once
    U32 mUnackedDataCount = 0;    // data packets since our last acknowledgement
    U32 mFirstUnackedTime = 0;
    // Sending: an allowance of time that one packet costs a send period of (at most two
    // periods saved up), and when the data waiting now was queued.
    S32 mSendAllowance = 0;
    U32 mAllowanceTime = 0;
    bool mDataWaiting = false;
    bool mDataUrgent = false;
    bool mResendWaiting = false;
    bool mBusy = false; // in the interface's list of busy connections
    U32 mDataQueuedAt = 0;
    std::deque<std::unique_ptr<PacketNotify>> mNotifyQueue;
    U32 mLastPacketSendTime = 0;
    U32 mLastAckProgressTime = 0;
    U32 mLastStallPingTime = 0;
    F32 mRoundTripTime = 0;
    F32 mRoundTripVariance = 0;
    bool mRoundTripSampled = false;
    U32 mHandshakeRoundTrip = 0; // 0 when not timed
    // Tail probes: when the newest guaranteed packet (or the last probe) went, and how many
    // probes went since the acknowledgements last moved on.
    U32 mLastGuaranteedSendTime = 0;
    U32 mProbeCount = 0;
    U32 mDirection = 0; // 0 from the initiator, 1 towards it
    RefPtr<SymmetricCipher> mSessionCipher;
    // Unsealed links: hashed from both nonces and both initial sequences, which only the two
    // ends (and whoever watched the handshake) know.
    U8 mCheckKey[32] = {};

    // Keep-alive.
    U32 mPingTimeout = DefaultPingTimeout;
    U32 mPingRetryCount = DefaultPingRetryCount;
    U32 mPingSendCount = 0;
    U32 mLastPingSendTime = 0;

    // Rates: our own, what the remote asked for, and whether ours still needs telling.
    U32 mLocalMinSendPeriod = DefaultFixedPeriod;
    U32 mLocalMinRecvPeriod = DefaultFixedPeriod;
    U32 mLocalMaxSendBandwidth = DefaultFixedBandwidth;
    U32 mLocalMaxRecvBandwidth = DefaultFixedBandwidth;
    U32 mRemoteMinRecvPeriod = DefaultFixedPeriod;
    U32 mRemoteMaxRecvBandwidth = DefaultFixedBandwidth;
    bool mLocalRateChanged = true;
    U32 mRateGeneration = 1;
    // The remote's rate block as last seen, echoed in our acknowledgements so it stops sending it.
    bool mRemoteRateSeen = false;
    U32 mRemoteRateParity = 0;
    bool mRateEchoPending = false;

    // Simulation.
    F32 mSimulatedPacketLoss = 0;
    U32 mSimulatedLatency = 0;
};

} // namespace TNL
