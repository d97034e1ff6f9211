// Event stamps and their order, the event records, and their wire forms.

#include "match/GameEvents.h"
#include "match/GameEventsWire.h"

#include "netlib/BitStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using TNL::BitStream;

TEST(EventTime, Order)
{
    // The default stamp has all bits set, which makes it the largest value under the unsigned
    // comparison.
    const EventTime none;
    struct Case {
        EventTime a, b;
        bool lessEq, greater, equal;
    } cases[] = {
        {{0, 5}, {1, 0}, true, false, false},
        {{1, 0}, {0, 5}, false, true, false},
        {{2, 7}, {2, 7}, true, false, true},
        {{2, 6}, {2, 7}, true, false, false},
        {{3, 0}, none, true, false, false},  // the default is after every real stamp
        {none, {0xFFFFFFFEu, 0xFFFFFFFFu}, false, true, false},
        {none, none, true, false, true},
        {{0x80000000u, 0}, {1, 0}, false, true, false},  // unsigned, not signed
    };
    // Each pair goes through all three operators. In every row greater is the opposite of lessEq,
    // so the order is total and the default stamp needs no special treatment by callers.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a <= c.b, c.lessEq) << c.a.toString() << " vs " << c.b.toString();
        EXPECT_EQ(c.a > c.b, c.greater) << c.a.toString() << " vs " << c.b.toString();
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.toString() << " vs " << c.b.toString();
    }
    // Printing is signed although ordering is unsigned, so the all-ones default reads as -1 in
    // both halves.
    EXPECT_EQ(none.toString(), "-1:-1");
    EXPECT_EQ(EventTime(3, 14).toString(), "3:14");
    EventTime t(4, 9);
    // Moving to the next trip also restarts the second number: 4:9 becomes 5:0, not 5:9.
    t.nextTrip();
    EXPECT_EQ(t, EventTime(5, 0));
    // Clearing gives 0:0, a real stamp that sorts first. It does not give back the default, which
    // sorts last.
    t.clear();
    EXPECT_EQ(t, EventTime(0, 0));
}

TEST(GameEvents, TypeNames)
{
    const char* names[] = {"Launch", "Strike", "Exit Bounds", "Exit My End", "Exit Opp End", "Below Min Speed"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(BallEventTypeName(BallEventType(i)), names[i]);
    // Type 6 can arrive from the wire, so a caller that names a received type has to check it
    // first or be ready for the exception.
    EXPECT_THROW(BallEventTypeName(BallEventType(6)), std::invalid_argument);
    EXPECT_THROW(BallEventTypeName(BallEventType(-1)), std::invalid_argument);
}

TEST(GameEvents, ConstructionAndCopies)
{
    ControlEvent c(EventTime(1, 2));
    EXPECT_EQ(c.type, ControlEventType::None);
    EXPECT_EQ(c.normal.z, 1.0f);
    EXPECT_EQ(c.aimX, 0.0f);

    BallEvent b(BallEventType::Strike, {1, 2, 3}, {4, 5, 6}, {0, 1, 0}, 7.0f, CourtRotation{0.5f, 0.01f, 30}, EventTime(2, 9));
    // The constructor leaves the impulse at zero; whoever needs one sets it after construction.
    EXPECT_EQ(b.impulse, 0.0f);
    EXPECT_EQ(b.rotation.ticksToChange, 30);

    // A clone is a copy of the same class with its own (empty) list links.
    RkList<GameEvent*> queue;
    // The original is listed before it is cloned. Only then can the owner check below tell whether
    // the clone took over the links.
    queue.pushFront(&b);
    std::unique_ptr<GameEvent> copy(b.clone());
    auto* ball = dynamic_cast<BallEvent*>(copy.get());
    // The cast result is dereferenced from here on, so a failure has to end the test.
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->getTime(), EventTime(2, 9));
    EXPECT_EQ(ball->position.y, 2.0f);
    EXPECT_EQ(ball->owner(), nullptr);
    queue.pushFront(ball);  // can be listed on its own
    EXPECT_EQ(queue.head(), ball);
    // The list only links the events: one lives on the stack and the other belongs to the
    // unique_ptr. They are unlinked here because copy, declared after queue, is destroyed before
    // it.
    queue.clear();
}

