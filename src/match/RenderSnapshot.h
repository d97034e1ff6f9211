#pragma once

// The hand-off between the match step (main thread) and the frame (drawing thread):
// everything the renderer needs from one executed step. The match engine fills the
// match screen's game snapshot under its lock; the frame copies it once and then
// draws from its own copy without the lock.

#include "gfx/Math3D.h"

#include <cstdint>

struct TrailEntry {
    gfx::Vec3 position;      // the ball's centre, court frame
    gfx::Matrix orientation; // the ball's accumulated rotation
};

// The ball's last placements: a fixed ring, allocated once.
struct TrailRing {
    explicit TrailRing(int32_t capacity = 8);
    ~TrailRing();
    TrailRing(const TrailRing&) = delete;
    TrailRing& operator=(const TrailRing&) = delete;

    // The entry `age` steps older than the newest (0 = newest); age must be 0..count - 1.
    const TrailEntry& at(int32_t age) const;
    // The slot that holds the entry of that age.
    int32_t slotOf(int32_t age) const;

    TrailEntry* entries;
    int32_t index;    // slot of the newest entry; -1 = none yet
    int32_t count;    // valid entries, 0..capacity
    int32_t capacity;
};

struct RenderSnapshot {
    RenderSnapshot();

    // Matrices to identity, vectors to zero; the glow and the trail stay.
    void reset();
    void clearTrail();
    void pushTrail(const gfx::Vec3& position, const gfx::Matrix& orientation);
    // Every field except the trail's storage; the trail's entries are copied as a block.
    void copyFrom(const RenderSnapshot& other);
    void freeTrail();

    gfx::Matrix myPaddleWorld;
    gfx::Matrix oppPaddleWorld;
    gfx::Vec3 myPaddlePosition;
    gfx::Vec3 myPaddleNormal;
    gfx::Vec3 oppPaddlePosition;
    gfx::Vec3 oppPaddleNormal;
    gfx::Matrix view;
    gfx::Matrix world;
    gfx::Matrix projection;
    uint32_t glowColour = 0;
    float glowAmount = 0;
    TrailRing trail;
};

struct StepPublish;
// Writes one executed step into a snapshot, in the order the match step publishes it
// (paddles, camera, then the trail and the glow).
void PublishStep(RenderSnapshot& snapshot, const StepPublish& step);
