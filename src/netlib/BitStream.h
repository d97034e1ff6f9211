#pragma once
// Bit-level reading and writing. Bit k of the stream is bit (k & 7) of byte k >> 3, least
// significant first. Reading past the received size or writing past the maximum sets the
// error flag; such reads give zeros.

#include "netlib/ByteBuffer.h"
#include "netlib/Types.h"

#include <vector>

namespace TNL {

class Address;
class Socket;

constexpr U32 MaxPacketDataSize = 1500;

class BitStream {
public:
    // A stream with its own buffer of MaxPacketDataSize bytes.
    BitStream();
    // A stream over the caller's buffer; both the read and the write limit are its size.
    BitStream(U8* data, U32 byteSize);
    // A stream over the caller's buffer with a separate read limit (the received size).
    BitStream(U8* data, U32 byteSize, U32 readByteSize);
    virtual ~BitStream() = default;
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    void setBuffer(U8* data, U32 byteSize, U32 readByteSize);
    void setMaxSizes(U32 readByteSize, U32 writeByteSize);
    void setMaxBitSizes(U32 readBits, U32 writeBits);
    // Position 0, error cleared.
    void reset();

    U8* getBuffer() { return mData; }
    const U8* getBuffer() const { return mData; }
    U32 getBufferSize() const { return mBufferSize; }
    U32 getMaxReadBitPosition() const { return mMaxReadBits; }
    U32 getMaxWriteBitPosition() const { return mMaxWriteBits; }
    U32 getBitPosition() const { return mBitNum; }
    void setBitPosition(U32 bit) { mBitNum = bit; }
    // Bytes used so far, rounded up.
    U32 getBytePosition() const { return (mBitNum + 7) >> 3; }
    void setBytePosition(U32 byte) { mBitNum = byte << 3; }
    U32 getBitSpaceAvailable() const { return mBitNum < mMaxWriteBits ? mMaxWriteBits - mBitNum : 0; }
    bool isFull() const { return mBitNum >= mMaxWriteBits; }
    // Bits left to read before the received size.
    U32 getBitsLeftToRead() const { return mBitNum < mMaxReadBits ? mMaxReadBits - mBitNum : 0; }

    bool isValid() const { return !mError; }
    void setError() { mError = true; }
    void clearError() { mError = false; }

    void writeBits(U32 bitCount, const void* bitPtr);
    void readBits(U32 bitCount, void* bitPtr);

    void writeInt(U32 value, U8 bitCount);
    U32 readInt(U8 bitCount);
    void writeSignedInt(S32 value, U8 bitCount);
    S32 readSignedInt(U8 bitCount);
    void writeRangedU32(U32 value, U32 rangeStart, U32 rangeEnd);
    U32 readRangedU32(U32 rangeStart, U32 rangeEnd);

    bool writeFlag(bool val);
    bool readFlag();

    void write(U8 v) { writeInt(v, 8); }
    void write(S8 v) { writeInt(U8(v), 8); }
    void write(U16 v) { writeInt(v, 16); }
    void write(S16 v) { writeInt(U16(v), 16); }
    void write(U32 v) { writeInt(v, 32); }
    void write(S32 v) { writeInt(U32(v), 32); }
    void write(F32 v);
    void write(bool v) { writeFlag(v); }
    void write(U32 byteCount, const void* data) { writeBits(byteCount << 3, data); }

    void read(U8* v) { *v = U8(readInt(8)); }
    void read(S8* v) { *v = S8(readInt(8)); }
    void read(U16* v) { *v = U16(readInt(16)); }
    void read(S16* v) { *v = S16(readInt(16)); }
    void read(U32* v) { *v = readInt(32); }
    void read(S32* v) { *v = S32(readInt(32)); }
    void read(F32* v);
    void read(bool* v) { *v = readFlag(); }
    void read(U32 byteCount, void* data) { readBits(byteCount << 3, data); }

    // Two 0 flags, the 8-bit length, then 8 bits per character: 10 + 8n bits.
    // Null is written as ""; longer text is cut to maxLen.
    void writeString(const char* str, U8 maxLen = 255);
    // Always terminates; any other coding sets the error flag and gives "".
    void readString(char stringBuf[256]);

    // A 10-bit size, then the bytes. A buffer over 1023 bytes is refused (error, nothing written).
    bool write(const ByteBuffer* buffer);
    bool read(ByteBuffer* buffer);
    ByteBufferPtr readByteBuffer();

protected:
    U8* mData = nullptr;
    U32 mBufferSize = 0;
    U32 mBitNum = 0;
    U32 mMaxReadBits = 0;
    U32 mMaxWriteBits = 0;
    bool mError = false;
    std::vector<U8> mOwned;
};

// A bit stream over a datagram-sized buffer.
class PacketStream : public BitStream {
public:
    PacketStream();
    // The bytes written so far go out as one datagram. Returns false when the send failed.
    bool sendto(Socket& socket, const Address& address);
    // Reads one waiting datagram into the stream (position 0, read limit its size).
    // Returns false when nothing was waiting.
    bool recvfrom(Socket& socket, Address* recvAddress);

private:
    U8 mBuffer[MaxPacketDataSize];
};

} // namespace TNL
