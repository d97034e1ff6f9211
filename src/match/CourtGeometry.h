#pragma once

// The court: a closed tube along z between the two paddles' home planes, with one of
// three cross-sections (box, round tube, hexagon) in two sizes.

#include "gfx/Math3D.h"

#include <cstdint>

// Court extents, written by CourtGeometry::build.
extern float gCourtLength;
extern float gCourtHalfWidthBottom;
extern float gCourtFloorDepth;
extern float gCourtHalfWidthTop;
extern float gCourtCeilingHeight;

struct OutlineSample {
    float x, y, nx, ny;
};

class CourtGeometry {
public:
    static constexpr int kSamples = 1152;
    static constexpr int kBoundarySteps = 96;
    // The rotated outline is searched run by run: each run of kRunLength samples has a box.
    static constexpr int kRunLength = 16;
    static constexpr int kRuns = kSamples / kRunLength;

    CourtGeometry();

    // Builds extents, outline and mirror transform for the current game record's settings.
    void build();
    // The same for explicit settings (court 0..5; rules 0 challenge, 1 competition).
    void buildFor(uint8_t court, uint8_t rules);
    void invalidate(bool release);
    void setRotation(float angle);
    const OutlineSample& boundaryPoint(int step) const;
    static int floorMiddleIndex() { return 864; }
    gfx::Vec3 mirrorPoint(const gfx::Vec3& p) const;
    gfx::Vec3 mirrorDirection(const gfx::Vec3& d) const;
    void nearestBoundary(float x, float y, float& distance, float& nx, float& ny) const;
    bool isTopHalf(const gfx::Vec3& point) const;
    bool reflectSegment(const gfx::Vec2& start, const gfx::Vec2& end, gfx::Vec2& hitPoint,
                        gfx::Vec2& reflectedEnd) const;
    // The same two searches over every sample, one by one: the reference the fast ones must equal.
    void nearestBoundaryByScan(float x, float y, float& distance, float& nx, float& ny) const;
    bool reflectSegmentByScan(const gfx::Vec2& start, const gfx::Vec2& end, gfx::Vec2& hitPoint,
                              gfx::Vec2& reflectedEnd) const;

    OutlineSample outline[kSamples];
    OutlineSample rotatedOutline[kSamples];
    gfx::Matrix mirrorTransform;
    uint8_t builtRules;
    uint8_t builtCourt;
    float rotationAngle;
    gfx::Matrix rotation;
    gfx::Matrix inverseRotation;
    // Bounds of each run of rotatedOutline, refreshed with it.
    float runMinX[kRuns], runMinY[kRuns], runMaxX[kRuns], runMaxY[kRuns];

private:
    void nearestResult(int best, float bestSq, float x, float y, float& distance, float& nx, float& ny) const;
    bool foldAt(int best, float bestW, const gfx::Vec2& d, float len, gfx::Vec2& hitPoint,
                gfx::Vec2& reflectedEnd) const;
};

extern CourtGeometry gCourt;

bool IsInsideCourt(float x, float y);