TEST(GameEvents, Finiteness)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    BallEvent ok(BallEventType::Launch, {0, 0, 1}, {0, 0, 5}, {1, 0, 0}, 2.0f, CourtRotation{}, EventTime(0, 0));
    // The starting event has to be finite, or the loop below would pass whatever field it spoiled.
    EXPECT_TRUE(ok.isFinite());
    for (float v : bad) {
        // One field is spoiled at a time in a fresh copy, so a field left out of isFinite shows up
        // by its index. The 13 slots are the event's floats; type, stamp and ticksToChange are not
        // floats and cannot be NaN or infinite.
        for (int field = 0; field < 13; ++field) {
            BallEvent e = ok;
            float* slots[] = {&e.position.x, &e.position.y, &e.position.z, &e.velocity.x, &e.velocity.y,
                              &e.velocity.z, &e.spinAxis.x, &e.spinAxis.y, &e.spinAxis.z, &e.spin,
                              &e.impulse, &e.rotation.angle, &e.rotation.speed};
            *slots[field] = v;
            EXPECT_FALSE(e.isFinite()) << field;
        }
        // The same for the six floats of a control event, each time on a newly built one.
        for (int field = 0; field < 6; ++field) {
            ControlEvent e(EventTime(0, 0));
            float* slots[] = {&e.aimX, &e.aimY, &e.pullScale, &e.normal.x, &e.normal.y, &e.normal.z};
            *slots[field] = v;
            EXPECT_FALSE(e.isFinite()) << field;
        }
    }
    EXPECT_TRUE(ControlEvent(EventTime(0, 0)).isFinite());
}

namespace {

// Takes the type as an int so that unnamed types can be built too. The 13 floats all differ, so
// two swapped fields cannot go unnoticed, and the negative values and the very large trip show a
// lost sign or top bit.
BallEvent SampleBall(int type)
{
    BallEvent e(BallEventType(type), {0.25f, -1.5f, 9.75f}, {-3.0f, 0.5f, -12.0f}, {0.0f, 0.6f, 0.8f}, 31.4f,
                CourtRotation{-0.7f, 0.002f, -1}, EventTime(0xFFFFFFFEu, 123456));
    e.impulse = 4.5f;
    return e;
}

// Compares the floats by their bits. With == a NaN would differ from itself and -0.0 would equal
// 0.0. The index printed on failure is the position in the two parallel lists, which must keep the
// same order.
void ExpectSame(const BallEvent& a, const BallEvent& b)
{
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.time, b.time);
    const float* fa[] = {&a.position.x, &a.position.y, &a.position.z, &a.velocity.x, &a.velocity.y, &a.velocity.z,
                         &a.spinAxis.x, &a.spinAxis.y, &a.spinAxis.z, &a.spin, &a.impulse, &a.rotation.angle,
                         &a.rotation.speed};
    const float* fb[] = {&b.position.x, &b.position.y, &b.position.z, &b.velocity.x, &b.velocity.y, &b.velocity.z,
                         &b.spinAxis.x, &b.spinAxis.y, &b.spinAxis.z, &b.spin, &b.impulse, &b.rotation.angle,
                         &b.rotation.speed};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(*fa[i]), std::bit_cast<uint32_t>(*fb[i])) << i;
    EXPECT_EQ(a.rotation.ticksToChange, b.rotation.ticksToChange);
}

} // namespace

TEST(GameEvents, BallEventWireForm)
{
    // Types 6 and 7 fit the three bits and arrive as sent; the Game drops them.
    for (int type : {0, 1, 5, 6, 7}) {
        BallEvent e = SampleBall(type);
        BitStream out;
        WriteBallEvent(&out, e);
        EXPECT_EQ(int(out.getBitPosition()), BallEventBits);
        // The type is written first and fills the lowest three bits of the first byte.
        EXPECT_EQ(out.getBuffer()[0] & 7, type);
        BitStream in(out.getBuffer(), out.getBytePosition());
        BallEvent back;
        ReadBallEvent(&in, back);
        EXPECT_TRUE(in.isValid());
        // The reader has to stop exactly where the writer did, or whatever follows in a packet
        // would be read from the wrong bit.
        EXPECT_EQ(in.getBitPosition(), out.getBitPosition());
        ExpectSame(back, e);
    }
    // NaN payloads cross unchanged; checking is the receiver's business.
    BallEvent nan = SampleBall(1);
    // A signalling NaN: the exponent is all ones and the top mantissa bit is clear. Arithmetic on
    // it would usually set that bit, so an unchanged pattern shows that the float was carried as
    // raw bits.
    nan.velocity.y = std::bit_cast<float>(0x7FA00001u);
    BitStream out;
    WriteBallEvent(&out, nan);
    BitStream in(out.getBuffer(), out.getBytePosition());
    BallEvent back;
    ReadBallEvent(&in, back);
    ExpectSame(back, nan);
    EXPECT_FALSE(back.isFinite());
}

