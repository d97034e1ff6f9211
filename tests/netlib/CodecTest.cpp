/*
 * Checks how RPC arguments are turned into bits: the width of each type, the way back to a value,
 * and the refusal of containers too large for their size field. bitsOf and roundTrip run a value
 * through its Codec on a fresh stream, and the tests compare the results. The last test joins the
 * codecs in a FunctorDecl, which writes a whole argument list, reads it back and calls a method
 * with it.
 */
#include "netlib/RPC.h"

#include <gtest/gtest.h>

#include <functional>

using namespace TNL;

namespace {
// Has no codec of its own and so travels as a full 32-bit value.
enum class Wide : U32 { A = 7 };
enum Narrow : U32 { N0, N1, N2 };
} // namespace

// A program enum with its own 2-bit codec, picked by exact type.
template <> struct TNL::Codec<Narrow> {
    // Two bits hold 0 to 3, enough for N0 to N2. Both directions must use the same width.
    static void write(BitStream& s, const Narrow& v) { s.writeInt(U32(v), 2); }
    static void read(BitStream& s, Narrow* v) { *v = Narrow(s.readInt(2)); }
};

namespace {
// The stream starts at bit 0, so the final position is the encoded width. EXPECT is used because
// ASSERT cannot return from a function with a result.
template <class T> U32 bitsOf(const T& v)
{
    BitStream s;
    Codec<T>::write(s, v);
    EXPECT_TRUE(s.isValid());
    return s.getBitPosition();
}

template <class T> T roundTrip(const T& v)
{
    BitStream s;
    Codec<T>::write(s, v);
    s.setBitPosition(0);
    T out{};
    Codec<T>::read(s, &out);
    EXPECT_TRUE(s.isValid());
    return out;
}
} // namespace

TEST(Codec, EachTypeTakesItsExactWidth)
{
    Vector<U32> none, two;
    two.push_back(1);
    two.push_back(2);
    Vector<U32> full;
    // 255 is the largest element count that fits the 8-bit prefix.
    full.setSize(255);
    struct Case {
        const char* name;
        U32 bits, expected;
    } cases[] = {
        {"bool", bitsOf(true), 1},
        {"U8", bitsOf(U8(1)), 8},
        {"S16", bitsOf(S16(-1)), 16},
        {"U32", bitsOf(U32(1)), 32},
        {"S32", bitsOf(S32(-1)), 32},
        {"F32", bitsOf(F32(1.5f)), 32},
        {"enum without codec", bitsOf(Wide::A), 32},
        {"enum with codec", bitsOf(N2), 2},
        {"empty StringPtr", bitsOf(StringPtr()), 10},
        {"StringPtr abc", bitsOf(StringPtr("abc")), 34},
        {"IPAddress", bitsOf(IPAddress()), 48},
        {"empty vector", bitsOf(none), 8},
        {"vector of two", bitsOf(two), 8 + 64},
        {"vector of 255 words", bitsOf(full), 8 + 255 * 32},
        {"48-byte buffer", bitsOf(ByteBufferPtr(new ByteBuffer(48))), 10 + 384},
        {"empty buffer", bitsOf(ByteBufferPtr(new ByteBuffer(0))), 10},
        {"null buffer", bitsOf(ByteBufferPtr()), 10},
    };
    // A null buffer costs the same 10 bits as an empty one, just the size field.
    for (const Case& c : cases)
        EXPECT_EQ(c.bits, c.expected) << c.name;
}

TEST(Codec, ValuesRoundTrip)
{
    EXPECT_EQ(roundTrip(Wide::A), Wide::A);
    EXPECT_EQ(roundTrip(N2), N2);
    EXPECT_EQ(roundTrip(S32(-123456)), -123456);
    EXPECT_EQ(roundTrip(F32(-0.25f)), -0.25f);
    EXPECT_STREQ(roundTrip(StringPtr()).getString(), "");
    EXPECT_STREQ(roundTrip(StringPtr("name")).getString(), "name");
    IPAddress a;
    a.netNum = 0x7F000001;
    a.port = 28000;
    EXPECT_EQ(roundTrip(a), a);
    Vector<IPAddress> v;
    v.setSize(200);
    // Only the last element is set, so it matches only if the 199 before it were read at the right
    // width.
    v[199] = a;
    Vector<IPAddress> r = roundTrip(v);
    ASSERT_EQ(r.size(), 200);
    EXPECT_EQ(r[199], a);
    ByteBufferPtr b = new ByteBuffer(48);
    b->getBuffer()[47] = 0xAB;
    ByteBufferPtr rb = roundTrip(b);
    // Stops the test here if the buffer is null, since the next lines dereference it.
    ASSERT_TRUE(rb.isValid());
    EXPECT_EQ(rb->getBufferSize(), 48u);
    EXPECT_EQ(rb->getBuffer()[47], 0xAB);
}

TEST(Codec, OversizedVectorsAndBuffersAreRefused)
{
    Vector<U8> v;
    // One element more than the 8-bit count can express.
    v.setSize(256);
    BitStream s;
    Codec<Vector<U8>>::write(s, v);
    EXPECT_FALSE(s.isValid());
    BitStream t;
    Codec<ByteBufferPtr>::write(t, ByteBufferPtr(new ByteBuffer(1024)));
    EXPECT_FALSE(t.isValid());
}

TEST(Codec, FunctorWritesInOrderAndDispatchesVirtually)
{
    struct Base {
        virtual ~Base() = default;
        virtual void call(U32 a, bool b, StringPtr c) { got = "base"; (void)a; (void)b; (void)c; }
        std::string got;
    };
    struct Derived : Base {
        void call(U32 a, bool b, StringPtr c) override { got = std::to_string(a) + (b ? "T" : "F") + c.getString(); }
    };
    // Holds a pointer to the Base method; the arguments are stored separately by set() or read().
    FunctorDecl<void (Base::*)(U32, bool, StringPtr)> f(&Base::call);
    f.set(U32(5), true, StringPtr("x"));
    BitStream s;
    f.write(s);
    // The U32 takes 32 bits, the bool 1 and the one-character string 10 + 8 = 18, 51 together.
    EXPECT_EQ(s.getBitPosition(), 32u + 1 + 18);
    s.setBitPosition(0);
    EXPECT_EQ(s.readInt(32), 5u);
    EXPECT_TRUE(s.readFlag());
    s.setBitPosition(0);
    // A second functor gets its arguments from the stream alone, so nothing from f can leak into
    // the result.
    FunctorDecl<void (Base::*)(U32, bool, StringPtr)> g(&Base::call);
    g.read(s);
    Derived d;
    // Calling a virtual method through a member pointer picks the override, so the Base pointer
    // still yields "5Tx" and not "base".
    g.dispatch(static_cast<Base*>(&d));
    EXPECT_EQ(d.got, "5Tx");
}
