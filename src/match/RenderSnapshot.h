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

// What a frame shows beside the scene, taken with each step so that the drawing thread never
// reads the live match, the lobby's game record or the network: the court's options, the
// ball's depth and the court's turn, the paddles' last contacts, the swing meter, the
// points and the network statistics line.
struct FrameValues {
    bool boxCourt = true;
    bool largeCourt = false;
    bool hexCourt = false;
    bool rotatingCourt = false;
    bool challengeRules = false;
    float courtAngle = 0;      // the court's shown rotation
    float ballZ = 0;           // the ball's depth (shadow ring)
    double myContactTime = 0;  // the paddles' last contacts, kit seconds
    double oppContactTime = 0;
    float swingMeter = 0;      // the local paddle's, 0..1
    int32_t myPoints = 0;
    int32_t oppPoints = 0;
    bool peerStats = false;    // a match connection exists: the statistics line may show
    float sendRate = 0;        // KB/s
    float recvRate = 0;        // KB/s
    float roundTrip = 0;       // ms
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
    FrameValues frame;
};

// The frame values of the live match (main thread): the court's options from the current
// game record, the ball, the paddles and the points. The statistics fields stay as they are.
void TakeFrameValues(FrameValues& frame);

struct StepPublish;
// Writes one executed step into a snapshot, in the order the match step publishes it
// (paddles, camera, then the trail and the glow).
void PublishStep(RenderSnapshot& snapshot, const StepPublish& step);
