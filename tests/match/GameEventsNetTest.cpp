// The network forms of the match events: sizes, the serve invariant, and what reaches the
// receiving side.

#include "match/GameEventsNet.h"

#include "netlib/BitStream.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

using namespace TNL;

namespace {

// Keeps copies of the delivered events, so a test can still read them after the sent and received
// objects have been released.
struct Sink : RemoteEventSink {
    std::vector<BallEvent> balls;
    std::vector<ControlEvent> controls;
    void onRemoteBallEvent(EventConnection*, const BallEvent& e) override { balls.push_back(e); }
    void onRemoteControlEvent(EventConnection*, const ControlEvent& e) override { controls.push_back(e); }
};

// The sink registration is program-wide. Undoing it in the destructor also covers a test that
// returns early from an ASSERT, so no pointer to a dead Sink stays registered.
struct SinkScope {
    Sink sink;
    SinkScope() { SetRemoteEventSink(&sink); }
    ~SinkScope() { SetRemoteEventSink(nullptr); }
};

BallEvent Ball(BallEventType type, EventTime t)
{
    BallEvent e(type, {0.1f, 0.2f, 0.3f}, {1, 2, -3}, {0, 1, 0}, 5.0f, CourtRotation{0.25f, -0.001f, 12}, t);
    // The impulse is not a constructor argument, so it is set afterwards. A value other than zero
    // lets the delivery test see that it crossed.
    e.impulse = 2.0f;
    return e;
}

// Packs the event and unpacks it into a fresh one of the same class, then processes it.
template <class E>
RefPtr<E> Transfer(E& sent, U32* bits = nullptr)
{
    // No connection is involved: pack, unpack and process all get null, so only the stream carries
    // data from one object to the other.
    BitStream s;
    sent.pack(nullptr, &s);
    if (bits)
        *bits = s.getBitPosition();
    RefPtr<E> got = new E;
    // The reader gets whole bytes, so up to seven padding bits may follow the event. 515 bits, for
    // instance, arrive as 65 bytes.
    BitStream in(s.getBuffer(), s.getBytePosition());
    got->unpack(nullptr, &in);
    EXPECT_TRUE(in.isValid());
    got->process(nullptr);
    return got;
}

} // namespace

TEST(GameEventsNet, SizesAndDelivery)
{
    SinkScope scope;
    RefPtr<NetBallEvent> ball = new NetBallEvent(Ball(BallEventType::Strike, EventTime(3, 40)));
    EXPECT_EQ(ball->getGuaranteeType(), NetEvent::GuaranteedOrdered);
    EXPECT_EQ(ball->getEventDirection(), NetEvent::DirAny);
    // One lost packet must not hold the ball at the far paddle for a round trip.
    EXPECT_TRUE(ball->isRepeatedUntilAcknowledged());
    EXPECT_TRUE(RefPtr<NetBallEvent>(new NetBallEvent)->isRepeatedUntilAcknowledged()) << "as received too";
    U32 bits = 0;
    Transfer(*ball, &bits);
    // 3 bits of type, 64 of time stamp, 13 floats of 32 bits and 32 bits of ticksToChange: 3 + 64
    // + 416 + 32 = 515.
    EXPECT_EQ(bits, 515u);
    ASSERT_EQ(scope.sink.balls.size(), 1u);
    EXPECT_EQ(scope.sink.balls[0].time, EventTime(3, 40));
    EXPECT_EQ(scope.sink.balls[0].type, BallEventType::Strike);
    EXPECT_EQ(scope.sink.balls[0].impulse, 2.0f);
    EXPECT_EQ(scope.sink.balls[0].rotation.ticksToChange, 12);

    ControlEvent c(EventTime(1, 2));
    c.type = ControlEventType::MoveHeld;
    c.aimX = 0.4f;
    RefPtr<NetControlEvent> control = new NetControlEvent(c);
    EXPECT_EQ(control->getGuaranteeType(), NetEvent::Unguaranteed);
    EXPECT_FALSE(control->isRepeatedUntilAcknowledged());
    EXPECT_EQ(control->getEventDirection(), NetEvent::DirAny);
    Transfer(*control, &bits);
    // 2 bits of type, 64 of time stamp and 6 floats: 2 + 64 + 192 = 258.
    EXPECT_EQ(bits, 258u);
    ASSERT_EQ(scope.sink.controls.size(), 1u);
    EXPECT_EQ(scope.sink.controls[0].type, ControlEventType::MoveHeld);
    EXPECT_EQ(scope.sink.controls[0].aimX, 0.4f);
}

TEST(GameEventsNet, ServeMustBeInTheFirstTrip)
{
    EXPECT_NO_THROW(NetBallEvent(Ball(BallEventType::Launch, EventTime(0, 17))));
    // The trip is the first number of the stamp. A Launch is refused at trip 1, while a Strike
    // with the same stamp passes, so the check depends on the type and the trip together.
    EXPECT_THROW(NetBallEvent(Ball(BallEventType::Launch, EventTime(1, 0))), std::invalid_argument);
    EXPECT_NO_THROW(NetBallEvent(Ball(BallEventType::Strike, EventTime(1, 0))));
}

TEST(GameEventsNet, BadBallEventsFromThePeerAreDropped)
{
    SinkScope scope;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<BallEvent> bad;
    // The two values that fit the three type bits but lie past the last named type, 5.
    for (int type : {6, 7}) {
        BallEvent e = Ball(BallEventType::Strike, EventTime(2, 2));
        e.type = BallEventType(type);
        bad.push_back(e);
    }
    BallEvent e = Ball(BallEventType::Strike, EventTime(2, 2));
    e.position.x = nan;
    bad.push_back(e);
    e = Ball(BallEventType::Strike, EventTime(2, 2));
    e.velocity.z = inf;
    bad.push_back(e);
    e = Ball(BallEventType::Strike, EventTime(2, 2));
    e.rotation.speed = -inf;
    bad.push_back(e);
    e = Ball(BallEventType::Strike, EventTime(2, 2));
    e.spin = nan;
    bad.push_back(e);
    for (BallEvent& b : bad) {
        RefPtr<NetBallEvent> sent = new NetBallEvent(b);
        // Transfer expects the stream to stay valid, so these events are refused for their
        // contents and not for a short read.
        Transfer(*sent);
    }
    EXPECT_TRUE(scope.sink.balls.empty());

    // Without a sink the Game gets the events; with no match running it ignores them.
    SetRemoteEventSink(nullptr);
    RefPtr<NetBallEvent> good = new NetBallEvent(Ball(BallEventType::Strike, EventTime(2, 2)));
    Transfer(*good);
    RefPtr<NetControlEvent> control = new NetControlEvent(ControlEvent(EventTime(2, 2)));
    Transfer(*control);
    // The sink object still exists but is no longer registered, so an empty list shows that
    // nothing reached it by the old pointer.
    EXPECT_TRUE(scope.sink.balls.empty());
}
