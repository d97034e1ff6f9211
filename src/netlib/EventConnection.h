#pragma once
// A connection that carries events: guaranteed-ordered (resent until acknowledged, processed
// strictly in send order), guaranteed (resent, processed on arrival) and unguaranteed (sent
// at most once).

#include "netlib/NetConnection.h"
#include "netlib/NetEvent.h"

#include <deque>
#include <set>
#include <vector>

namespace TNL {

class EventConnection : public NetConnection {
    friend struct NetTestAccess; // tests reach the packet layer through this

public:
    enum {
        OrderedWindowSize = 126, // unacknowledged ordered events in flight
        OrderedSequenceBits = 7,
        OrderedSequenceMod = 1 << OrderedSequenceBits,
        // On the wire the sequence has more bits than the window needs, so a late copy of an
        // event already processed is told apart from one still to come.
        WireSequenceBits = 10,
        WireSequenceMod = 1 << WireSequenceBits,
    };

    EventConnection();
    ~EventConnection() override;

    // Queues the event (the connection takes a reference). While connected, an event whose
    // class id this connection does not use is freed and false returned. Events posted while
    // connecting go out once connected.
    bool postNetEvent(NetEvent* event);

    void writeConnectRequest(BitStream* stream) override;
    bool readConnectRequest(BitStream* stream, const char** errorString) override;
    void writeConnectAccept(BitStream* stream) override;
    bool readConnectAccept(BitStream* stream, const char** errorString) override;

    // The number of event classes both ends agreed on, and the id width it gives.
    U32 getEventClassCount() const { return mEventClassCount; }
    U32 getEventClassBitSize() const { return mEventClassBitSize; }
    // Events still waiting to be sent or acknowledged.
    U32 getPendingEventCount() const;
    // True while a guaranteed event posted here has not been acknowledged by the far end.
    bool hasUndeliveredGuaranteed() const;

protected:
    struct EventRecord {
        RefPtr<NetEvent> event;
        U32 sequence = 0; // ordered events only
        bool resent = false;
        U32 copies = 0; // repeated events: packets that carried a copy after the first
    };
    struct EventPacketNotify : PacketNotify {
        std::vector<EventRecord> unordered; // guaranteed and unguaranteed
        std::vector<EventRecord> ordered;
    };

    PacketNotify* allocNotify() override { return new EventPacketNotify; }
    bool hasDataToSend() override;
    void writePacket(BitStream* stream, PacketNotify* notify) override;
    void readPacket(BitStream* stream) override;
    void packetDropped(PacketNotify* notify) override;
    void packetReceived(PacketNotify* notify) override;
    bool queueProbeCopies(PacketNotify* notify) override;
    void onEstablishedInternal() override;

private:
    // An event of a packet read, before it is processed; an ordered one's sequence is
    // rebuilt from its low bits when it is.
    struct ReadEvent {
        RefPtr<NetEvent> event;
        bool ordered;
        U32 sequence;
    };
    void dispatchReceived(const std::vector<ReadEvent>& received);
    bool writeOneEvent(BitStream* stream, NetEvent* event);
    bool checkEventClass(NetEvent* event, U32* classId);
    void processOrderedQueue();

    std::deque<EventRecord> mUnorderedSendQueue;
    std::deque<EventRecord> mOrderedSendQueue; // sorted by sequence
    // Ordered events just resent after a loss: the next packet carries them once more, so a
    // second loss does not cost another round trip.
    std::deque<EventRecord> mEchoQueue;
    // Events repeated until acknowledged, sent at least once; each following packet carries
    // them, and the first few copies make a packet of their own when nothing else goes.
    std::deque<EventRecord> mRepeatQueue;
    enum { RepeatCopiesForced = 3 };
    U32 mNextSendSequence = 0;
    // Ordered sequences posted and not yet acknowledged, for the 126-event window.
    std::set<U32> mOrderedUnacked;
    // Guaranteed unordered events sent in packets not yet acknowledged or lost.
    U32 mGuaranteedInFlight = 0;

    U32 mNextRecvSequence = 0;
    RefPtr<NetEvent> mOrderedRecvBuffer[OrderedSequenceMod];

    U32 mEventClassCount = 0;
    U32 mEventClassBitSize = 0;
};

} // namespace TNL
