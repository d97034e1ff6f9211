#include "match/GameEventsNet.h"

#include "match/Game.h"

#include <stdexcept>

namespace {
// Not owned, and process calls through it, so a sink must be replaced or removed with null before
// it is destroyed.
RemoteEventSink* gRemoteEventSink = nullptr;
}

void SetRemoteEventSink(RemoteEventSink* sink)
{
    gRemoteEventSink = sink;
}

RemoteEventSink* GetRemoteEventSink()
{
    return gRemoteEventSink;
}

// Ball events are few and small, and a late one leaves the ball resting at the far paddle:
// each rides in the following packets too until the far end has it.
NetBallEvent::NetBallEvent() : TNL::NetEvent(GuaranteedOrdered, DirAny), event(EventTime())
{
    setRepeatedUntilAcknowledged(true);
}

NetBallEvent::NetBallEvent(const BallEvent& e) : TNL::NetEvent(GuaranteedOrdered, DirAny), event(e)
{
    setRepeatedUntilAcknowledged(true);
    // A serve always happens in the first trip.
    if (e.type == BallEventType::Launch && e.time.trip != 0)
        throw std::invalid_argument("NetBallEvent: Launch outside the first trip");
}

void NetBallEvent::pack(TNL::EventConnection*, TNL::BitStream* stream)
{
    WriteBallEvent(stream, event);
}

void NetBallEvent::unpack(TNL::EventConnection*, TNL::BitStream* stream)
{
    ReadBallEvent(stream, event);
}

void NetBallEvent::process(TNL::EventConnection* ps)
{
    // Peer data: an unknown type or a value that is not finite never reaches the ball.
    if (!IsValidBallEventType(int32_t(event.type)) || !event.isFinite())
        return;
    if (gRemoteEventSink)
        gRemoteEventSink->onRemoteBallEvent(ps, event);
    else
        gGame.onRemoteBallEvent(event);
}

// The unset stamp stays until unpack succeeds, as ReadControlEvent changes nothing on an invalid
// stream.
NetControlEvent::NetControlEvent() : TNL::NetEvent(Unguaranteed, DirAny), event(EventTime()) {}

NetControlEvent::NetControlEvent(const ControlEvent& e) : TNL::NetEvent(Unguaranteed, DirAny), event(e) {}

void NetControlEvent::pack(TNL::EventConnection*, TNL::BitStream* stream)
{
    WriteControlEvent(stream, event);
}

void NetControlEvent::unpack(TNL::EventConnection*, TNL::BitStream* stream)
{
    ReadControlEvent(stream, event);
}

void NetControlEvent::process(TNL::EventConnection* ps)
{
    // The Game checks the control values itself when it applies them.
    if (gRemoteEventSink)
        gRemoteEventSink->onRemoteControlEvent(ps, event);
    else
        gGame.onRemoteControlEvent(event);
}

// Registration lets the receiving side create the object from its class id, through the
// constructor without arguments.
TNL_IMPLEMENT_NETEVENT(NetBallEvent, TNL::NetClassGroupGameMask, 0);
TNL_IMPLEMENT_NETEVENT(NetControlEvent, TNL::NetClassGroupGameMask, 0);
