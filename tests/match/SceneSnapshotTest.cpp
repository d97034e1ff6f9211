// The render snapshot's trail ring and its copies between the match step and the frame.

#include "match/GameHooks.h"
#include "match/RenderSnapshot.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Checks the render snapshot's trail ring, what clearing and resetting leave behind, and copies
// that share no storage with their source. Stamp turns a push number into its own position, so a
// read by age shows exactly which push came back. One parametrised body checks the ring for
// several push counts, and the other tests cover slot order, clear, reset and copy. The tests
// build their own snapshots, so no state passes between them.
gfx::Vec3 Stamp(int n) { return gfx::Vec3(float(n), float(n) * 2, float(n) * 3); }

struct RingCase {
    int pushes;
    // After n pushes index is (n - 1) % 8 and count is min(n, 8), with index -1 for an empty ring.
    // For 25 pushes that is 24 % 8 = 0 and a count of 8.
    int index, count;
    // The oldest kept push is newest - count + 1, so 25 pushes leave 25 - 8 + 1 = 18. With no
    // pushes both are 0 and go unread.
    int newestPush, oldestPush; // 1-based push numbers of ages 0 and count - 1
};

class TrailRingCases : public ::testing::TestWithParam<RingCase> {};

TEST_P(TrailRingCases, AgesRunBackwardFromTheNewest)
{
    const RingCase c = GetParam();
    RenderSnapshot s;
    // Numbering starts at 1, so no pushed position equals the zero vector that Stamp(0) would
    // give.
    for (int n = 1; n <= c.pushes; ++n)
        s.pushTrail(Stamp(n), gfx::MatrixRotationZ(float(n)));
    EXPECT_EQ(s.trail.index, c.index);
    EXPECT_EQ(s.trail.count, c.count);
    EXPECT_EQ(s.trail.capacity, 8);
    // An empty ring refuses even age 0. The return keeps the checks below from asking for age -1.
    if (c.count == 0) {
        EXPECT_THROW(s.trail.at(0), std::invalid_argument);
        return;
    }
    EXPECT_EQ(s.trail.at(0).position, Stamp(c.newestPush));
    EXPECT_EQ(s.trail.at(c.count - 1).position, Stamp(c.oldestPush));
    EXPECT_EQ(s.trail.at(0).orientation, gfx::MatrixRotationZ(float(c.newestPush)));
    // Every age in between is one push older than the one before.
    for (int age = 0; age < c.count; ++age)
        EXPECT_EQ(s.trail.at(age).position, Stamp(c.newestPush - age)) << "age " << age;
    // In a full ring age 8 would wrap round to the newest entry's slot, so the bound has to come
    // from count and not from the slot arithmetic.
    EXPECT_THROW(s.trail.at(c.count), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Pushes, TrailRingCases,
                         ::testing::Values(RingCase{0, -1, 0, 0, 0}, RingCase{1, 0, 1, 1, 1},
                                           RingCase{8, 7, 8, 8, 1}, RingCase{9, 0, 8, 9, 2},
                                           RingCase{10, 1, 8, 10, 3}, RingCase{25, 0, 8, 25, 18}));

TEST(TrailRing, SlotsWrapBelowZeroToTheTop)
{
    RenderSnapshot s;
    for (int n = 1; n <= 10; ++n)
        s.pushTrail(Stamp(n), gfx::MatrixIdentity());
    // Newest in slot 1: age 1 is slot 0, age 2 wraps to slot 7, age 7 is slot 2 (the 3rd push).
    EXPECT_EQ(s.trail.slotOf(0), 1);
    EXPECT_EQ(s.trail.slotOf(1), 0);
    // Here 1 - 2 is -1, and adding the capacity of 8 gives 7. A bare % would keep the -1, because
    // the remainder takes the sign of the dividend.
    EXPECT_EQ(s.trail.slotOf(2), 7);
    EXPECT_EQ(s.trail.slotOf(7), 2);
    // Pushes 9 and 10 reused slots 0 and 1, so slot 2 still holds what push 3 wrote.
    EXPECT_EQ(s.trail.entries[2].position, Stamp(3));
}

TEST(RenderSnapshot, ClearTrailStartsOverFromOneEntry)
{
    RenderSnapshot s;
    for (int n = 1; n <= 5; ++n)
        s.pushTrail(Stamp(n), gfx::MatrixIdentity());
    // Index has to go back to -1 along with count. Left at 4, it would send the next push to slot
    // 5 instead of slot 0.
    s.clearTrail();
    EXPECT_EQ(s.trail.count, 0);
    EXPECT_EQ(s.trail.index, -1);
    s.pushTrail(Stamp(42), gfx::MatrixIdentity());
    EXPECT_EQ(s.trail.count, 1);
    EXPECT_EQ(s.trail.index, 0);
    EXPECT_EQ(s.trail.at(0).position, Stamp(42));
}

TEST(RenderSnapshot, ResetLeavesGlowAndTrail)
{
    RenderSnapshot s;
    s.myPaddleWorld = gfx::MatrixTranslation(1, 2, 3);
    s.projection = gfx::MatrixScaling(2, 2, 2);
    s.oppPaddleNormal = gfx::Vec3(0, 0, -1);
    s.myPaddlePosition = gfx::Vec3(1, 1, 1);
    // Glow and trail get distinctive values before the reset, so a reset that touched them would
    // show below.
    s.glowColour = 0xFF00FF00;
    s.glowAmount = 0.25f;
    s.pushTrail(Stamp(1), gfx::MatrixIdentity());
    s.pushTrail(Stamp(2), gfx::MatrixIdentity());
    s.reset();
    EXPECT_EQ(s.myPaddleWorld, gfx::MatrixIdentity());
    EXPECT_EQ(s.projection, gfx::MatrixIdentity());
    EXPECT_EQ(s.oppPaddleNormal, gfx::Vec3(0, 0, 0));
    EXPECT_EQ(s.myPaddlePosition, gfx::Vec3(0, 0, 0));
    EXPECT_EQ(s.glowColour, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(s.glowAmount, 0.25f);
    EXPECT_EQ(s.trail.count, 2);
    EXPECT_EQ(s.trail.at(0).position, Stamp(2));
}

TEST(RenderSnapshot, CopyIsDeepAndKeepsItsOwnStorage)
{
    RenderSnapshot source, copy;
    StepPublish step;
    step.myPaddleWorld = gfx::MatrixTranslation(0.1f, 0.2f, 0);
    step.oppPaddleWorld = gfx::MatrixTranslation(0, 0, 10);
    step.myPaddlePosition = gfx::Vec3(0.1f, 0.2f, 0);
    step.oppPaddleNormal = gfx::Vec3(0, 0, -1);
    step.view = gfx::MatrixTranslation(0, 0, 2.24f);
    step.projection = gfx::MatrixPerspectiveFovLH(0.8f, 4.0f / 3.0f, 0.1f, 100);
    step.world = gfx::MatrixRotationY(0.1f);
    step.ballPosition = gfx::Vec3(0.3f, -0.2f, 4);
    step.ballOrientation = gfx::MatrixRotationX(1);
    step.glowColour = 0x80FF0000;
    step.glowAmount = 0.5f;
    // Each publish pushes one trail entry, so three of them give a count of 3 and an index of 2,
    // all with the same ball pose.
    for (int n = 0; n < 3; ++n)
        PublishStep(source, step);
    // Kept to show that the copy fills the storage it already had. Taking over the source's
    // pointer would make both snapshots write to one ring.
    TrailEntry* const ownEntries = copy.trail.entries;

    copy.copyFrom(source);
    EXPECT_EQ(copy.trail.entries, ownEntries);
    EXPECT_EQ(copy.myPaddleWorld, step.myPaddleWorld);
    EXPECT_EQ(copy.oppPaddleWorld, step.oppPaddleWorld);
    EXPECT_EQ(copy.myPaddlePosition, step.myPaddlePosition);
    EXPECT_EQ(copy.oppPaddleNormal, step.oppPaddleNormal);
    EXPECT_EQ(copy.view, step.view);
    EXPECT_EQ(copy.world, step.world);
    EXPECT_EQ(copy.projection, step.projection);
    EXPECT_EQ(copy.glowColour, 0x80FF0000u);
    EXPECT_FLOAT_EQ(copy.glowAmount, 0.5f);
    EXPECT_EQ(copy.trail.count, 3);
    EXPECT_EQ(copy.trail.index, 2);
    EXPECT_EQ(copy.trail.at(0).orientation, step.ballOrientation);

    // Later steps change the source only.
    source.pushTrail(Stamp(9), gfx::MatrixIdentity());
    source.myPaddlePosition = gfx::Vec3(5, 5, 5);
    // With a shared ring the extra push would show here as a count of 4 and Stamp(9) at age 0.
    EXPECT_EQ(copy.trail.count, 3);
    EXPECT_EQ(copy.trail.at(0).position, step.ballPosition);
    EXPECT_EQ(copy.myPaddlePosition, step.myPaddlePosition);
}

} // namespace