TEST(GameEvents, ControlEventWireForm)
{
    for (ControlEventType type : {ControlEventType::Swing, ControlEventType::MoveHeld, ControlEventType::None}) {
        ControlEvent e(EventTime(3, 77));
        e.type = type;
        e.aimX = -0.3f;
        e.aimY = 0.9f;
        e.pullScale = 1.5f;
        e.normal = {0.1f, 0.2f, -0.97f};
        BitStream out;
        WriteControlEvent(&out, e);
        EXPECT_EQ(int(out.getBitPosition()), ControlEventBits);
        // The control type takes only two bits, the lowest of the first byte.
        EXPECT_EQ(out.getBuffer()[0] & 3, int(type));
        BitStream in(out.getBuffer(), out.getBytePosition());
        ControlEvent back;
        ReadControlEvent(&in, back);
        EXPECT_TRUE(in.isValid());
        EXPECT_EQ(back.type, type);
        EXPECT_EQ(back.time, EventTime(3, 77));
        // Exact equality is right here, because the floats cross at full width without rounding.
        EXPECT_EQ(back.aimX, e.aimX);
        EXPECT_EQ(back.aimY, e.aimY);
        EXPECT_EQ(back.pullScale, e.pullScale);
        EXPECT_EQ(back.normal.z, e.normal.z);
    }
}

TEST(GameEvents, TruncatedEventsAreRefusedWhole)
{
    BallEvent ball = SampleBall(2);
    BitStream outBall;
    WriteBallEvent(&outBall, ball);
    ControlEvent control(EventTime(9, 9));
    control.type = ControlEventType::Move;
    control.aimX = 0.5f;
    BitStream outControl;
    WriteControlEvent(&outControl, control);

    // Tries every length short of the whole event, from 0 to 514 bits. The last case lacks a
    // single bit and must still leave the target alone, so storing fields one by one as they are
    // read would fail.
    for (uint32_t cut = 0; cut < uint32_t(BallEventBits); ++cut) {
        // The stated buffer is a byte longer than the event, so the bit limit set next is what
        // cuts the read short, not the end of the buffer.
        BitStream in(outBall.getBuffer(), outBall.getBytePosition() + 1);
        in.setMaxBitSizes(cut, 0);
        // The target gets a stamp unlike the sent one, so that an overwritten stamp is visible.
        BallEvent target(EventTime(1, 1));
        ReadBallEvent(&in, target);
        EXPECT_FALSE(in.isValid()) << cut;
        EXPECT_EQ(target.time, EventTime(1, 1)) << cut;
        EXPECT_EQ(target.position.z, 0.0f) << cut;
        EXPECT_EQ(target.rotation.ticksToChange, -1) << cut;
    }
    // The same for 0 to 257 bits. The sent type is Move, so a target still at None has not been
    // touched.
    for (uint32_t cut = 0; cut < uint32_t(ControlEventBits); ++cut) {
        BitStream in(outControl.getBuffer(), outControl.getBytePosition() + 1);
        in.setMaxBitSizes(cut, 0);
        ControlEvent target(EventTime(1, 1));
        ReadControlEvent(&in, target);
        EXPECT_FALSE(in.isValid()) << cut;
        EXPECT_EQ(target.time, EventTime(1, 1)) << cut;
        EXPECT_EQ(target.type, ControlEventType::None) << cut;
    }
}

