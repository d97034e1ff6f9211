/*
 * Checks the exact bit layout of BitStream and how it fails, together with the binary logarithm
 * helpers, StringPtr and Nonce. The stream tests mostly write values, compare the bit position or
 * raw bytes, then move back with setBitPosition and read. Reading and writing share one position,
 * and the stream stores no types or widths, so reads must repeat the order and widths of the
 * writes. Failures are seen through isValid() and not through exceptions.
 */
#include "netlib/BitStream.h"
#include "netlib/Nonce.h"
#include "netlib/StringPtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace TNL;

TEST(BitStream, SmallFieldsPackLeastSignificantBitFirst)
{
    // A 2-bit 1, a 2-bit 2 and a 1-bit 1 from bit 0: 01 | 10<<2 | 1<<4 = 0x19.
    U8 buf[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    BitStream s(buf, sizeof buf);
    s.writeInt(1, 2);
    s.writeInt(2, 2);
    s.writeInt(1, 1);
    EXPECT_EQ(s.getBitPosition(), 5u);
    // The mask keeps the five written bits. Starting from 0xFF shows that writing a 0 bit clears
    // what was there before.
    EXPECT_EQ(buf[0] & 0x1F, 0x19);

    U8 fresh[1] = {0};
    BitStream t(fresh, 1);
    t.writeInt(1, 2);
    t.writeInt(2, 2);
    t.writeInt(1, 1);
    EXPECT_EQ(fresh[0], 0x19);
}

// Seven zero bits fill bits 0 to 6, so the flag lands in bit 7, which is 0x80.
TEST(BitStream, EighthBitIsTopBitOfFirstByte)
{
    U8 buf[2] = {0, 0};
    BitStream s(buf, 2);
    s.writeInt(0, 7);
    s.writeFlag(true);
    EXPECT_EQ(buf[0], 0x80);
}

TEST(BitStream, ScalarsAreLittleEndianAndUnaligned)
{
    U8 buf[16] = {};
    BitStream s(buf, sizeof buf);
    // One leading flag pushes every later value off the byte boundary.
    s.writeFlag(true);
    s.write(U32(0x11223344));
    s.write(S16(-2));
    s.write(F32(1.5f));
    s.write(true);
    // A bool costs one bit and not a byte, for 82 bits in all.
    EXPECT_EQ(s.getBitPosition(), 1u + 32 + 16 + 32 + 1);
    // The U32 starts at bit 1: byte 0 = 1 | (0x44 << 1) & 0xFF.
    EXPECT_EQ(buf[0], U8(1 | (0x44 << 1)));

    s.setBitPosition(0);
    EXPECT_TRUE(s.readFlag());
    U32 u;
    S16 h;
    F32 f;
    bool b;
    s.read(&u);
    s.read(&h);
    s.read(&f);
    s.read(&b);
    EXPECT_EQ(u, 0x11223344u);
    EXPECT_EQ(h, -2);
    EXPECT_EQ(f, 1.5f);
    EXPECT_TRUE(b);
    EXPECT_TRUE(s.isValid());
}

TEST(BitStream, IntegersRoundTripAtEveryWidthAndOffset)
{
    U8 buf[64];
    for (U32 offset = 0; offset < 8; ++offset) {
        for (U32 width = 1; width <= 32; ++width) {
            // A non-zero fill exposes stale bits that a write fails to clear.
            std::memset(buf, 0xA5, sizeof buf);
            BitStream s(buf, sizeof buf);
            s.writeInt(0, U8(offset));
            U32 v = 0xDEADBEEFu;
            s.writeInt(v, U8(width));
            // A trailing 3-bit 5 reads back correctly only if the position moved by exactly width
            // bits.
            s.writeInt(0x5, 3);
            s.setBitPosition(offset);
            // Shifting a 32-bit value by 32 is undefined, so full width has its own case. For
            // width 8 the mask is 0xFF and 0xEF is expected.
            U32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
            ASSERT_EQ(s.readInt(U8(width)), v & mask) << "width " << width << " offset " << offset;
            ASSERT_EQ(s.readInt(3), 5u);
        }
    }
}

TEST(BitStream, StringsCostTenPlusEightBitsPerCharacter)
{
    struct Case {
        const char* text;
        U8 maxLen;
        const char* expected;
    } cases[] = {
        {"", 255, ""},
        {nullptr, 255, ""},
        {"abc", 255, "abc"},
        {"hello world", 5, "hello"},
    };
    for (const Case& c : cases) {
        BitStream s;
        s.writeString(c.text, c.maxLen);
        // The 10 bits are two flags and an 8-bit length: "abc" takes 10 + 24 = 34, and "hello
        // world" cut to 5 characters takes 10 + 40 = 50.
        EXPECT_EQ(s.getBitPosition(), 10u + 8u * std::strlen(c.expected));
        s.setBitPosition(0);
        EXPECT_FALSE(s.readFlag());
        EXPECT_FALSE(s.readFlag());
        EXPECT_EQ(s.readInt(8), std::strlen(c.expected));
        s.setBitPosition(0);
        char out[256];
        s.readString(out);
        EXPECT_STREQ(out, c.expected);
        EXPECT_TRUE(s.isValid());
    }

    // Without an explicit limit the text is cut at 255, the largest length 8 bits can hold; with
    // its terminator it exactly fills out.
    std::string longText(300, 'x');
    BitStream s;
    s.writeString(longText.c_str());
    EXPECT_EQ(s.getBitPosition(), 10u + 8u * 255);
    s.setBitPosition(0);
    char out[256];
    s.readString(out);
    EXPECT_EQ(std::strlen(out), 255u);
}

TEST(BitStream, OtherStringCodingsAreRefused)
{
    // Each pass sets one of the two flags. Length and text are well formed, so the flag alone
    // causes the refusal, and out must be emptied instead of keeping "junk".
    for (int form = 0; form < 2; ++form) {
        BitStream s;
        s.writeFlag(form == 0); // prefix compression
        s.writeFlag(form == 1); // Huffman
        s.writeInt(3, 8);
        s.write(U32(3), "abc");
        s.setBitPosition(0);
        char out[256] = "junk";
        s.readString(out);
        EXPECT_FALSE(s.isValid());
        EXPECT_STREQ(out, "");
    }
}

TEST(BitStream, ReadingPastTheEndSetsErrorAndReadsZero)
{
    U8 buf[2] = {0xFF, 0xFF};
    // The buffer has two bytes but only one is readable. The ninth bit is 1 in memory, so reading
    // 0 shows that the limit was applied.
    BitStream s(buf, 2, 1);
    EXPECT_EQ(s.readInt(8), 0xFFu);
    EXPECT_TRUE(s.isValid());
    EXPECT_EQ(s.readInt(1), 0u);
    EXPECT_FALSE(s.isValid());
    s.clearError();
    EXPECT_TRUE(s.isValid());

    // A string whose length runs past the data.
    U8 sbuf[3] = {};
    BitStream w(sbuf, 3);
    w.writeFlag(false);
    w.writeFlag(false);
    // The length claims 200 characters, but only 14 of the 24 bits remain.
    w.writeInt(200, 8);
    w.setBitPosition(0);
    char out[256];
    w.readString(out);
    EXPECT_FALSE(w.isValid());
    EXPECT_STREQ(out, "");
}

TEST(BitStream, WritingPastTheMaximumSetsError)
{
    U8 buf[2] = {};
    BitStream s(buf, 2);
    s.writeInt(0xFFFF, 16);
    EXPECT_TRUE(s.isValid());
    // Exactly full is not an error. The 17th bit is, and it leaves the position at 16.
    EXPECT_TRUE(s.isFull());
    s.writeFlag(true);
    EXPECT_FALSE(s.isValid());
    EXPECT_EQ(s.getBitPosition(), 16u);
}

TEST(BitStream, ByteBuffersCarryATenBitSize)
{
    // The sizes include the empty buffer and 1023, the largest a 10-bit size can express.
    for (U32 size : {0u, 1u, 48u, 1023u}) {
        ByteBufferPtr b = new ByteBuffer(size);
        for (U32 i = 0; i < size; ++i)
            b->getBuffer()[i] = U8(i * 7);
        BitStream s;
        EXPECT_TRUE(s.write(b.getPointer()));
        EXPECT_EQ(s.getBitPosition(), 10u + 8u * size);
        s.setBitPosition(0);
        ByteBufferPtr r = s.readByteBuffer();
        EXPECT_TRUE(s.isValid());
        EXPECT_TRUE(*r == *b);
    }
    // 1024 needs an 11th bit. The write is refused before anything reaches the stream, so the
    // position stays 0.
    ByteBufferPtr big = new ByteBuffer(1024);
    BitStream s;
    EXPECT_FALSE(s.write(big.getPointer()));
    EXPECT_FALSE(s.isValid());
    EXPECT_EQ(s.getBitPosition(), 0u);
}

TEST(BitStream, RangedAndSignedIntegers)
{
    BitStream s;
    s.writeRangedU32(7, 5, 10); // 6 values: 3 bits
    EXPECT_EQ(s.getBitPosition(), 3u);
    s.writeSignedInt(-5, 8);
    s.writeSignedInt(5, 8);
    s.setBitPosition(0);
    // The bounds are not in the stream, so the reader must pass the same 5 and 10.
    EXPECT_EQ(s.readRangedU32(5, 10), 7u);
    EXPECT_EQ(s.readSignedInt(8), -5);
    EXPECT_EQ(s.readSignedInt(8), 5);
}

TEST(Types, BinaryLogs)
{
    // next rounds up and floor rounds down, so they agree at powers of two: 8 gives 3 and 3, while
    // 10 gives 4 and 3. Zero is defined as 0, 0 and a power of 1.
    struct {
        U32 n, next, floor, pow2;
    } cases[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 1, 1, 2}, {3, 2, 1, 4}, {8, 3, 3, 8}, {10, 4, 3, 16}, {41, 6, 5, 64}, {42, 6, 5, 64}};
    for (auto& c : cases) {
        EXPECT_EQ(getNextBinLog2(c.n), c.next) << c.n;
        EXPECT_EQ(getBinLog2(c.n), c.floor) << c.n;
        EXPECT_EQ(getNextPow2(c.n), c.pow2) << c.n;
    }
}

TEST(StringPtr, NullReadsAsEmpty)
{
    StringPtr a;
    EXPECT_STREQ(a.getString(), "");
    StringPtr b("x"), c = b;
    EXPECT_STREQ(c.getString(), "x");
    EXPECT_TRUE(b == c);
    EXPECT_TRUE(a == StringPtr(""));
}

TEST(Nonce, ReadsAndWritesEightRawBytes)
{
    Nonce n;
    n.getRandom();
    Nonce zero;
    EXPECT_NE(n, zero); // 2^-64 chance of a false failure
    BitStream s;
    // The flag makes the nonce start at bit 1, so it ends at 1 + 64 = 65 and must be read from bit
    // 1.
    s.writeFlag(true);
    n.write(&s);
    EXPECT_EQ(s.getBitPosition(), 65u);
    s.setBitPosition(1);
    Nonce m;
    m.read(&s);
    EXPECT_EQ(m, n);
}
