/*
 * Builds the court's cross-section as a ring of boundary samples with inward normals and answers
 * nearest-wall and segment-folding queries against it. buildFor picks sizes from the court number,
 * fills the unrotated outline, then calls setRotation, which derives the rotated copy and a
 * bounding box for each run of samples. Those queries read the rotated copy; the boxes only let
 * them skip runs, and the plain scans define the answer they must match. The court size globals
 * are rewritten with each build, and IsInsideCourt depends on them alone.
 */
#include "match/CourtGeometry.h"

#include "match/Game.h"
#include "match/GameHooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <stdexcept>

using gfx::Matrix;
using gfx::Vec2;
using gfx::Vec3;

float gCourtLength = 10.0f;
float gCourtHalfWidthBottom = 1.7f;
float gCourtFloorDepth = 0.85f;
float gCourtHalfWidthTop = 1.7f;
float gCourtCeilingHeight = 1.7f / 1.5f;

CourtGeometry gCourt;

namespace {

void normaliseNormal(OutlineSample& s)
{
    Vec2 n = gfx::Vec2Normalize(Vec2(s.nx, s.ny));
    s.nx = n.x;
    s.ny = n.y;
}

} // namespace

CourtGeometry::CourtGeometry()
{
    std::memset(outline, 0, sizeof outline);
    std::memset(rotatedOutline, 0, sizeof rotatedOutline);
    builtRules = 0xFF;
    builtCourt = 0xFF;
    rotationAngle = 0.0f;
}

void CourtGeometry::build()
{
    const GameRecord* record = CurrentGameRecord();
    if (!record)
        throw std::invalid_argument("CourtGeometry::build: no current game record");
    // The court byte may have come from the network: an unknown one is refused, not built.
    if (record->invite.court > 5) {
        Hooks().log("refused to build unknown court " + std::to_string(record->invite.court));
        return;
    }
    buildFor(record->invite.court, record->invite.rules);
}

// Does nothing when court and rules both match the last build. The rules do not affect the shape
// here, but a change in them still rebuilds and resets the rotation to 0.
void CourtGeometry::buildFor(uint8_t court, uint8_t rules)
{
    if (court == builtCourt && rules == builtRules)
        return;
    if (court > 5)
        throw std::invalid_argument("CourtGeometry::build: unknown court");
    builtCourt = court;
    builtRules = rules;

    // Odd courts are large; 2 and 3 are tubes, 4 and 5 hexagons, 0 and 1 rectangles. Court 3, for
    // example, gets L = 12, W = 2.4, H = 2.4 / 1.2 = 2 and D = 2.4 / 1.44, about 1.67.
    const bool large = court == 1 || court == 3 || court == 5;
    const bool tube = court == 2 || court == 3;
    const bool hex = court == 4 || court == 5;
    const float L = large ? 12.0f : 10.0f;
    const float W = hex ? (large ? 2.7f : 1.9f) : (large ? 2.4f : 1.7f);
    const float topRatio = tube ? 1.2f : 1.5f;
    const float bottomRatio = tube ? 1.44f : 2.0f;
    const float D = W / bottomRatio;
    const float H = W / topRatio;
    gCourtLength = L;
    gCourtHalfWidthBottom = W;
    gCourtFloorDepth = D;
    gCourtHalfWidthTop = W;
    gCourtCeilingHeight = H;

    if (tube) {
        for (int i = 0; i < kSamples; ++i) {
            float a = static_cast<float>(i) * 2.0f * 3.1415927f / static_cast<float>(kSamples);
            // Two half ellipses share the half width W, with height H above and D below. The
            // normal is the ellipse's gradient turned inward: at angle 0 the sample (W, 0) gets
            // (-1, 0).
            float r = i < kSamples / 2 ? H : D;
            float c = std::cos(a), s = std::sin(a);
            outline[i] = OutlineSample{W * c, r * s, -r * c, -W * s};
            normaliseNormal(outline[i]);
        }
    } else if (hex) {
        const Vec2 corners[7] = {{W, 0},           {0.6f * W, H},  {-0.6f * W, H}, {-W, 0},
                                 {-0.6f * W, -D}, {0.6f * W, -D}, {W, 0}};
        Vec2 sideNormal[6];
        for (int side = 0; side < 6; ++side) {
            Vec2 a = corners[side], b = corners[side + 1];
            // The corners run counterclockwise, so the edge turned left by 90 degrees points into
            // the court.
            sideNormal[side] = Vec2(a.y - b.y, b.x - a.x);
        }
        for (int side = 0; side < 6; ++side) {
            Vec2 a = corners[side], b = corners[side + 1];
            for (int k = 0; k < 192; ++k) {
                int i = side * 192 + k;
                Vec2 p = a + (b - a) * (static_cast<float>(k) / 192.0f);
                Vec2 n = sideNormal[side];
                // A corner sample belongs to two sides, so it gets the sum of both normals; these
                // are not unit length yet, so the longer side counts for more.
                if (k == 0)
                    n = n + sideNormal[(side + 5) % 6];
                outline[i] = OutlineSample{p.x, p.y, n.x, n.y};
            }
        }
        outline[0].nx = -1.0f;
        outline[0].ny = 0.0f;
        for (auto& s : outline)
            normaliseNormal(s);
    } else {
        for (int i = 0; i < kSamples; ++i) {
            OutlineSample s{};
            // The samples start at (W, 0) and run counterclockwise: 144 up the right wall, 288
            // each for ceiling, left wall and floor, and 144 back up. Like the hexagon's 6 * 192
            // this makes 1152, so changing kSamples means changing these splits too. A corner
            // takes the normal of the wall that starts there.
            if (i < 144) {
                s = {W, H * (static_cast<float>(i) / 144.0f), -1, 0};
            } else if (i < 432) {
                float t = static_cast<float>(i - 144) / 288.0f;
                s = {W - 2.0f * W * t, H, 0, -1};
            } else if (i < 720) {
                float t = static_cast<float>(i - 432) / 288.0f;
                s = {-W, H - (H + D) * t, 1, 0};
            } else if (i < 1008) {
                float t = static_cast<float>(i - 720) / 288.0f;
                s = {2.0f * W * t - W, -D, 0, 1};
            } else {
                float t = static_cast<float>(i - 1008) / 144.0f;
                s = {W, -D * (1.0f - t), -1, 0};
            }
            outline[i] = s;
        }
    }

    setRotation(0.0f);
    Hooks().releaseCourtGeometry();
    Hooks().buildCourtGeometry();
    // Half a turn about the vertical axis through mid-court: (x, y, z) becomes (-x, y, L - z).
    // With L = 10, (0.5, 0.2, 3) goes to (-0.5, 0.2, 7), and a second pass brings it back.
    mirrorTransform = gfx::MatrixTranslation(0, 0, -L / 2) * gfx::MatrixRotationY(3.1415927f) *
                      gfx::MatrixTranslation(0, 0, L / 2);
}

