/*
 * Fills and copies the state one frame is drawn from. PublishStep overwrites the matrices, vectors
 * and glow and appends one ball placement to the trail ring, while TakeFrameValues reads the live
 * game objects into a separate FrameValues. copyFrom then carries both kinds of data to another
 * snapshot. The ring's index, count and capacity must change together, since at() and pushTrail
 * rely on them to stay inside the storage.
 */
#include "match/RenderSnapshot.h"

#include "match/Ball.h"
#include "match/Game.h"
#include "match/GameHooks.h"
#include "match/Paddle.h"
#include "match/Records.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

TrailRing::TrailRing(int32_t cap) : entries(new TrailEntry[cap > 0 ? cap : 1]), index(-1), count(0), capacity(cap)
{
    if (cap <= 0)
        throw std::invalid_argument("TrailRing: capacity must be positive");
}

TrailRing::~TrailRing()
{
    delete[] entries;
}

int32_t TrailRing::slotOf(int32_t age) const
{
    int32_t d = index - age;
    // C++ keeps the sign of a negative remainder, so the slot is lifted back into range: with
    // capacity 8, index 1 and age 3, d is -2 and becomes 6. The last modulo turns a lifted 8 into
    // 0.
    if (d < 0)
        d = (d % capacity) + capacity;
    return d % capacity;
}

const TrailEntry& TrailRing::at(int32_t age) const
{
    // After freeTrail the count is 0, so any age is refused here before slotOf could divide by a
    // zero capacity.
    if (age < 0 || age >= count)
        throw std::invalid_argument("TrailRing::at: age outside the valid entries");
    return entries[slotOf(age)];
}

RenderSnapshot::RenderSnapshot() : trail(8)
{
    reset();
}

void RenderSnapshot::reset()
{
    const gfx::Matrix identity = gfx::MatrixIdentity();
    myPaddleWorld = identity;
    oppPaddleWorld = identity;
    view = identity;
    world = identity;
    projection = identity;
    myPaddlePosition = gfx::Vec3(0, 0, 0);
    myPaddleNormal = gfx::Vec3(0, 0, 0);
    oppPaddlePosition = gfx::Vec3(0, 0, 0);
    oppPaddleNormal = gfx::Vec3(0, 0, 0);
}

void RenderSnapshot::clearTrail()
{
    trail.count = 0;
    trail.index = -1;
}

void RenderSnapshot::pushTrail(const gfx::Vec3& position, const gfx::Matrix& orientation)
{
    if (trail.capacity <= 0)
        return; // storage already freed
    // From -1 the first push lands in slot 0; once the ring is full, the next slot holds the
    // oldest entry, which is overwritten.
    trail.index = (trail.index + 1) % trail.capacity;
    trail.entries[trail.index].position = position;
    trail.entries[trail.index].orientation = orientation;
    trail.count = std::min(trail.count + 1, trail.capacity);
}

void RenderSnapshot::copyFrom(const RenderSnapshot& other)
{
    if (this == &other)
        return;
    // Both rings are made with the same capacity; a mismatch would read past the source.
    if (other.trail.capacity != trail.capacity)
        throw std::invalid_argument("RenderSnapshot::copyFrom: trail capacities differ");
    myPaddleWorld = other.myPaddleWorld;
    oppPaddleWorld = other.oppPaddleWorld;
    myPaddlePosition = other.myPaddlePosition;
    myPaddleNormal = other.myPaddleNormal;
    oppPaddlePosition = other.oppPaddlePosition;
    oppPaddleNormal = other.oppPaddleNormal;
    view = other.view;
    world = other.world;
    projection = other.projection;
    glowColour = other.glowColour;
    glowAmount = other.glowAmount;
    // The whole storage is copied, stale slots included, so slot numbers match and index and count
    // carry over unchanged.
    std::copy(other.trail.entries, other.trail.entries + trail.capacity, trail.entries);
    trail.index = other.trail.index;
    trail.count = other.trail.count;
    frame = other.frame;
}

void RenderSnapshot::freeTrail()
{
    delete[] trail.entries;
    // Null makes the destructor's delete[] do nothing, and the zero capacity below turns later
    // pushes into no-ops.
    trail.entries = nullptr;
    trail.index = -1;
    trail.count = 0;
    trail.capacity = 0;
}

void PublishStep(RenderSnapshot& s, const StepPublish& step)
{
    s.myPaddleWorld = step.myPaddleWorld;
    s.oppPaddleWorld = step.oppPaddleWorld;
    s.myPaddlePosition = step.myPaddlePosition;
    s.oppPaddlePosition = step.oppPaddlePosition;
    s.myPaddleNormal = step.myPaddleNormal;
    s.oppPaddleNormal = step.oppPaddleNormal;
    s.world = step.world;
    s.view = step.view;
    s.projection = step.projection;
    s.pushTrail(step.ballPosition, step.ballOrientation);
    s.glowColour = step.glowColour;
    s.glowAmount = step.glowAmount;
}

void TakeFrameValues(FrameValues& f)
{
    f.boxCourt = IsBoxCourt();
    f.largeCourt = IsLargeCourt();
    f.hexCourt = IsHexCourt();
    f.rotatingCourt = IsRotatingCourt();
    f.challengeRules = IsChallengeRules();
    f.courtAngle = gGame.shownRotation.angle;
    f.ballZ = gBall.position.z;
    f.myContactTime = gMyPaddle.lastContactTime;
    f.oppContactTime = gOppPaddle.lastContactTime;
    f.swingMeter = gMyPaddle.swingMeter;
    // Zeroed first, so a missing record or missing player data shows 0 to 0 instead of the
    // previous points.
    f.myPoints = 0;
    f.oppPoints = 0;
    if (const GameRecord* record = CurrentGameRecord()) {
        if (const PlayerGameData* my = record->myData()) {
            f.myPoints = my->points;
            f.oppPoints = my->opponentPoints;
        }
    }
}
