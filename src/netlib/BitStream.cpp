/*
 * Packs values of arbitrary bit width into a byte buffer and unpacks them again. The typed methods
 * end in writeBits or readBits, which check the limits, copy the bits and advance the one position
 * shared by reading and writing. The error flag is sticky: after a failure, later transfers do
 * nothing or give zeros until it is cleared, so a caller can process a whole message and check
 * isValid once. Reader and writer must use the same calls and widths in the same order, because
 * the stream carries no type information.
 */
#include "netlib/BitStream.h"

#include "netlib/Address.h"

#include <cstring>

namespace TNL {

BitStream::BitStream() : mOwned(MaxPacketDataSize, 0)
{
    setBuffer(mOwned.data(), MaxPacketDataSize, MaxPacketDataSize);
}

BitStream::BitStream(U8* data, U32 byteSize)
{
    setBuffer(data, byteSize, byteSize);
}

BitStream::BitStream(U8* data, U32 byteSize, U32 readByteSize)
{
    setBuffer(data, byteSize, readByteSize);
}

// mBufferSize must be set before setMaxSizes, which clamps both limits against it.
void BitStream::setBuffer(U8* data, U32 byteSize, U32 readByteSize)
{
    mData = data;
    mBufferSize = byteSize;
    mBitNum = 0;
    mError = false;
    setMaxSizes(readByteSize, byteSize);
}

void BitStream::setMaxSizes(U32 readByteSize, U32 writeByteSize)
{
    setMaxBitSizes(readByteSize << 3, writeByteSize << 3);
}

void BitStream::setMaxBitSizes(U32 readBits, U32 writeBits)
{
    // Limits beyond the buffer are cut to its size, so the check in writeBits and readBits also
    // keeps access inside the memory.
    U32 cap = mBufferSize << 3;
    mMaxReadBits = readBits < cap ? readBits : cap;
    mMaxWriteBits = writeBits < cap ? writeBits : cap;
}

void BitStream::reset()
{
    mBitNum = 0;
    mError = false;
}

void BitStream::writeBits(U32 bitCount, const void* bitPtr)
{
    if (!bitCount)
        return;
    // Subtracting from the limit, after checking that bitCount fits in it, avoids the overflow
    // that mBitNum + bitCount could have. A value that does not fit is not written even in part.
    if (mError || bitCount > mMaxWriteBits || mBitNum > mMaxWriteBits - bitCount) {
        mError = true;
        return;
    }
    const U8* src = static_cast<const U8*>(bitPtr);
    U32 i = 0;
    while (i < bitCount) {
        U32 srcBit = i & 7;
        U32 dstBit = mBitNum & 7;
        // Takes as many bits as fit in both the current source byte and the current target byte.
        // Writing 8 bits at position 5 copies 3 bits, then 5 into the next byte.
        U32 n = 8 - (srcBit > dstBit ? srcBit : dstBit);
        if (n > bitCount - i)
            n = bitCount - i;
        U32 mask = (1u << n) - 1;
        U32 bits = (U32(src[i >> 3]) >> srcBit) & mask;
        U8& d = mData[mBitNum >> 3];
        // Replaces only the n target bits, so neighbouring values in the same byte survive.
        d = U8((d & ~(mask << dstBit)) | (bits << dstBit));
        i += n;
        mBitNum += n;
    }
}

void BitStream::readBits(U32 bitCount, void* bitPtr)
{
    if (!bitCount)
        return;
    U8* dst = static_cast<U8*>(bitPtr);
    U32 byteCount = (bitCount + 7) >> 3;
    if (mError || bitCount > mMaxReadBits || mBitNum > mMaxReadBits - bitCount) {
        mError = true;
        std::memset(dst, 0, byteCount);
        return;
    }
    // The loop only ORs bits in, so the target must start at zero. Unused high bits of the last
    // byte stay zero too.
    std::memset(dst, 0, byteCount);
    U32 i = 0;
    while (i < bitCount) {
        U32 srcBit = mBitNum & 7;
        U32 dstBit = i & 7;
        U32 n = 8 - (srcBit > dstBit ? srcBit : dstBit);
        if (n > bitCount - i)
            n = bitCount - i;
        U32 mask = (1u << n) - 1;
        U32 bits = (U32(mData[mBitNum >> 3]) >> srcBit) & mask;
        dst[i >> 3] = U8(dst[i >> 3] | (bits << dstBit));
        i += n;
        mBitNum += n;
    }
}

void BitStream::writeInt(U32 value, U8 bitCount)
{
    if (bitCount > 32)
        bitCount = 32;
    // Splitting the value low byte first makes the stream independent of the host's byte order.
    // Bits above bitCount are dropped: 300 written in 8 bits reads back as 44.
    U8 b[4] = {U8(value), U8(value >> 8), U8(value >> 16), U8(value >> 24)};
    writeBits(bitCount, b);
}

U32 BitStream::readInt(U8 bitCount)
{
    if (bitCount > 32)
        bitCount = 32;
    U8 b[4] = {0, 0, 0, 0};
    readBits(bitCount, b);
    U32 v = U32(b[0]) | (U32(b[1]) << 8) | (U32(b[2]) << 16) | (U32(b[3]) << 24);
    // The test is needed because shifting a 32-bit value by 32 is undefined.
    if (bitCount < 32)
        v &= (1u << bitCount) - 1;
    return v;
}

// Stores a sign flag and then the magnitude in bitCount - 1 bits, not two's complement: -5 in 8
// bits is a 1 and then 5 in 7 bits. Eight bits thus cover -127 to 127. Negating as S64 avoids
// overflow for the smallest S32.
void BitStream::writeSignedInt(S32 value, U8 bitCount)
{
    if (writeFlag(value < 0))
        writeInt(U32(-(S64)value), bitCount - 1);
    else
        writeInt(U32(value), bitCount - 1);
}

S32 BitStream::readSignedInt(U8 bitCount)
{
    if (readFlag())
        return -S32(readInt(bitCount - 1));
    return S32(readInt(bitCount - 1));
}

void BitStream::writeRangedU32(U32 value, U32 rangeStart, U32 rangeEnd)
{
    // Both ends are included. For 0 to 0xFFFFFFFF the count wraps to 0, which selects the full 32
    // bits.
    U32 range = rangeEnd - rangeStart + 1;
    U32 bits = range ? getNextBinLog2(range) : 32;
    writeInt(value - rangeStart, U8(bits));
}

U32 BitStream::readRangedU32(U32 rangeStart, U32 rangeEnd)
{
    U32 range = rangeEnd - rangeStart + 1;
    U32 bits = range ? getNextBinLog2(range) : 32;
    // A failed read yields 0 from readInt, so the result is then rangeStart.
    return readInt(U8(bits)) + rangeStart;
}

bool BitStream::writeFlag(bool val)
{
    U8 b = val ? 1 : 0;
    writeBits(1, &b);
    return val;
}

bool BitStream::readFlag()
{
    U8 b = 0;
    readBits(1, &b);
    return b != 0;
}

void BitStream::write(F32 v)
{
    U32 bits;
    std::memcpy(&bits, &v, 4);
    writeInt(bits, 32);
}

void BitStream::read(F32* v)
{
    U32 bits = readInt(32);
    std::memcpy(v, &bits, 4);
}

void BitStream::writeString(const char* str, U8 maxLen)
{
    if (!str)
        str = "";
    size_t len = std::strlen(str);
    if (len > maxLen)
        len = maxLen;
    writeFlag(false); // no prefix compression
    writeFlag(false); // not Huffman-coded
    writeInt(U32(len), 8);
    writeBits(U32(len) << 3, str);
}

void BitStream::readString(char stringBuf[256])
{
    stringBuf[0] = 0;
    bool prefixed = readFlag();
    bool huffman = readFlag();
    if (prefixed || huffman) {
        mError = true;
        return;
    }
    // Eight bits give a length of at most 255, so the terminator still fits in the 256-byte
    // buffer.
    U32 len = readInt(8);
    readBits(len << 3, stringBuf);
    if (mError) {
        stringBuf[0] = 0;
        return;
    }
    stringBuf[len] = 0;
}

bool BitStream::write(const ByteBuffer* buffer)
{
    // A null buffer is written as size 0 and reads back as an empty one. The limit of 1023 is the
    // largest size 10 bits can hold.
    U32 size = buffer ? buffer->getBufferSize() : 0;
    if (size > 1023) {
        mError = true;
        return false;
    }
    writeInt(size, 10);
    if (size)
        writeBits(size << 3, buffer->getBuffer());
    return !mError;
}

bool BitStream::read(ByteBuffer* buffer)
{
    U32 size = readInt(10);
    if (mError) {
        buffer->resize(0);
        return false;
    }
    buffer->resize(size);
    if (size)
        readBits(size << 3, buffer->getBuffer());
    // A truncated body leaves the buffer empty rather than filled with zeros.
    if (mError)
        buffer->resize(0);
    return !mError;
}

// The result is an object even on failure; only isValid tells a failed read from an empty buffer.
ByteBufferPtr BitStream::readByteBuffer()
{
    ByteBufferPtr b = new ByteBuffer();
    read(b.getPointer());
    return b;
}

// The base is built before mBuffer exists, so it starts with no buffer and is pointed at mBuffer
// in the body.
PacketStream::PacketStream() : BitStream(nullptr, 0)
{
    std::memset(mBuffer, 0, sizeof mBuffer);
    setBuffer(mBuffer, MaxPacketDataSize, MaxPacketDataSize);
}

bool PacketStream::sendto(Socket& socket, const Address& address)
{
    return socket.sendto(address, mBuffer, getBytePosition()) == NoError;
}

// False covers both an empty queue and a socket error, and then position and limits stay
// unchanged. On success the write limit is still the full buffer.
bool PacketStream::recvfrom(Socket& socket, Address* recvAddress)
{
    S32 size = 0;
    if (socket.recvfrom(recvAddress, mBuffer, MaxPacketDataSize, &size) != NoError)
        return false;
    setBuffer(mBuffer, MaxPacketDataSize, U32(size));
    return true;
}

} // namespace TNL
