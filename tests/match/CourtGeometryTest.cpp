// Court outlines, the signed distance to the walls, the end-to-end mirror and the path fold.

#include "MatchTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using gfx::Vec2;
using gfx::Vec3;

namespace {

// Checks the court's cross-section through the global gCourt, which the tests share, so each one
// builds the court it needs before reading anything. A build fills the extent globals and the
// outline samples, and setRotation then turns a second copy, rotatedOutline, on which the
// nearest-wall search works. The quick searches are compared with plain scans of the samples, and
// expected values come from the court's dimensions. The fixture owns the hooks that the match code
// reaches through a global pointer, so TearDown clears that pointer before the hooks are
// destroyed.
class Court : public ::testing::Test {
protected:
    TestHooks hooks;
    void SetUp() override { ResetMatchWorld(hooks); }
    void TearDown() override { SetGameHooks(nullptr); }
};

// Expected extents for one court byte. H and D are both positive distances from the axis, up to
// the ceiling and down to the floor, so the floor lies at y = -D.
struct Shape {
    uint8_t court;
    float L, W, H, D;
};
// Even courts are 10 long and odd ones 12. Height and depth are fractions of the half width: court
// 0 has H = 1.7 / 1.5 = 1.133 and D = 1.7 / 2 = 0.85.
const Shape kShapes[] = {
    {0, 10, 1.7f, 1.7f / 1.5f, 1.7f / 2.0f}, {1, 12, 2.4f, 1.6f, 1.2f},
    {2, 10, 1.7f, 1.7f / 1.2f, 1.7f / 1.44f}, {3, 12, 2.4f, 2.0f, 2.4f / 1.44f},
    {4, 10, 1.9f, 1.9f / 1.5f, 0.95f},       {5, 12, 2.7f, 1.8f, 1.35f},
};

} // namespace

TEST_F(Court, ExtentsAndKeySamplesOfEveryShape)
{
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(int(s.court));
        gCourt.buildFor(s.court, 0);
        EXPECT_FLOAT_EQ(gCourtLength, s.L);
        EXPECT_FLOAT_EQ(gCourtHalfWidthTop, s.W);
        EXPECT_FLOAT_EQ(gCourtHalfWidthBottom, s.W);
        EXPECT_FLOAT_EQ(gCourtCeilingHeight, s.H);
        EXPECT_FLOAT_EQ(gCourtFloorDepth, s.D);
        EXPECT_NEAR(gCourt.outline[0].x, s.W, 1e-6f);
        EXPECT_NEAR(gCourt.outline[0].y, 0.0f, 1e-6f);
        // Samples run from the right wall over the ceiling to the left and back along the floor.
        // With 96 steps of 12 samples there are 1152, so index 864 is three quarters of the way
        // round: the floor's middle.
        EXPECT_NEAR(gCourt.outline[864].x, 0.0f, 1e-5f);
        EXPECT_NEAR(gCourt.outline[864].y, -s.D, 1e-5f);
        // Normals are unit length and point inward: a step along one gets nearer the axis
        // or stays inside.
        for (int i = 0; i < CourtGeometry::kSamples; ++i) {
            const OutlineSample& o = gCourt.outline[i];
            ASSERT_NEAR(std::hypot(o.nx, o.ny), 1.0f, 1e-5f) << i;
            // The small slack absorbs float rounding. On the right wall of court 0 the step goes
            // from (1.7, 0) to (1.69, 0), so the distance to the axis shrinks.
            ASSERT_LT(std::hypot(o.x + o.nx * 0.01f, o.y + o.ny * 0.01f), std::hypot(o.x, o.y) + 1e-6f) << i;
        }
    }
}

