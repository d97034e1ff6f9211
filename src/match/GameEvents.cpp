/*
 * Turns match events into text, tests their numbers and moves them through bit streams; each
 * writer and its reader share one eventwire field list, so sending and receiving follow the same
 * layout.
 */
#include "match/GameEvents.h"

#include "match/GameEventsWire.h"

#include <cmath>
#include <stdexcept>

std::string EventTime::toString() const
{
    // The signed casts print the "no time yet" stamp as -1:-1 rather than 4294967295:4294967295.
    return std::to_string(int32_t(trip)) + ":" + std::to_string(int32_t(tick));
}

const char* BallEventTypeName(BallEventType type)
{
    static const char* const names[BallEventTypeCount] = {"Launch", "Strike", "Exit Bounds", "Exit My End",
                                                          "Exit Opp End", "Below Min Speed"};
    int32_t v = int32_t(type);
    // The enum can hold any int32_t, so a value such as 6 would index past the six names.
    if (!IsValidBallEventType(v))
        throw std::invalid_argument("BallEventTypeName: type out of range");
    return names[v];
}

namespace {

bool Finite(const gfx::Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

bool BallEvent::isFinite() const
{
    return Finite(position) && Finite(velocity) && Finite(spinAxis) && std::isfinite(spin) && std::isfinite(impulse) &&
           std::isfinite(rotation.angle) && std::isfinite(rotation.speed);
}

bool ControlEvent::isFinite() const
{
    // Only floats are tested, since the integer type and time stamp cannot be NaN or infinite.
    return std::isfinite(aimX) && std::isfinite(aimY) && std::isfinite(pullScale) && Finite(normal);
}

void WriteBallEvent(TNL::BitStream* s, const BallEvent& e)
{
    eventwire::Write(s, e, eventwire::BallEventFields);
}
void ReadBallEvent(TNL::BitStream* s, BallEvent& e)
{
    eventwire::Read(s, e, eventwire::BallEventFields);
}

// Both peers need the same field list, or the bits decode into wrong fields.
void WriteControlEvent(TNL::BitStream* s, const ControlEvent& e)
{
    eventwire::Write(s, e, eventwire::ControlEventFields);
}
void ReadControlEvent(TNL::BitStream* s, ControlEvent& e)
{
    eventwire::Read(s, e, eventwire::ControlEventFields);
}
