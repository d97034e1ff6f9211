#pragma once
// Events: counted objects that pack themselves into a connection's packets.

#include "netlib/BitStream.h"
#include "netlib/Object.h"

namespace TNL {

class EventConnection;

class NetEvent : public Object {
public:
    enum GuaranteeType {
        GuaranteedOrdered = 0,
        Guaranteed = 1,
        Unguaranteed = 2,
    };
    enum EventDirection {
        DirUnset = 0,
        DirAny = 1,
        DirServerToClient = 2,
        DirClientToServer = 3,
    };

    // There is no public setter for either value: a subclass that passes nothing gets
    // GuaranteedOrdered and DirAny, so one that may be lost or runs one way has to say so here.
    NetEvent(GuaranteeType guarantee = GuaranteedOrdered, EventDirection direction = DirAny)
        : mGuaranteeType(guarantee), mEventDirection(direction)
    {
    }

    virtual void pack(EventConnection* ps, BitStream* bstream) = 0;
    virtual void unpack(EventConnection* ps, BitStream* bstream) = 0;
    virtual void process(EventConnection* ps) = 0;

    virtual void notifyPosted(EventConnection*) {}
    virtual void notifySent(EventConnection*) {}
    virtual void notifyDelivered(EventConnection*, bool) {}

    GuaranteeType getGuaranteeType() const { return mGuaranteeType; }
    EventDirection getEventDirection() const { return mEventDirection; }
    // A guaranteed-ordered event marked so rides again in every following packet until the
    // far end acknowledges it, so that one lost packet costs it no more than a packet
    // interval. Meant for events that are few and small; the receiver drops the copies by
    // their sequence. Other guarantee types ignore the mark.
    void setRepeatedUntilAcknowledged(bool repeated) { mRepeatedUntilAcknowledged = repeated; }
    bool isRepeatedUntilAcknowledged() const
    {
        return mRepeatedUntilAcknowledged && mGuaranteeType == GuaranteedOrdered;
    }

protected:
    GuaranteeType mGuaranteeType;
    EventDirection mEventDirection;
    bool mRepeatedUntilAcknowledged = false;
};

} // namespace TNL