// Resetting the markers forces the next valid build to run. The samples are kept, so queries still
// answer for the old court until then.
void CourtGeometry::invalidate(bool release)
{
    if (!release)
        return;
    Hooks().releaseCourtGeometry();
    builtRules = 0xFF;
    builtCourt = 0xFF;
}

// Turns the unrotated outline each time, so repeated calls do not pile up rounding errors. The run
// boxes must be refreshed with the samples, or the fast queries would skip the wrong runs.
void CourtGeometry::setRotation(float angle)
{
    rotationAngle = angle;
    rotation = gfx::MatrixRotationZ(angle);
    inverseRotation = gfx::MatrixRotationZ(-angle);
    for (int i = 0; i < kSamples; ++i) {
        const OutlineSample& s = outline[i];
        Vec3 p = gfx::Vec3TransformCoord(Vec3(s.x, s.y, 0), rotation);
        Vec3 n = gfx::Vec3TransformNormal(Vec3(s.nx, s.ny, 0), rotation);
        rotatedOutline[i] = OutlineSample{p.x, p.y, n.x, n.y};
    }
    for (int r = 0; r < kRuns; ++r) {
        const OutlineSample* run = rotatedOutline + r * kRunLength;
        float minX = run[0].x, maxX = run[0].x, minY = run[0].y, maxY = run[0].y;
        for (int k = 1; k < kRunLength; ++k) {
            minX = std::min(minX, run[k].x);
            maxX = std::max(maxX, run[k].x);
            minY = std::min(minY, run[k].y);
            maxY = std::max(maxY, run[k].y);
        }
        runMinX[r] = minX;
        runMinY[r] = minY;
        runMaxX[r] = maxX;
        runMaxY[r] = maxY;
    }
}

const OutlineSample& CourtGeometry::boundaryPoint(int step) const
{
    if (step < 0)
        throw std::invalid_argument("CourtGeometry::boundaryPoint: negative step");
    // Multiplying before dividing keeps the steps evenly spread, and the remainder wraps step
    // kBoundarySteps back to sample 0. The point is from the unrotated outline.
    return outline[(step * kSamples / kBoundarySteps) % kSamples];
}

Vec3 CourtGeometry::mirrorPoint(const Vec3& p) const
{
    return gfx::Vec3TransformCoord(p, mirrorTransform);
}

