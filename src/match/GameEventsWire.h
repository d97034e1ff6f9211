#pragma once
// The match events' wire fields, each event's listed once. The writer, the reader and the bit
// counter all walk the same list, so the two ends of a link cannot disagree on order or width.

#include "match/GameEvents.h"

#include "netlib/BitStream.h"

#include <cstdint>

namespace eventwire {

// Enumerations and counters travel in the width given; floats, vectors and the court
// rotation in their full form.
struct Writer {
    TNL::BitStream* s;
    template <class T> void bits(const T& v, int width) { s->writeInt(uint32_t(int32_t(v)), uint8_t(width)); }
    void operator()(float v) { s->write(v); }
    void operator()(const gfx::Vec3& v)
    {
        (*this)(v.x);
        (*this)(v.y);
        (*this)(v.z);
    }
    void operator()(const EventTime& t)
    {
        bits(t.trip, 32);
        bits(t.tick, 32);
    }
    void operator()(const CourtRotation& r) { WriteCourtRotation(s, r); }
};

struct Reader {
    TNL::BitStream* s;
    // The value is taken as read: a type off the table comes through for the receiver to judge.
    template <class T> void bits(T& v, int width) { v = T(int32_t(s->readInt(uint8_t(width)))); }
    void operator()(float& v) { s->read(&v); }
    void operator()(gfx::Vec3& v)
    {
        (*this)(v.x);
        (*this)(v.y);
        (*this)(v.z);
    }
    void operator()(EventTime& t)
    {
        bits(t.trip, 32);
        bits(t.tick, 32);
    }
    void operator()(CourtRotation& r) { ReadCourtRotation(s, r); }
};

struct BitCounter {
    int total = 0;
    template <class T> void bits(const T&, int width) { total += width; }
    void operator()(float) { total += 32; }
    void operator()(const gfx::Vec3&) { total += 3 * 32; }
    void operator()(const EventTime&) { total += 2 * 32; }
    void operator()(const CourtRotation&) { total += CourtRotationBits; }
};

template <class Event, class Fields> void Write(TNL::BitStream* s, const Event& e, Fields fields)
{
    Writer w{s};
    fields(w, e);
}

// Decodes into a copy and hands it over only when the stream is still valid.
template <class Event, class Fields> void Read(TNL::BitStream* s, Event& e, Fields fields)
{
    Event t;
    Reader r{s};
    fields(r, t);
    if (s->isValid())
        e = t;
}

template <class Event, class Fields> int Bits(Fields fields)
{
    BitCounter c;
    const Event e;
    fields(c, e);
    return c.total;
}

constexpr auto BallEventFields = [](auto& io, auto& e) {
    io.bits(e.type, BallEventTypeBits);
    io(e.time);
    io(e.position);
    io(e.velocity);
    io(e.spinAxis);
    io(e.spin);
    io(e.impulse);
    io(e.rotation);
};

constexpr auto ControlEventFields = [](auto& io, auto& e) {
    io.bits(e.type, ControlEventTypeBits);
    io(e.time);
    io(e.aimX);
    io(e.aimY);
    io(e.pullScale);
    io(e.normal);
};

} // namespace eventwire
