/*
 * Queues events, packs them into packets and hands the received ones to their process method, in
 * two kinds: unordered, and guaranteed ordered by sequence. postNetEvent fills the queues,
 * writePacket moves records from them into the packet's notify, and packetReceived or
 * packetDropped later settles that notify. An ordered sequence stays in mOrderedUnacked from
 * posting until acknowledgement, and the send paths check that set before sending it again. On
 * arrival, readPacket decodes a whole packet before dispatchReceived runs anything, and
 * processOrderedQueue releases ordered events without gaps. The connect handshake must agree
 * mEventClassCount before onEstablishedInternal, which derives the class id width from it.
 */
#include "netlib/EventConnection.h"

#include "netlib/Log.h"
#include "netlib/NetClassRep.h"
#include "netlib/NetInterface.h"

#include <algorithm>

namespace TNL {

namespace {
// Terminator flags still to come after the section being written.
enum { UnorderedReserveBits = 2, OrderedReserveBits = 1 };
// Worst-case per-event marks: start flag, follow flag and the sequence's wire bits.
enum { EventMarkBits = 1 + 1 + EventConnection::WireSequenceBits };

template <class Queue>
bool HoldsSequence(const Queue& queue, U32 sequence)
{
    return std::any_of(queue.begin(), queue.end(), [sequence](const auto& r) { return r.sequence == sequence; });
}
} // namespace

EventConnection::EventConnection()
{
    NetClassRep::initialize();
}

EventConnection::~EventConnection() = default;

// An unordered event stops counting once it is written to a packet, while an ordered one counts
// until it is acknowledged, once however many copies are queued or in flight.
U32 EventConnection::getPendingEventCount() const
{
    return U32(mUnorderedSendQueue.size() + mOrderedUnacked.size());
}

// mOrderedUnacked covers ordered events both queued and in flight. Unordered guaranteed ones are
// split: mGuaranteedInFlight counts those inside packets, and the loop finds those still waiting.
bool EventConnection::hasUndeliveredGuaranteed() const
{
    if (!mOrderedUnacked.empty() || mGuaranteedInFlight != 0)
        return true;
    for (const EventRecord& r : mUnorderedSendQueue)
        if (r.event->getGuaranteeType() != NetEvent::Unguaranteed)
            return true;
    return false;
}

// Writes classId only on success. Whether the id lies within the count agreed with the other end
// is left to the callers.
bool EventConnection::checkEventClass(NetEvent* event, U32* classId)
{
    NetClassRep* rep = event->getClassRep();
    U32 group = U32(getNetClassGroup());
    if (!rep || rep->getClassType() != NetClassTypeEvent || !rep->isInGroup(group))
        return false;
    *classId = rep->getClassId(group);
    return true;
}

bool EventConnection::postNetEvent(NetEvent* theEvent)
{
    RefPtr<NetEvent> event = theEvent; // frees the event on every refusal below
    if (!theEvent)
        return false;
    U32 classId = 0;
    if (!checkEventClass(theEvent, &classId)) {
        logprintf("event %s is not registered in this connection's class group; dropped", theEvent->getClassName());
        return false;
    }
    // Before the connection stands, the agreed class count is not known, so the event is queued
    // and onEstablishedInternal does this check later.
    if (getConnectionState() == Connected && classId >= mEventClassCount)
        return false;

    // An event must fit in one datagram, or the queue would stall behind it.
    U8 scratchBuffer[MaxPacketDataSize];
    BitStream scratch(scratchBuffer, sizeof scratchBuffer);
    // A trial run to measure the size. pack runs again for every send and every copy, so it must
    // not use up the event's data. It also runs before notifyPosted, so a size that changes there
    // is not measured.
    theEvent->pack(this, &scratch);
    U32 limit = getMaxPayloadBits() - UnorderedReserveBits - EventMarkBits - 32;
    if (!scratch.isValid() || scratch.getBitPosition() > limit) {
        logprintf("event %s is too large for one packet (%u bits); not posted", theEvent->getClassName(),
                  scratch.getBitPosition());
        return false;
    }

    theEvent->notifyPosted(this);
    EventRecord record;
    record.event = theEvent;
    if (theEvent->getGuaranteeType() == NetEvent::GuaranteedOrdered) {
        // The number is taken after the last refusal. A number spent on an event that is never
        // sent would leave a gap, and the receiver's processOrderedQueue would wait at it for
        // good.
        record.sequence = mNextSendSequence++;
        mOrderedUnacked.insert(record.sequence);
        mOrderedSendQueue.push_back(record);
    } else {
        // Guaranteed unordered events share this queue with unguaranteed ones; the difference
        // shows when a packet is lost, in packetDropped.
        mUnorderedSendQueue.push_back(record);
    }
    noteDataQueued();
    return true;
}

void EventConnection::onEstablishedInternal()
{
    // Both ends must hold the same count here, since it sets how many bits each class id takes on
    // the wire.
    mEventClassBitSize = getNextBinLog2(mEventClassCount);
    // Drop what was posted while connecting but the agreed set does not include; renumber
    // the ordered events so the receiver sees no gap.
    auto unused = [this](const EventRecord& r) {
        U32 id = 0;
        return !checkEventClass(r.event, &id) || id >= mEventClassCount;
    };
    mUnorderedSendQueue.erase(std::remove_if(mUnorderedSendQueue.begin(), mUnorderedSendQueue.end(), unused),
                              mUnorderedSendQueue.end());
    mOrderedSendQueue.erase(std::remove_if(mOrderedSendQueue.begin(), mOrderedSendQueue.end(), unused),
                            mOrderedSendQueue.end());
    // With 0, 1 and 2 posted and 1 dropped, the remaining two become 0 and 1 and the next post
    // gets 2. This relies on no ordered event having been sent yet, because a packet's notify
    // would still hold the old numbers.
    mOrderedUnacked.clear();
    mNextSendSequence = 0;
    for (EventRecord& r : mOrderedSendQueue) {
        r.sequence = mNextSendSequence++;
        mOrderedUnacked.insert(r.sequence);
    }
}

// More than a query: it also removes acknowledged entries from the front of the ordered queue and
// from the repeat queue. Waiting echoes alone do not make it return true.
bool EventConnection::hasDataToSend()
{
    if (!mUnorderedSendQueue.empty())
        return true;
    // A resent event whose copy has arrived meanwhile need not go again.
    while (!mOrderedSendQueue.empty() && !mOrderedUnacked.count(mOrderedSendQueue.front().sequence))
        mOrderedSendQueue.pop_front();
    // The front entry survived the loop above, so it is in mOrderedUnacked and begin() is valid.
    // If the oldest unacknowledged event is 10, the last one that may go is 10 + OrderedWindowSize
    // - 1.
    if (!mOrderedSendQueue.empty() && mOrderedSendQueue.front().sequence - *mOrderedUnacked.begin() < OrderedWindowSize)
        return true;
    // A repeated event's first copies make a packet even when nothing else goes.
    bool copyDue = false;
    for (auto it = mRepeatQueue.begin(); it != mRepeatQueue.end();) {
        if (!mOrderedUnacked.count(it->sequence)) {
            it = mRepeatQueue.erase(it);
            continue;
        }
        // Past RepeatCopiesForced an event no longer causes a packet by itself, but writePacket
        // still adds copies to packets that go for other reasons. The loop runs on after a hit so
        // that acknowledged entries further back are removed too.
        copyDue = copyDue || it->copies < RepeatCopiesForced;
        ++it;
    }
    return copyDue;
}

// False means either a class that was not agreed, with nothing written, or a failed write, with
// partial bits and the error flag left in the stream. The caller must clear the error and restore
// the position.
bool EventConnection::writeOneEvent(BitStream* stream, NetEvent* event)
{
    U32 classId = 0;
    if (!checkEventClass(event, &classId) || classId >= mEventClassCount)
        return false;
    stream->writeInt(classId, U8(mEventClassBitSize));
    event->pack(this, stream);
    return stream->isValid();
}

void EventConnection::writePacket(BitStream* stream, PacketNotify* pnotify)
{
    EventPacketNotify* notify = static_cast<EventPacketNotify*>(pnotify);
    // The tag's 16 bytes come off the budget: 100 bytes leave 84, or 672 bits, and 16 or fewer
    // leave 0 instead of wrapping. The budget is a soft limit tested before each event, so one
    // event still goes when it is 0; the stream's write limit is the hard one.
    const U32 budgetBits = (getPacketBudget() > SymmetricCipher::TagSize ? getPacketBudget() - SymmetricCipher::TagSize : 0) * 8;
    const U32 readLimit = stream->getMaxReadBitPosition();
    const U32 writeLimit = stream->getMaxWriteBitPosition();
    bool full = false;

    // Unordered section.
    stream->setMaxBitSizes(readLimit, writeLimit - UnorderedReserveBits);
    while (!mUnorderedSendQueue.empty() && !full) {
        if (stream->getBitPosition() >= budgetBits && !notify->unordered.empty())
            break;
        U32 start = stream->getBitPosition();
        EventRecord& r = mUnorderedSendQueue.front();
        stream->writeFlag(true);
        if (!writeOneEvent(stream, r.event)) {
            // Rewinding removes the start flag and the partial event, so the packet ends after the
            // last whole one. An event that merely lacked room stays queued for the next packet.
            stream->clearError();
            stream->setBitPosition(start);
            U32 id = 0;
            if (!checkEventClass(r.event, &id) || id >= mEventClassCount) {
                mUnorderedSendQueue.pop_front(); // cannot travel on this connection
                continue;
            }
            full = true;
            break;
        }
        r.event->notifySent(this);
        if (r.event->getGuaranteeType() != NetEvent::Unguaranteed) {
            // Balanced by the decrement in packetReceived or packetDropped, whichever settles this
            // packet.
            ++mGuaranteedInFlight;
            notify->guaranteed = true;
        }
        notify->unordered.push_back(std::move(r));
        mUnorderedSendQueue.pop_front();
    }
    // Frees one reserved bit, so the flag that closes the unordered section fits even when that
    // section ran up to its limit.
    stream->setMaxBitSizes(readLimit, writeLimit - OrderedReserveBits);
    stream->writeFlag(false);

    // Ordered section.
    std::vector<EventRecord> echoes;
    bool first = true;
    U32 prevSequence = 0;
    const size_t firstOrdered = notify->ordered.size();
    auto carried = [&](U32 sequence) {
        for (size_t i = firstOrdered; i < notify->ordered.size(); ++i)
            if (notify->ordered[i].sequence == sequence)
                return true;
        return false;
    };
    // Writes a copy of an event sent before, with its sequence in full.
    auto writeCopy = [&](const EventRecord& r) {
        U32 start = stream->getBitPosition();
        stream->writeFlag(true);
        // Copies come in no particular order, so the follow flag is 0 and the sequence goes in
        // full. prevSequence is left alone, which works because copies are written after the loop
        // over new events; a later follow flag would refer to the wrong event.
        if (!first)
            stream->writeFlag(false);
        stream->writeInt(r.sequence & (WireSequenceMod - 1), WireSequenceBits);
        if (!writeOneEvent(stream, r.event)) {
            stream->clearError();
            stream->setBitPosition(start);
            return false;
        }
        first = false;
        notify->ordered.push_back(r);
        notify->ordered.back().resent = false;
        return true;
    };
    while (!mOrderedSendQueue.empty() && !full) {
        if (stream->getBitPosition() >= budgetBits && (!notify->unordered.empty() || !notify->ordered.empty()))
            break;
        EventRecord& r = mOrderedSendQueue.front();
        if (!mOrderedUnacked.count(r.sequence)) {
            mOrderedSendQueue.pop_front();
            continue;
        }
        // The receiver discards an event a full window or more beyond the one it expects, so
        // sending pauses until the oldest is acknowledged.
        if (r.sequence - *mOrderedUnacked.begin() >= OrderedWindowSize)
            break;
        U32 start = stream->getBitPosition();
        stream->writeFlag(true);
        U32 wireSeq = r.sequence & (WireSequenceMod - 1);
        // The first event has no follow flag; the short-circuit skips it, and readPacket tests in
        // the same way. Sequences 7, 8, 10 go as 7 in full, flag 1, then flag 0 and 10 in full.
        if (first || !stream->writeFlag(r.sequence == prevSequence + 1))
            stream->writeInt(wireSeq, WireSequenceBits);
        if (!writeOneEvent(stream, r.event)) {
            stream->clearError();
            stream->setBitPosition(start);
            full = true;
            break;
        }
        first = false;
        prevSequence = r.sequence;
        r.event->notifySent(this);
        if (r.resent) {
            // Kept aside until mEchoQueue has been drained. Queued there now, the copy would count
            // as already carried by this packet and be thrown away. It must also be taken before
            // the record is moved below.
            echoes.push_back(r);
            echoes.back().resent = false;
        }
        notify->ordered.push_back(std::move(r));
        mOrderedSendQueue.pop_front();
    }
    // Copies of what the previous packet resent (or a tail probe asked for), while still
    // unacknowledged.
    while (!mEchoQueue.empty() && !full) {
        EventRecord& r = mEchoQueue.front();
        if (!mOrderedUnacked.count(r.sequence) || carried(r.sequence)) {
            mEchoQueue.pop_front();
            continue;
        }
        if (stream->getBitPosition() >= budgetBits)
            break;
        if (!writeCopy(r)) {
            full = true;
            break;
        }
        mEchoQueue.pop_front();
    }
    // An echo gets one chance: what did not fit in this packet is dropped, and the queue then
    // holds just the events resent in this one.
    mEchoQueue.clear();
    for (EventRecord& e : echoes)
        mEchoQueue.push_back(std::move(e));
    // Copies of repeated events until acknowledged, within the budget like the rest.
    for (EventRecord& r : mRepeatQueue) {
        if (full || (stream->getBitPosition() >= budgetBits && (!notify->unordered.empty() || !notify->ordered.empty())))
            break;
        if (!mOrderedUnacked.count(r.sequence) || carried(r.sequence))
            continue;
        if (!writeCopy(r))
            break;
        // Lets hasDataToSend stop forcing packets for this event after enough copies.
        ++r.copies;
    }
    // Runs after the copy loop, so the first copy goes in a later packet than the original. An
    // event already in the repeat queue keeps its copy count when it is resent.
    for (size_t i = firstOrdered; i < notify->ordered.size(); ++i) {
        const EventRecord& r = notify->ordered[i];
        if (!r.event->isRepeatedUntilAcknowledged())
            continue;
        if (!HoldsSequence(mRepeatQueue, r.sequence)) {
            mRepeatQueue.push_back(r);
            mRepeatQueue.back().copies = 0;
        }
    }
    if (notify->ordered.size() > firstOrdered)
        notify->guaranteed = true;
    stream->setMaxBitSizes(readLimit, writeLimit);
    stream->writeFlag(false);
}

// Any failure returns before dispatch, so a damaged packet has none of its events processed, not
// even those decoded before the error.
void EventConnection::readPacket(BitStream* stream)
{
    std::vector<ReadEvent> received;
    const U32 group = U32(getNetClassGroup());

    auto readEvent = [&]() -> NetEvent* {
        U32 classId = stream->readInt(U8(mEventClassBitSize));
        if (!stream->isValid()) {
            setLastError("Invalid Packet.");
            return nullptr;
        }
        // The id field can hold more values than there are classes: 41 classes need 6 bits, which
        // can also carry 41 to 63.
        if (classId >= mEventClassCount) {
            setLastError("Invalid packet.");
            return nullptr;
        }
        Object* object = NetClassRep::create(group, NetClassTypeEvent, classId);
        NetEvent* event = dynamic_cast<NetEvent*>(object);
        if (!event) {
            delete object;
            setLastError("Invalid packet.");
            return nullptr;
        }
        // Takes ownership, so the returns below free the event. On success the record in received
        // keeps it alive.
        RefPtr<NetEvent> hold = event;
        NetEvent::EventDirection dir = event->getEventDirection();
        // Tested before unpack, so the payload of an event going the wrong way is not parsed.
        if (dir == NetEvent::DirUnset || (dir == NetEvent::DirServerToClient && isConnectionToClient()) ||
            (dir == NetEvent::DirClientToServer && isConnectionToServer())) {
            setLastError("Invalid Event Direction.");
            return nullptr;
        }
        // The packet can still be refused after this, so unpack should just fill in the event and
        // leave every effect to process.
        event->unpack(this, stream);
        if (!stream->isValid()) {
            setLastError("Invalid Packet.");
            return nullptr;
        }
        received.push_back({hold, false, 0});
        return event;
    };

    for (;;) {
        bool more = stream->readFlag();
        // A read past the end gives 0, which would look like the closing flag; without this test a
        // truncated packet would pass as complete.
        if (!stream->isValid()) {
            setLastError("Invalid Packet.");
            return;
        }
        if (!more)
            break;
        if (!readEvent())
            return;
    }
    bool first = true;
    U32 prevWireSeq = 0;
    for (;;) {
        bool more = stream->readFlag();
        if (!stream->isValid()) {
            setLastError("Invalid Packet.");
            return;
        }
        if (!more)
            break;
        U32 wireSeq;
        if (!first && stream->readFlag())
            wireSeq = (prevWireSeq + 1) & (WireSequenceMod - 1);
        else
            wireSeq = stream->readInt(WireSequenceBits);
        first = false;
        prevWireSeq = wireSeq;
        if (!readEvent())
            return;
        ReadEvent& r = received.back();
        r.ordered = true;
        // Extends the wire bits to the first full sequence at or after the expected one. Were the
        // modulus 256, expecting 300 and reading 46 would give 300 + ((46 - 300) & 255) = 302. A
        // late copy of 299, read as 43, would become 555, which is left to the window test in
        // dispatchReceived.
        r.sequence = mNextRecvSequence + ((wireSeq - mNextRecvSequence) & (WireSequenceMod - 1));
    }

    // The whole packet read cleanly: now dispatch, or once the interface no longer holds it.
    NetInterface* iface = getInterface();
    if (iface && iface->defersDispatch()) {
        // The reference keeps the connection alive until the deferred call has run.
        RefPtr<EventConnection> self = this;
        iface->deferDispatch([self, received = std::move(received)] { self->dispatchReceived(received); });
        return;
    }
    dispatchReceived(received);
}

void EventConnection::dispatchReceived(const std::vector<ReadEvent>& received)
{
    for (const ReadEvent& r : received) {
        // Tested for each event, because processing the one before may have ended the connection.
        if (getConnectionState() != Connected)
            return;
        if (!r.ordered) {
            r.event->process(this);
            continue;
        }
        // Placed by what is expected now: a held packet was read while less had been processed.
        const U32 sequence = mNextRecvSequence + ((r.sequence - mNextRecvSequence) & (WireSequenceMod - 1));
        if (sequence - mNextRecvSequence >= OrderedWindowSize)
            continue; // outside the window: a late copy of one already processed
        // Sequences inside one window must not share a slot, so OrderedWindowSize may not exceed
        // OrderedSequenceMod. A filled slot therefore means another copy came first, and this one
        // is dropped.
        RefPtr<NetEvent>& slot = mOrderedRecvBuffer[sequence & (OrderedSequenceMod - 1)];
        if (slot.isNull())
            slot = r.event;
    }
    processOrderedQueue();
}

void EventConnection::processOrderedQueue()
{
    for (;;) {
        if (getConnectionState() != Connected)
            return;
        RefPtr<NetEvent>& slot = mOrderedRecvBuffer[mNextRecvSequence & (OrderedSequenceMod - 1)];
        if (slot.isNull())
            return;
        // The slot is emptied and the counter advanced before process runs, so a nested call made
        // from there goes on to the next event and does not run this one twice. The local
        // reference keeps the event alive meanwhile.
        RefPtr<NetEvent> event = slot;
        slot = nullptr;
        ++mNextRecvSequence;
        event->process(this);
    }
}

// Walking backwards with push_front keeps the order: for lost events A, B, C it pushes C, B, A,
// and the queue then starts A, B, C.
void EventConnection::packetDropped(PacketNotify* pnotify)
{
    EventPacketNotify* notify = static_cast<EventPacketNotify*>(pnotify);
    // Guaranteed events go back to the front in their original order; unguaranteed are lost.
    for (auto it = notify->unordered.rbegin(); it != notify->unordered.rend(); ++it) {
        if (it->event->getGuaranteeType() == NetEvent::Unguaranteed) {
            it->event->notifyDelivered(this, false);
        } else {
            --mGuaranteedInFlight;
            mUnorderedSendQueue.push_front(std::move(*it));
        }
    }
    bool resend = !mUnorderedSendQueue.empty();
    for (EventRecord& r : notify->ordered) {
        // A copy may already have arrived, or be queued again by another lost packet.
        if (!mOrderedUnacked.count(r.sequence))
            continue;
        // Keeps the queue sorted by sequence: a lost 5 goes between 4 and 8, and if 5 is already
        // queued it sits just before pos and is skipped. The signed difference also places
        // 0xFFFFFFFF before 0.
        auto pos = std::upper_bound(mOrderedSendQueue.begin(), mOrderedSendQueue.end(), r.sequence,
                                    [](U32 seq, const EventRecord& e) { return S32(seq - e.sequence) < 0; });
        if (pos != mOrderedSendQueue.begin() && std::prev(pos)->sequence == r.sequence)
            continue;
        // Makes writePacket send one further copy in the packet after the resend.
        r.resent = true;
        mOrderedSendQueue.insert(pos, std::move(r));
        resend = true;
    }
    notify->unordered.clear();
    notify->ordered.clear();
    if (resend)
        noteDataQueued(true);
}

// True when the packet holds an ordered event still unacknowledged, even if its copy was already
// queued. The notify is left intact, since the packet itself may yet be reported received or
// dropped.
bool EventConnection::queueProbeCopies(PacketNotify* pnotify)
{
    EventPacketNotify* notify = static_cast<EventPacketNotify*>(pnotify);
    bool queued = false;
    for (const EventRecord& r : notify->ordered) {
        if (!mOrderedUnacked.count(r.sequence))
            continue;
        queued = true;
        if (!HoldsSequence(mEchoQueue, r.sequence)) {
            mEchoQueue.push_back(r);
            mEchoQueue.back().resent = false;
        }
    }
    return queued;
}

void EventConnection::packetReceived(PacketNotify* pnotify)
{
    EventPacketNotify* notify = static_cast<EventPacketNotify*>(pnotify);
    for (EventRecord& r : notify->unordered) {
        if (r.event->getGuaranteeType() != NetEvent::Unguaranteed)
            --mGuaranteedInFlight;
        r.event->notifyDelivered(this, true);
    }
    for (EventRecord& r : notify->ordered) {
        // Several packets may carry the same event. The first acknowledgement erases the sequence
        // and reports delivery; later ones find nothing, and queued copies are discarded when next
        // looked at.
        if (mOrderedUnacked.erase(r.sequence)) // a copy may have been acknowledged before
            r.event->notifyDelivered(this, true);
    }
    notify->unordered.clear();
    notify->ordered.clear();
}

void EventConnection::writeConnectRequest(BitStream* stream)
{
    NetConnection::writeConnectRequest(stream);
    stream->write(NetClassRep::getNetClassCount(U32(getNetClassGroup()), NetClassTypeEvent));
}

bool EventConnection::readConnectRequest(BitStream* stream, const char** errorString)
{
    if (!NetConnection::readConnectRequest(stream, errorString))
        return false;
    U32 count = 0;
    stream->read(&count);
    U32 group = U32(getNetClassGroup());
    U32 own = NetClassRep::getNetClassCount(group, NetClassTypeEvent);
    if (!stream->isValid() || count == 0) {
        *errorString = "CHR_INVALID";
        return false;
    }
    // The smaller count wins. With 41 classes here, a peer with 45 gets 41, while a peer with 38
    // is accepted only if 38 is a version border.
    if (own <= count)
        mEventClassCount = own;
    else if (NetClassRep::isVersionBorderCount(group, NetClassTypeEvent, count))
        mEventClassCount = count;
    else {
        *errorString = "CHR_INVALID";
        return false;
    }
    return true;
}

// Sends the count chosen in readConnectRequest, which must therefore have run first.
void EventConnection::writeConnectAccept(BitStream* stream)
{
    NetConnection::writeConnectAccept(stream);
    stream->write(mEventClassCount);
}

bool EventConnection::readConnectAccept(BitStream* stream, const char** errorString)
{
    if (!NetConnection::readConnectAccept(stream, errorString))
        return false;
    U32 count = 0;
    stream->read(&count);
    U32 group = U32(getNetClassGroup());
    U32 own = NetClassRep::getNetClassCount(group, NetClassTypeEvent);
    // The answer may not exceed the classes known here and must fall on a version border, so both
    // ends number the same set.
    if (!stream->isValid() || count == 0 || count > own ||
        !NetClassRep::isVersionBorderCount(group, NetClassTypeEvent, count)) {
        *errorString = "Invalid connect accept";
        return false;
    }
    mEventClassCount = count;
    return true;
}

} // namespace TNL
