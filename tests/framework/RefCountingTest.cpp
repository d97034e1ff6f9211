/*
 * Exercises the counted pointer, the delegates and two integer helpers. Counted reports its own
 * destruction through an int kept outside it, so a test can still read the tally once the object
 * is gone. Receiver stores what the delegates hand over, for comparison with what was passed in.
 * The numeric tests run tables of edge cases.
 */
#include "framework/RefCounter.h"
#include "framework/RkDelegate.h"
#include "framework/RkNumeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

namespace {

struct Counted : RefCounter {
    explicit Counted(int* deletions) : deletions(deletions) {}
    ~Counted() override { ++*deletions; }
    int* deletions;
};

} // namespace

TEST(RkPtr, CountsFollowConstructionAssignmentAndDestruction)
{
    int deletedA = 0, deletedB = 0;
    Counted* a = new Counted(&deletedA);
    Counted* b = new Counted(&deletedB);
    // A new object starts at zero, so the first RkPtr that takes it brings the count to 1.
    EXPECT_EQ(a->refCount(), 0u);
    {
        RkPtr<Counted> p(a);
        EXPECT_EQ(a->refCount(), 1u);
        RkPtr<Counted> q = p;
        EXPECT_EQ(a->refCount(), 2u);

        p = a; // its own pointee: nothing changes
        EXPECT_EQ(a->refCount(), 2u);
        p = q;
        EXPECT_EQ(a->refCount(), 2u);

        // p gives up a, which q still holds (2 to 1), and takes b (0 to 1).
        p = b;
        EXPECT_EQ(a->refCount(), 1u);
        EXPECT_EQ(b->refCount(), 1u);
        // q was the last owner, so a is deleted here and must not be read through the raw pointer
        // afterwards.
        q = nullptr;
        EXPECT_EQ(deletedA, 1);

        RkPtr<Counted> moved(std::move(p));
        EXPECT_EQ(b->refCount(), 1u);
        EXPECT_FALSE(p);
        EXPECT_EQ(deletedB, 0);
    }
    EXPECT_EQ(deletedA, 1);
    EXPECT_EQ(deletedB, 1);
}

TEST(RkPtr, LastReleaseDeletesOnceEvenWithTheMarkerBitSet)
{
    int deleted = 0;
    {
        RkPtr<Counted> p(new Counted(&deleted));
        RkPtr<Counted> q = p;
        p->setFlagBit();
        EXPECT_TRUE(p->isFlagBitSet());
        // The marker must not leak into the count: with two owners it still reads 2.
        EXPECT_EQ(p->refCount(), 2u);
        p = nullptr;
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(q->refCount(), 1u);
    }
    EXPECT_EQ(deleted, 1);
}

namespace {

struct Invite {
    int id = 0;
    std::string name;
};

struct Receiver {
    int calls = 0;
    Invite lastInvite;
    std::tuple<unsigned, void*, int> lastRow{};
    void onTimeout() { ++calls; }
    void onInvite(Invite i)
    {
        i.name += "!"; // the callee's copy, not the caller's
        lastInvite = i;
    }
    void onRow(unsigned code, void* row, int value) { lastRow = {code, row, value}; }
};

} // namespace

TEST(RkDelegate, BindsMemberAndForwardsArguments)
{
    Receiver r;
    RkPtr<RkDelegate> d = MakeDelegate(&r, &Receiver::onTimeout);
    d->invoke();
    d->invoke();
    EXPECT_EQ(r.calls, 2);

    Invite inv{7, "bob"};
    RkPtr<RkDelegate1<Invite>> d1 = MakeDelegate1(&r, &Receiver::onInvite);
    d1->invoke(inv);
    EXPECT_EQ(r.lastInvite.id, 7);
    EXPECT_EQ(r.lastInvite.name, "bob!");
    EXPECT_EQ(inv.name, "bob");

    int row = 0;
    RkPtr<RkDelegate3<unsigned, void*, int>> d3 = MakeDelegate3(&r, &Receiver::onRow);
    d3->invoke(0x702u, &row, -3);
    EXPECT_EQ(r.lastRow, std::make_tuple(0x702u, static_cast<void*>(&row), -3));
}

TEST(RoundToInt, HalvesGoAwayFromZero)
{
    // 0.49999997f is the largest float below one half; adding 0.5 in single precision would round
    // up to 1. For 8388609.0f, 2^23 + 1, the same sum would round to 8388610.
    struct Case {
        float x;
        int32_t expected;
    } cases[] = {
        {0.0f, 0},   {0.49f, 0},  {0.49999997f, 0}, {0.5f, 1},   {2.5f, 3},        {2.4999998f, 2},
        {-0.5f, -1}, {-2.5f, -3}, {-0.49f, 0},      {-1.2f, -1}, {1e9f, 1000000000}, {8388609.0f, 8388609},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundToInt(c.x), c.expected) << c.x;
    // Beyond the integer range the result saturates instead of being undefined.
    EXPECT_EQ(RoundToInt(1e20f), INT32_MAX);
    EXPECT_EQ(RoundToInt(-1e20f), INT32_MIN);
    EXPECT_EQ(RoundToInt(std::nanf("")), 0);
}

TEST(ClampRange, BoundsInEitherOrder)
{
    // With the bounds swapped, 7 against 5 and 3 still gives 5; equal bounds leave one possible
    // result, so -9 against -2 and -2 gives -2.
    struct Case {
        int32_t v, a, b, expected;
    } cases[] = {
        {7, 5, 3, 5}, {1, 5, 3, 3}, {4, 5, 3, 4}, {7, 3, 5, 5}, {1, 3, 5, 3}, {-9, -2, -2, -2}, {INT32_MIN, 0, INT32_MAX, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampRange(c.v, c.a, c.b), c.expected) << c.v << " " << c.a << " " << c.b;
}