Vec3 CourtGeometry::mirrorDirection(const Vec3& d) const
{
    return gfx::Vec3TransformNormal(d, mirrorTransform);
}

namespace {

// Beyond this the run bounds' rounding is no longer negligible: such points take the full scan.
constexpr float kSearchLimit = 50.0f;
// Slack on the run bounds for rounding in the bound and distance arithmetic (metres).
constexpr float kBoundSlack = 1e-3f;

} // namespace

void CourtGeometry::nearestResult(int best, float bestSq, float x, float y, float& distance, float& nx,
                                  float& ny) const
{
    const OutlineSample& s = rotatedOutline[best];
    float dist = std::sqrt(bestSq);
    // Positive inside and negative outside, judged by which point lies farther from the court's
    // axis. Against the sample (1.7, 0), the point (1.6, 0) gives 0.1 and (1.8, 0) gives -0.1.
    distance = (s.x * s.x + s.y * s.y >= x * x + y * y) ? dist : -dist;
    nx = s.nx;
    ny = s.ny;
}

void CourtGeometry::nearestBoundaryByScan(float x, float y, float& distance, float& nx, float& ny) const
{
    // Starting from sample 0 keeps the answer defined even when no distance compares (NaN input).
    int best = 0;
    float bestSq = std::numeric_limits<float>::infinity();
    for (int i = 0; i < kSamples; ++i) {
        const OutlineSample& s = rotatedOutline[i];
        float dx = s.x - x, dy = s.y - y;
        float d = dx * dx + dy * dy;
        if (d < bestSq) {
            bestSq = d;
            best = i;
        }
    }
    nearestResult(best, bestSq, x, y, distance, nx, ny);
}

void CourtGeometry::nearestBoundary(float x, float y, float& distance, float& nx, float& ny) const
{
    if (!(std::fabs(x) < kSearchLimit && std::fabs(y) < kSearchLimit)) {
        nearestBoundaryByScan(x, y, distance, nx, ny);
        return;
    }
    // The same answer as the full scan: the closest run is scanned first, then only the runs
    // whose box could hold a sample as close; ties still go to the lowest index.
    float boxSq[kRuns];
    int first = 0;
    for (int r = 0; r < kRuns; ++r) {
        // Distance from the point to the box along one axis, 0 within its span; apart from
        // rounding, no sample in the run can be closer than its box.
        float dx = std::max(std::max(runMinX[r] - x, x - runMaxX[r]), 0.0f);
        float dy = std::max(std::max(runMinY[r] - y, y - runMaxY[r]), 0.0f);
        boxSq[r] = dx * dx + dy * dy;
        if (boxSq[r] < boxSq[first])
            first = r;
    }
    int best = 0;
    float bestSq = std::numeric_limits<float>::infinity();
    auto scanRun = [&](int r) {
        const int end = (r + 1) * kRunLength;
        for (int i = r * kRunLength; i < end; ++i) {
            const OutlineSample& s = rotatedOutline[i];
            float dx = s.x - x, dy = s.y - y;
            float d = dx * dx + dy * dy;
            // Runs are not visited in index order, so an equal distance needs the index test to
            // match the scan's choice.
            if (d < bestSq || (d == bestSq && i < best)) {
                bestSq = d;
                best = i;
            }
        }
    };
    scanRun(first);
    const float reach = std::sqrt(bestSq) + kBoundSlack;
    const float reachSq = reach * reach;
    for (int r = 0; r < kRuns; ++r)
        if (r != first && boxSq[r] <= reachSq)
            scanRun(r);
    nearestResult(best, bestSq, x, y, distance, nx, ny);
}

bool CourtGeometry::isTopHalf(const Vec3& point) const
{
    return gfx::Vec3TransformCoord(point, inverseRotation).y > 0.0f;
}

// Reflects the direction about the sample's normal and spends the remaining length on it: with len
// 1 and bestW 0.6, the end lies 0.4 from the sample. hitPoint is 0.1 past the sample, not on the
// wall. The result is always true, so callers can return it directly.
bool CourtGeometry::foldAt(int best, float bestW, const Vec2& d, float len, Vec2& hitPoint,
                           Vec2& reflectedEnd) const
{
    const OutlineSample& b = rotatedOutline[best];
    Vec2 n(b.nx, b.ny);
    Vec2 u = d / len;
    Vec2 r = u - n * (2.0f * gfx::Vec2Dot(u, n));
    Vec2 bp(b.x, b.y);
    reflectedEnd = bp + r * ((1.0f - bestW) * len);
    hitPoint = bp + r * 0.1f;
    return true;
}

