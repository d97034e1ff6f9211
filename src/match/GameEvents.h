#pragma once
// Timed match events. The two simulations agree on the ball through these: a BallEvent says
// what happened to the ball and carries its whole state, a ControlEvent one paddle's controls.
// The Game keeps the other side's events in a queue ordered by their stamps.

#include "framework/RkList.h"
#include "gfx/Math3D.h"
#include "match/Records.h"

#include <cstdint>
#include <string>

// The stamp of an event: strikes since the last serve or phase change, then running steps
// since the last strike. Ordered by trip, then tick, both unsigned.
struct EventTime {
    uint32_t trip = 0xFFFFFFFFu;  // (-1, -1): no time yet; after every real stamp
    uint32_t tick = 0xFFFFFFFFu;

    constexpr EventTime() = default;
    constexpr EventTime(uint32_t trip_, uint32_t tick_) : trip(trip_), tick(tick_) {}

    // Every phase change.
    void clear() { trip = 0, tick = 0; }
    // Every strike.
    void nextTrip() { ++trip, tick = 0; }

    constexpr bool operator==(const EventTime& o) const { return trip == o.trip && tick == o.tick; }
    constexpr bool operator!=(const EventTime& o) const { return !(*this == o); }
    constexpr bool operator<=(const EventTime& o) const { return trip < o.trip || (trip == o.trip && tick <= o.tick); }
    constexpr bool operator>(const EventTime& o) const { return !(*this <= o); }
    constexpr bool operator<(const EventTime& o) const { return trip < o.trip || (trip == o.trip && tick < o.tick); }
    constexpr bool operator>=(const EventTime& o) const { return !(*this < o); }

    // "%d:%d" of trip and tick.
    std::string toString() const;
};

// Scoped: the names are too common for the global namespace.
enum class BallEventType : int32_t {
    Launch = 0,
    Strike = 1,
    ExitBounds = 2,
    ExitMyEnd = 3,   // seen from the side that raised the event
    ExitOppEnd = 4,
    BelowMinSpeed = 5,
};
constexpr int BallEventTypeCount = 6;
constexpr int BallEventTypeBits = 3;

// "Launch", "Strike", "Exit Bounds", "Exit My End", "Exit Opp End", "Below Min Speed".
// A type above 5 breaks an invariant (std::invalid_argument): check received types first.
const char* BallEventTypeName(BallEventType type);
inline bool IsValidBallEventType(int32_t type) { return type >= 0 && type < BallEventTypeCount; }

enum class ControlEventType : int32_t {
    Swing = 0,     // start a swing
    Move = 1,      // follow the aim point
    MoveHeld = 2,  // the same with the right button or a Ctrl key held
    None = 3,      // as constructed
};
constexpr int ControlEventTypeBits = 2;

class GameEvent : public RkListItem<GameEvent*> {
public:
    explicit GameEvent(const EventTime& t) : time(t) {}
    // A copy has the time and the payload; its list links are its own (empty).
    GameEvent(const GameEvent& o) : RkListItem<GameEvent*>(), time(o.time) {}
    GameEvent& operator=(const GameEvent& o)
    {
        time = o.time;
        return *this;
    }
    virtual ~GameEvent() = default;

    virtual GameEvent* clone() const = 0;
    virtual EventTime getTime() const { return time; }

    EventTime time;
};

class BallEvent : public GameEvent {
public:
    explicit BallEvent(const EventTime& t = EventTime()) : GameEvent(t) {}
    // From the ball's state; impulse 0 (the ball simulation sets it for strikes).
    BallEvent(BallEventType type_, const gfx::Vec3& position_, const gfx::Vec3& velocity_, const gfx::Vec3& spinAxis_,
              float spin_, const CourtRotation& rotation_, const EventTime& t)
        : GameEvent(t), type(type_), position(position_), velocity(velocity_), spinAxis(spinAxis_), spin(spin_),
          rotation(rotation_)
    {
    }

    GameEvent* clone() const override { return new BallEvent(*this); }

    // Position, velocity, spin axis, spin, impulse and the rotation's angle and speed are all
    // finite. Received events that are not are dropped.
    bool isFinite() const;

    BallEventType type = BallEventType::Launch;
    gfx::Vec3 position;
    gfx::Vec3 velocity;
    gfx::Vec3 spinAxis;
    float spin = 0.0f;     // radians per second
    float impulse = 0.0f;  // length of a strike's change of velocity; 0 otherwise
    CourtRotation rotation;
};

class ControlEvent : public GameEvent {
public:
    explicit ControlEvent(const EventTime& t = EventTime()) : GameEvent(t) {}

    GameEvent* clone() const override { return new ControlEvent(*this); }

    // Aim, pull scale and normal are all finite.
    bool isFinite() const;

    ControlEventType type = ControlEventType::None;
    float aimX = 0.0f;
    float aimY = 0.0f;
    float pullScale = 0.0f;
    gfx::Vec3 normal{0.0f, 0.0f, 1.0f};
};

// Wire forms, after the event id: 515 bits for a ball event, 258 for a control event.
// Readers decode into a copy and hand it over only when the stream is still valid.
constexpr int BallEventBits = 515;
constexpr int ControlEventBits = 258;
namespace TNL {
class BitStream;
}
void WriteBallEvent(TNL::BitStream* s, const BallEvent& e);
void ReadBallEvent(TNL::BitStream* s, BallEvent& e);
void WriteControlEvent(TNL::BitStream* s, const ControlEvent& e);
void ReadControlEvent(TNL::BitStream* s, ControlEvent& e);
