/*
 * Checks the lifetime rules of counted and weak pointers, and the order in which log consumers are
 * called. Objects that count their living instances show when the last reference frees them, and
 * weak pointers must then read null. A separate test covers pointers built as static objects.
 */
#include "netlib/ByteBuffer.h"
#include "netlib/Log.h"
#include "netlib/Object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TNL;

namespace {

struct Tracked : Object {
    static int alive;
    Tracked() { ++alive; }
    // Copies have to be counted too, since their destructor lowers alive like any other.
    Tracked(const Tracked& o) : Object(o) { ++alive; }
    ~Tracked() override { --alive; }
};
int Tracked::alive = 0;

// Re-reads the pointer that is dropping it, from inside its own destructor.
struct Reentrant : Object {
    RefPtr<Object>* holder = nullptr;
    Object** report = nullptr;
    ~Reentrant() override
    {
        if (report)
            *report = holder->getPointer();
    }
};

// Static objects built before main and destroyed after it.
RefPtr<ByteBuffer> gStaticRef = new ByteBuffer(4);
// Initialized after gStaticRef, as both stand in this file in that order, and destroyed before it.
SafePtr<ByteBuffer> gStaticSafe = gStaticRef.getPointer();

} // namespace

TEST(Object, RefPtrFreesAtLastReference)
{
    Tracked::alive = 0;
    {
        RefPtr<Tracked> a = new Tracked;
        EXPECT_EQ(a->getRefCount(), 1u);
        RefPtr<Tracked> b = a;
        EXPECT_EQ(a->getRefCount(), 2u);
        a = nullptr;
        EXPECT_EQ(Tracked::alive, 1);
        EXPECT_TRUE(a.isNull());
        EXPECT_TRUE(b.isValid());
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(Object, SafePtrReadsNullAfterDestruction)
{
    SafePtr<Tracked> w1, w2;
    {
        RefPtr<Tracked> r = new Tracked;
        w1 = r.getPointer();
        w2 = w1;
        // w3 goes out of scope before r, so one weak pointer leaves while the object lives and two
        // remain to be cleared.
        SafePtr<Tracked> w3 = r.getPointer();
        EXPECT_EQ(w1.getPointer(), r.getPointer());
    }
    EXPECT_TRUE(w1.isNull());
    EXPECT_TRUE(w2.isNull());

    // An object that was never counted can be deleted directly.
    Tracked* raw = new Tracked;
    SafePtr<Tracked> w4 = raw;
    delete raw;
    EXPECT_TRUE(w4.isNull());
}

TEST(Object, CopyDoesNotCopyCountOrWeakReferences)
{
    RefPtr<Tracked> r = new Tracked;
    SafePtr<Tracked> w = r.getPointer();
    Tracked* copy = new Tracked(*r);
    EXPECT_EQ(copy->getRefCount(), 0u);
    // With a count of 0 no RefPtr owns the copy, so it is deleted by hand.
    delete copy;
    EXPECT_TRUE(w.isValid());
}

TEST(Object, AssignmentStoresNewValueBeforeReleasingOld)
{
    RefPtr<Object> holder;
    Object* seen = nullptr;
    Reentrant* r = new Reentrant;
    r->holder = &holder;
    r->report = &seen;
    holder = r;
    Object* replacement = new Tracked;
    // This drops the last reference to r, whose destructor reads holder in the middle of the
    // assignment. Releasing the old object first would let it see itself while being destroyed.
    holder = replacement;
    EXPECT_EQ(seen, replacement);
}

TEST(Object, StaticReferencesWork)
{
    EXPECT_TRUE(gStaticRef.isValid());
    EXPECT_EQ(gStaticSafe.getPointer(), gStaticRef.getPointer());
}

TEST(Log, ConsumersGetLinesNewestFirstAndUnregister)
{
    std::vector<std::string> order;
    struct Named : LogConsumer {
        std::vector<std::string>* order;
        std::string name;
        // Uses order unchecked, so it must be set before the first line is logged.
        void logString(const char* s) override { order->push_back(name + ":" + s); }
    };
    Named a;
    a.order = &order;
    a.name = "a";
    {
        Named b;
        b.order = &order;
        b.name = "b";
        logprintf("x %d", 1);
    }
    // b has left its scope, so only a gets this line, which makes three entries in all.
    logprintf("y");
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "b:x 1");
    EXPECT_EQ(order[1], "a:x 1");
    EXPECT_EQ(order[2], "a:y");
}