TEST_F(Court, BoxCornersAndHexagonCornerNormals)
{
    gCourt.buildFor(0, 0);
    const float H = 1.7f / 1.5f;
    struct Corner {
        // The box corners sit 288 samples apart starting at 144, a quarter of the outline each,
        // although the walls differ in length.
        int i;
        float x, y;
    } corners[] = {{144, 1.7f, H}, {432, -1.7f, H}, {720, -1.7f, -0.85f}, {1008, 1.7f, -0.85f}};
    for (const Corner& c : corners) {
        EXPECT_NEAR(gCourt.outline[c.i].x, c.x, 1e-5f) << c.i;
        EXPECT_NEAR(gCourt.outline[c.i].y, c.y, 1e-5f) << c.i;
    }
    gCourt.buildFor(4, 0);
    // The left corner (-W, 0) sums two mirrored side normals: straight right.
    EXPECT_NEAR(gCourt.outline[576].x, -1.9f, 1e-5f);
    EXPECT_NEAR(gCourt.outline[576].nx, 1.0f, 1e-6f);
    EXPECT_NEAR(gCourt.outline[576].ny, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(gCourt.outline[0].nx, -1.0f);
    // A top corner: the normalised sum of the slanted side's and the ceiling's normals.
    const float W = 1.9f, Hh = 1.9f / 1.5f;
    // Each vector is an edge turned a quarter to the left, so it keeps the edge's length and the
    // longer edge weighs more in the sum. Here (-1.267, -0.76) + (0, -2.28) = (-1.267, -3.04),
    // which normalises to about (-0.385, -0.923). Normalising the two before adding would give
    // another direction.
    Vec2 slanted(0 - Hh, 0.6f * W - W), top(0, -1.2f * W);
    Vec2 sum = gfx::Vec2Normalize(slanted + top);
    EXPECT_NEAR(gCourt.outline[192].nx, sum.x, 1e-5f);
    EXPECT_NEAR(gCourt.outline[192].ny, sum.y, 1e-5f);
}

TEST_F(Court, RotationTurnsTheCopyOnly)
{
    // A fresh build leaves both outlines equal, which gives the baseline for the turn below.
    gCourt.buildFor(2, 0);
    for (int i = 0; i < CourtGeometry::kSamples; i += 97) {
        EXPECT_FLOAT_EQ(gCourt.rotatedOutline[i].x, gCourt.outline[i].x);
        EXPECT_FLOAT_EQ(gCourt.rotatedOutline[i].ny, gCourt.outline[i].ny);
    }
    const float a = 2.0f;
    gCourt.setRotation(a);
    // Turning (0, 1) by 2 rad gives about (-0.909, -0.416), so the court's own top now points
    // below the horizontal. The z of 3 lies along the axis and is unaffected by the turn.
    Vec3 up = gfx::Vec3TransformCoord(Vec3(0, 1, 3), gfx::MatrixRotationZ(a));
    EXPECT_TRUE(gCourt.isTopHalf(up));
    EXPECT_FALSE(gCourt.isTopHalf(-up));
    EXPECT_FALSE(gCourt.isTopHalf(Vec3(0, 1, 3))) << "at 2 rad the unturned up lies in the lower half";
    const OutlineSample& o = gCourt.outline[100];
    Vec3 turned = gfx::Vec3TransformCoord(Vec3(o.x, o.y, 0), gfx::MatrixRotationZ(a));
    EXPECT_NEAR(gCourt.rotatedOutline[100].x, turned.x, 1e-5f);
    EXPECT_NEAR(gCourt.rotatedOutline[100].y, turned.y, 1e-5f);
    // boundaryPoint is compared with the unturned outline while the court is still turned by 2
    // rad, so its points do not follow the rotation.
    EXPECT_EQ(gCourt.boundaryPoint(1).x, gCourt.outline[12].x) << "96 steps, every 12th sample";
    EXPECT_THROW(gCourt.boundaryPoint(-1), std::invalid_argument);
}

TEST_F(Court, NearestBoundarySignAndNormal)
{
    gCourt.buildFor(0, 0);
    struct Case {
        float x, y;
        bool inside;
        float nx, ny;
    } cases[] = {
        {0, 0, true, 0, 1},          // the axis: nearest is the floor middle
        {1.6f, 0.1f, true, -1, 0},   // near the right wall
        {0.2f, 1.0f, true, 0, -1},   // under the ceiling
        {2.5f, 0.0f, false, -1, 0},  // beyond the right wall
        {0.0f, -2.0f, false, 0, 1},  // below the floor
    };
    for (const Case& c : cases) {
        float d, nx, ny;
        gCourt.nearestBoundary(c.x, c.y, d, nx, ny);
        // The distance is signed: positive inside the walls, negative beyond them. The normal
        // points into the court in both cases, so a point outside is pushed back by following it.
        EXPECT_EQ(d > 0, c.inside) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(nx, c.nx);
        EXPECT_FLOAT_EQ(ny, c.ny);
    }
    float d, nx, ny;
    gCourt.nearestBoundary(0, 0, d, nx, ny);
    // From the axis the floor is 0.85 away, the ceiling 1.133 and the side walls 1.7, so the floor
    // wins.
    EXPECT_NEAR(d, 0.85f, 1e-5f);
    // A NaN point gets a defined answer, never a read outside the outline.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every ordered comparison with NaN is false, so no sample can be found nearer than another.
    // The search must still return, and its normal is expected to match sample 0.
    EXPECT_NO_THROW(gCourt.nearestBoundary(nan, nan, d, nx, ny));
    EXPECT_FLOAT_EQ(nx, gCourt.rotatedOutline[0].nx);
}

// The run-by-run searches must give exactly what the sample-by-sample scans give: the match
// runs the same on both peers only if every bit agrees.
TEST_F(Court, FastSearchesEqualTheFullScanBitForBit)
{
    // Compares bit patterns, because == would accept 0.0 against -0.0 and would reject two
    // identical NaNs.
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // A fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 rng(7);
    // The widest half width is 2.7, so coordinates up to 3.5 fall on both sides of the walls of
    // every shape.
    std::uniform_real_distribution<float> coord(-3.5f, 3.5f), unit(0.0f, 1.0f), jitter(-0.02f, 0.02f);
    const float angles[] = {0.0f, 0.37f, -1.2f, 3.0f};
    for (const Shape& shape : kShapes) {
        gCourt.buildFor(shape.court, 0);
        for (float angle : angles) {
            SCOPED_TRACE(testing::Message() << "court " << int(shape.court) << " angle " << angle);
            gCourt.setRotation(angle);
            std::vector<Vec2> points;
            for (int i = 0; i < 3000; ++i)
                points.emplace_back(coord(rng), coord(rng));
            // On the samples, half way between neighbours (ties) and just off the wall.
            for (int i = 0; i < CourtGeometry::kSamples; i += 7) {
                const OutlineSample& a = gCourt.rotatedOutline[i];
                const OutlineSample& b = gCourt.rotatedOutline[(i + 1) % CourtGeometry::kSamples];
                points.emplace_back(a.x, a.y);
                // Two neighbours are about equally near here, so the result depends on which one
                // the search keeps. Both searches must break the tie alike.
                points.emplace_back((a.x + b.x) / 2, (a.y + b.y) / 2);
                points.emplace_back(a.x + jitter(rng), a.y + jitter(rng));
            }
            // The axes, where mirror-image samples are equally near.
            for (int i = -40; i <= 40; ++i) {
                points.emplace_back(0.0f, float(i) * 0.05f);
                points.emplace_back(float(i) * 0.05f, 0.0f);
            }
            for (const Vec2& p : points) {
                float d1, nx1, ny1, d2, nx2, ny2;
                gCourt.nearestBoundary(p.x, p.y, d1, nx1, ny1);
                gCourt.nearestBoundaryByScan(p.x, p.y, d2, nx2, ny2);
                EXPECT_TRUE(same(d1, d2) && same(nx1, nx2) && same(ny1, ny2))
                    << "nearest to " << p.x << "," << p.y << ": " << d1 << " vs " << d2;
            }
            int folds = 0;
            // Points are used in pairs, the first giving the start and the second the direction of
            // the path.
            for (size_t i = 0; i + 1 < points.size(); i += 2) {
                // Paths from inside the court toward and past the wall, long and short.
                Vec2 s(points[i].x * 0.5f, points[i].y * 0.5f);
                // The factor runs from 0.2 to 1.7, so a path may stop after a fifth of the way to
                // its point or overshoot it by 70 percent.
                Vec2 e = s + (points[i + 1] - s) * (0.2f + 1.5f * unit(rng));
                Vec2 h1, r1, h2, r2;
                bool f1 = gCourt.reflectSegment(s, e, h1, r1);
                bool f2 = gCourt.reflectSegmentByScan(s, e, h2, r2);
                ASSERT_EQ(f1, f2) << s.x << "," << s.y << " -> " << e.x << "," << e.y;
                // The hit and the reflected end are compared only after a fold, since a refused
                // path has no result to compare.
                if (f1) {
                    ++folds;
                    EXPECT_TRUE(same(h1.x, h2.x) && same(h1.y, h2.y) && same(r1.x, r2.x) && same(r1.y, r2.y));
                }
            }
            EXPECT_GT(folds, 100) << "the paths must reach the wall often enough to compare";
        }
    }
}

TEST_F(Court, MirrorMapsTheCourtOntoItselfFromTheOtherEnd)
{
    gCourt.buildFor(0, 0);
    // The mirror is a half turn about the vertical line through the middle of the court: x changes
    // sign, y stays and z becomes length - z, here 10 - 1 = 9.
    Vec3 p = gCourt.mirrorPoint(Vec3(0.5f, 0.2f, 1));
    EXPECT_NEAR(p.x, -0.5f, 1e-5f);
    EXPECT_NEAR(p.y, 0.2f, 1e-6f);
    EXPECT_NEAR(p.z, 9.0f, 1e-5f);
    // Applying it twice must give the start again, so one function serves both ends.
    Vec3 back = gCourt.mirrorPoint(p);
    EXPECT_NEAR(back.x, 0.5f, 1e-5f);
    EXPECT_NEAR(back.z, 1.0f, 1e-5f);
    // A direction has no place in the court, so z only changes sign and the length is not added.
    Vec3 d = gCourt.mirrorDirection(Vec3(1, 2, 3));
    EXPECT_NEAR(d.x, -1, 1e-5f);
    EXPECT_NEAR(d.y, 2, 1e-6f);
    EXPECT_NEAR(d.z, -3, 1e-5f);
    gCourt.buildFor(1, 0);
    EXPECT_NEAR(gCourt.mirrorPoint(Vec3(0, 0, 1)).z, 11.0f, 1e-5f);
}

TEST_F(Court, ReflectSegmentFoldsAtTheWallOnly)
{
    gCourt.buildFor(2, 0); // tube: its floor middle has normal (0, 1)
    const float D = 1.7f / 1.44f;
    // Outputs of reflectSegment, read below only after a call that returned true.
    Vec2 hit, end;
    struct Refused {
        const char* name;
        Vec2 s, e;
    } refused[] = {
        {"along x", Vec2(-0.5f, -D + 0.3f), Vec2(0.5f, -D + 0.305f)},
        {"along y", Vec2(0.0f, 0.0f), Vec2(0.005f, -3.0f)},
        {"too short", Vec2(0.0f, -D + 0.02f), Vec2(0.05f, -D - 0.03f)},
        {"stops short of the wall", Vec2(-0.3f, 0.3f), Vec2(0.0f, 0.0f)},
        {"infinite", Vec2(0, 0), Vec2(std::numeric_limits<float>::infinity(), -5.0f)},
    };
    for (const Refused& r : refused)
        EXPECT_FALSE(gCourt.reflectSegment(r.s, r.e, hit, end)) << r.name;

    // 45 degrees down onto the floor from the upper left leaves toward the upper right.
    ASSERT_TRUE(gCourt.reflectSegment(Vec2(-0.5f, -D + 0.5f), Vec2(0.5f, -D - 0.5f), hit, end));
    // The path meets the floor near (0, -D) with half its fall left. Turning that half upward
    // moves the end from -D - 0.5 to -D + 0.5 while x keeps its course.
    EXPECT_NEAR(end.x, 0.5f, 0.03f);
    EXPECT_NEAR(end.y, -D + 0.5f, 0.03f);
    // The hit point lies slightly inside the wall, not on it.
    EXPECT_GT(hit.y, -D);
    // The mirrored path leaves toward the upper left.
    ASSERT_TRUE(gCourt.reflectSegment(Vec2(0.5f, -D + 0.5f), Vec2(-0.5f, -D - 0.5f), hit, end));
    EXPECT_NEAR(end.x, -0.5f, 0.03f);
    EXPECT_NEAR(end.y, -D + 0.5f, 0.03f);
}

TEST_F(Court, RebuildsOnlyWhenCourtOrRulesChange)
{
    hooks.makeRecord(MatchSettings{});
    gCourt.build();
    EXPECT_EQ(hooks.courtBuilds, 1);
    gCourt.build();
    EXPECT_EQ(hooks.courtBuilds, 1) << "same court and rules: the walls stay";
    // The court is unchanged, so the rules alone must be enough to cause a new build.
    hooks.record.invite.rules = 1;
    gCourt.build();
    EXPECT_EQ(hooks.courtBuilds, 2);
    // Only invalidate(true) forces the next build; with false the present walls are kept.
    gCourt.invalidate(false);
    gCourt.build();
    EXPECT_EQ(hooks.courtBuilds, 2);
    gCourt.invalidate(true);
    gCourt.build();
    EXPECT_EQ(hooks.courtBuilds, 3);
    // A court byte from the network that names no court is refused, and the last court stays.
    hooks.record.invite.court = 6;
    EXPECT_NO_THROW(gCourt.build());
    EXPECT_EQ(hooks.courtBuilds, 3);
    EXPECT_EQ(gCourt.builtCourt, 0);
    // Called directly, buildFor throws for an unknown court, whereas build above leaves the old
    // court in place. With no record at all, build throws too.
    EXPECT_THROW(gCourt.buildFor(6, 0), std::invalid_argument);
    hooks.haveRecord = false;
    EXPECT_THROW(gCourt.build(), std::invalid_argument);
}

TEST_F(Court, InsideTheCrossSectionUsesTwoHalfEllipses)
{
    gCourt.buildFor(0, 0);
    // Both halves share the half width 1.7; the upper one is 1.133 high and the lower one 0.85
    // deep. For (1.6, 1.0) the sum (1.6 / 1.7)² + (1.0 / 1.133)² is about 1.66, above 1 and so
    // outside.
    EXPECT_TRUE(IsInsideCourt(0, 0));
    EXPECT_TRUE(IsInsideCourt(1.6f, 0.0f));
    EXPECT_FALSE(IsInsideCourt(1.6f, 1.0f)) << "inside the box, outside the ellipse";
    EXPECT_TRUE(IsInsideCourt(0.0f, -0.84f));
    EXPECT_FALSE(IsInsideCourt(0.0f, -0.86f));
    EXPECT_FALSE(IsInsideCourt(0.0f, 1.14f));
}
