/*
 * Turns match events into bits and back, gives them readable names and tests their numbers. Each
 * writer has a reader that must take the same fields in the same order and widths, since nothing
 * in the stream marks where a field begins. The readers decode without judging the values;
 * isFinite and IsValidBallEventType are there for the receiver to call afterwards.
 */
#include "match/GameEvents.h"

#include "netlib/BitStream.h"

#include <cmath>
#include <stdexcept>

std::string EventTime::toString() const
{
    // The signed casts print the unset value 0xFFFFFFFF as -1, so a default EventTime reads
    // "-1:-1".
    return std::to_string(int32_t(trip)) + ":" + std::to_string(int32_t(tick));
}

const char* BallEventTypeName(BallEventType type)
{
    static const char* const names[BallEventTypeCount] = {"Launch", "Strike", "Exit Bounds", "Exit My End",
                                                          "Exit Opp End", "Below Min Speed"};
    int32_t v = int32_t(type);
    if (!IsValidBallEventType(v))
        throw std::invalid_argument("BallEventTypeName: type out of range");
    return names[v];
}

namespace {

bool Finite(const gfx::Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

using TNL::BitStream;

void PutF(BitStream* s, float v) { s->write(v); }
float GetF(BitStream* s)
{
    float v = 0.0f;
    s->read(&v);
    return v;
}

void PutVec(BitStream* s, const gfx::Vec3& v)
{
    PutF(s, v.x);
    PutF(s, v.y);
    PutF(s, v.z);
}

gfx::Vec3 GetVec(BitStream* s)
{
    gfx::Vec3 v;
    // One statement per part fixes the order x, y, z; as arguments of a single call the reads
    // could run in any order.
    v.x = GetF(s);
    v.y = GetF(s);
    v.z = GetF(s);
    return v;
}

// Both event kinds stamp their time the same way.
void PutTime(BitStream* s, const EventTime& t)
{
    s->writeInt(t.trip, 32);
    s->writeInt(t.tick, 32);
}

EventTime GetTime(BitStream* s)
{
    EventTime t;
    t.trip = s->readInt(32);
    t.tick = s->readInt(32);
    return t;
}

} // namespace

bool BallEvent::isFinite() const
{
    return Finite(position) && Finite(velocity) && Finite(spinAxis) && std::isfinite(spin) && std::isfinite(impulse) &&
           std::isfinite(rotation.angle) && std::isfinite(rotation.speed);
}

bool ControlEvent::isFinite() const
{
    return std::isfinite(aimX) && std::isfinite(aimY) && std::isfinite(pullScale) && Finite(normal);
}

void WriteBallEvent(BitStream* s, const BallEvent& e)
{
    // 3 type bits, 64 for the stamp, 288 for three vectors and 64 for spin and impulse make 419;
    // the rotation's 96 bring the total to BallEventBits, 515.
    s->writeInt(uint32_t(e.type), BallEventTypeBits);
    PutTime(s, e.time);
    PutVec(s, e.position);
    PutVec(s, e.velocity);
    PutVec(s, e.spinAxis);
    PutF(s, e.spin);
    PutF(s, e.impulse);
    WriteCourtRotation(s, e.rotation);
}

void ReadBallEvent(BitStream* s, BallEvent& e)
{
    BallEvent t;
    // Types 6 and 7 fit the bits and come through; the Game drops them.
    t.type = BallEventType(int32_t(s->readInt(BallEventTypeBits)));
    t.time = GetTime(s);
    t.position = GetVec(s);
    t.velocity = GetVec(s);
    t.spinAxis = GetVec(s);
    t.spin = GetF(s);
    t.impulse = GetF(s);
    ReadCourtRotation(s, t.rotation);
    // One check after the last read covers them all; on failure e keeps every value it had.
    if (!s->isValid())
        return;
    e.time = t.time;
    e.type = t.type;
    e.position = t.position;
    e.velocity = t.velocity;
    e.spinAxis = t.spinAxis;
    e.spin = t.spin;
    e.impulse = t.impulse;
    e.rotation = t.rotation;
}

void WriteControlEvent(BitStream* s, const ControlEvent& e)
{
    s->writeInt(uint32_t(e.type), ControlEventTypeBits);
    PutTime(s, e.time);
    PutF(s, e.aimX);
    PutF(s, e.aimY);
    PutF(s, e.pullScale);
    PutVec(s, e.normal);
}

void ReadControlEvent(BitStream* s, ControlEvent& e)
{
    ControlEvent t;
    // Two bits hold 0 to 3, exactly the four enumerators, so unlike a ball event's type this one
    // needs no range check.
    t.type = ControlEventType(int32_t(s->readInt(ControlEventTypeBits)));
    t.time = GetTime(s);
    t.aimX = GetF(s);
    t.aimY = GetF(s);
    t.pullScale = GetF(s);
    t.normal = GetVec(s);
    if (!s->isValid())
        return;
    e.time = t.time;
    e.type = t.type;
    e.aimX = t.aimX;
    e.aimY = t.aimY;
    e.pullScale = t.pullScale;
    e.normal = t.normal;
}