namespace {

// Writes two digits a byte, high half first. The last byte is included with its padding bits: 515
// bits give 65 bytes and 130 digits, 258 bits give 33 bytes and 66 digits.
std::string Hex(const BitStream& s)
{
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (uint32_t i = 0; i < s.getBytePosition(); ++i) {
        out += digits[s.getBuffer()[i] >> 4];
        out += digits[s.getBuffer()[i] & 15];
    }
    return out;
}

} // namespace

// The exact bits a peer of an earlier build sends and expects: a change of order or width
// that still reads back its own writing would fail here.
TEST(GameEvents, WireFormsKeepTheirBits)
{
    BitStream ball;
    WriteBallEvent(&ball, SampleBall(1));
    EXPECT_EQ(Hex(ball), "f1ffffff07120f00000000f4010000fe0500e00802000002060000f80100000a06000000d0ccccf8696666fa9999d90f"
                         "020080049a9999f97d9318d8f9ffffff07");

    ControlEvent control(EventTime(3, 77));
    control.type = ControlEventType::MoveHeld;
    control.aimX = -0.3f;
    control.aimY = 0.9f;
    control.pullScale = 1.5f;
    control.normal = {0.1f, 0.2f, -0.97f};
    BitStream out;
    WriteControlEvent(&out, control);
    EXPECT_EQ(Hex(out), "0e00000034010000686666fa9a9999fd000000ff343333f7343333f9b047e1fd02");
}

namespace {

// A test-only event: the control event with one field more, listed the way the real ones are.
struct TaggedControl : ControlEvent {
    // Must be a plain 32-bit float, since the width test below expects exactly 32 bits more than
    // the control event.
    float tag = 0.0f;
};

// Both parameters are generic, so the same list serves writing, reading and counting. The order of
// the calls is the order on the wire; the base list comes first, which keeps the plain control
// event as a prefix.
constexpr auto TaggedControlFields = [](auto& io, auto& e) {
    eventwire::ControlEventFields(io, e);
    io(e.tag);
};

} // namespace

// The writer, the reader and the stated widths all come from one field list: a field added to
// it is written, read back and counted, and the events' stated widths are the lists' sums.
TEST(GameEvents, OneFieldListDrivesBothDirections)
{
    EXPECT_EQ(eventwire::Bits<BallEvent>(eventwire::BallEventFields), BallEventBits);
    EXPECT_EQ(eventwire::Bits<ControlEvent>(eventwire::ControlEventFields), ControlEventBits);
    // The width is worked out from the list and the class alone, with no event or stream: 258 + 32
    // = 290 bits.
    const int taggedBits = eventwire::Bits<TaggedControl>(TaggedControlFields);
    EXPECT_EQ(taggedBits, ControlEventBits + 32);

    TaggedControl e;
    e.time = EventTime(5, 6);
    e.type = ControlEventType::Move;
    e.aimX = 0.25f;
    e.normal = {0.0f, 0.6f, 0.8f};
    e.tag = 2.75f;
    BitStream out;
    eventwire::Write(&out, e, TaggedControlFields);
    EXPECT_EQ(int(out.getBitPosition()), taggedBits);

    BitStream in(out.getBuffer(), out.getBytePosition());
    TaggedControl back;
    eventwire::Read(&in, back, TaggedControlFields);
    EXPECT_TRUE(in.isValid());
    EXPECT_EQ(in.getBitPosition(), out.getBitPosition());
    // The tag is the last field read, so its value also shows that each field before it used the
    // same width in both directions.
    EXPECT_EQ(back.tag, 2.75f);
    EXPECT_EQ(back.time, EventTime(5, 6));
    EXPECT_EQ(back.type, ControlEventType::Move);
    EXPECT_EQ(back.aimX, 0.25f);
    EXPECT_EQ(back.normal.y, 0.6f);

    // The fields before the added one are the control event's own wire form.
    BitStream old(out.getBuffer(), out.getBytePosition());
    // Reads the same buffer with the shorter list. It stops after 258 of the 290 bits and leaves
    // the tag unread.
    ControlEvent plain;
    ReadControlEvent(&old, plain);
    EXPECT_EQ(int(old.getBitPosition()), ControlEventBits);
    EXPECT_EQ(plain.aimX, 0.25f);
}