namespace {

bool FoldableSegment(const Vec2& d, float len)
{
    // Nearly axis-aligned or short segments are refused; NaN fails the comparisons, and the length
    // check protects the divisions by len.
    return std::fabs(d.x) >= 0.01f && std::fabs(d.y) >= 0.01f && len >= 0.11f && std::isfinite(len);
}

// The fold test of one sample: inside the segment (0.0001 < w < 1) and within 5 cm of it.
inline void FoldCandidate(const Vec2& b, const Vec2& s, const Vec2& d, float lenSq, int i, int& best, float& bestW,
                          float& bestSq)
{
    // w is how far along the segment the sample projects, so the lower limit leaves out samples
    // level with or behind the start. The winner is the sample nearest the segment, not the first
    // one met along it.
    float w = gfx::Vec2Dot(b - s, d) / lenSq;
    if (!(w > 0.0001f && w < 1.0f))
        return;
    Vec2 f = s + d * w;
    Vec2 off = b - f;
    float sq = off.x * off.x + off.y * off.y;
    if (sq < 0.0025f && sq < bestSq) {
        bestSq = sq;
        best = i;
        bestW = w;
    }
}

} // namespace

bool CourtGeometry::reflectSegmentByScan(const Vec2& s, const Vec2& e, Vec2& hitPoint, Vec2& reflectedEnd) const
{
    Vec2 d = e - s;
    float len = gfx::Vec2Length(d);
    if (!FoldableSegment(d, len))
        return false;
    float lenSq = len * len;
    int best = -1;
    float bestW = 0.0f;
    float bestSq = std::numeric_limits<float>::infinity();
    for (int i = 0; i < kSamples; ++i)
        FoldCandidate(Vec2(rotatedOutline[i].x, rotatedOutline[i].y), s, d, lenSq, i, best, bestW, bestSq);
    if (best < 0)
        return false;
    return foldAt(best, bestW, d, len, hitPoint, reflectedEnd);
}

bool CourtGeometry::reflectSegment(const Vec2& s, const Vec2& e, Vec2& hitPoint, Vec2& reflectedEnd) const
{
    Vec2 d = e - s;
    float len = gfx::Vec2Length(d);
    if (!FoldableSegment(d, len))
        return false;
    if (!(std::fabs(s.x) < kSearchLimit && std::fabs(s.y) < kSearchLimit && std::fabs(e.x) < kSearchLimit &&
          std::fabs(e.y) < kSearchLimit))
        return reflectSegmentByScan(s, e, hitPoint, reflectedEnd);
    float lenSq = len * len;
    int best = -1;
    float bestW = 0.0f;
    float bestSq = std::numeric_limits<float>::infinity();
    // Only runs whose box, grown by the 5 cm reach, meets the segment can hold a fold sample
    // (separating axes x, y and the segment's normal); they are scanned in index order as before.
    const float grow = 0.05f + kBoundSlack;
    const float loX = std::min(s.x, e.x) - grow, hiX = std::max(s.x, e.x) + grow;
    const float loY = std::min(s.y, e.y) - grow, hiY = std::max(s.y, e.y) + grow;
    const float nX = std::fabs(d.y), nY = std::fabs(d.x);
    for (int r = 0; r < kRuns; ++r) {
        if (runMaxX[r] < loX || runMinX[r] > hiX || runMaxY[r] < loY || runMinY[r] > hiY)
            continue;
        float cx = 0.5f * (runMinX[r] + runMaxX[r]) - s.x, cy = 0.5f * (runMinY[r] + runMaxY[r]) - s.y;
        float hx = 0.5f * (runMaxX[r] - runMinX[r]) + grow, hy = 0.5f * (runMaxY[r] - runMinY[r]) + grow;
        // Both sides carry a factor of len because d is not normalised, hence the slack times len.
        if (std::fabs(cy * d.x - cx * d.y) > nX * hx + nY * hy + kBoundSlack * len)
            continue;
        const int end = (r + 1) * kRunLength;
        for (int i = r * kRunLength; i < end; ++i)
            FoldCandidate(Vec2(rotatedOutline[i].x, rotatedOutline[i].y), s, d, lenSq, i, best, bestW, bestSq);
    }
    if (best < 0)
        return false;
    return foldAt(best, bestW, d, len, hitPoint, reflectedEnd);
}

// Tests against two half ellipses whatever the court's shape and takes no account of rotation; a
// point exactly on the edge counts as outside.
bool IsInsideCourt(float x, float y)
{
    if (y >= 0.0f) {
        float w = gCourtHalfWidthTop, h = gCourtCeilingHeight;
        return x * x / (w * w) + y * y / (h * h) < 1.0f;
    }
    float w = gCourtHalfWidthBottom, d = gCourtFloorDepth;
    return x * x / (w * w) + y * y / (d * d) < 1.0f;
}
