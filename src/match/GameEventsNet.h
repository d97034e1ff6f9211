#pragma once
// The network forms of the match events: NetBallEvent (guaranteed and ordered) and
// NetControlEvent (unguaranteed: may be lost, never repeated), both in the game class group.

#include "match/GameEvents.h"

#include "netlib/NetClassRep.h"
#include "netlib/NetEvent.h"

namespace TNL {
class EventConnection;
}

// Where received match events go. The network layer above implements it: it knows which
// connection is the current match link, and hands only that link's events to the Game. With
// none installed, received events go straight to gGame.
class RemoteEventSink {
public:
    virtual ~RemoteEventSink() = default;
    virtual void onRemoteBallEvent(TNL::EventConnection* from, const BallEvent& event) = 0;
    virtual void onRemoteControlEvent(TNL::EventConnection* from, const ControlEvent& event) = 0;
};

// The caller keeps ownership; null removes the sink.
void SetRemoteEventSink(RemoteEventSink* sink);
RemoteEventSink* GetRemoteEventSink();

class NetBallEvent : public TNL::NetEvent {
public:
    // Empty, for the class registration's create before unpacking.
    NetBallEvent();
    // A copy of the event; a Launch must be of trip 0 (std::invalid_argument otherwise).
    explicit NetBallEvent(const BallEvent& event);

    void pack(TNL::EventConnection* ps, TNL::BitStream* stream) override;
    void unpack(TNL::EventConnection* ps, TNL::BitStream* stream) override;
    // Hands the event on, unless its type is unknown or a value is not finite.
    void process(TNL::EventConnection* ps) override;

    BallEvent event;

    TNL_DECLARE_CLASS(NetBallEvent);
};

class NetControlEvent : public TNL::NetEvent {
public:
    NetControlEvent();
    explicit NetControlEvent(const ControlEvent& event);

    void pack(TNL::EventConnection* ps, TNL::BitStream* stream) override;
    void unpack(TNL::EventConnection* ps, TNL::BitStream* stream) override;
    void process(TNL::EventConnection* ps) override;

    ControlEvent event;

    TNL_DECLARE_CLASS(NetControlEvent);
};
