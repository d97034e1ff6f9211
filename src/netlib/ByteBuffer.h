#pragma once
// A counted buffer of bytes.

#include "netlib/Object.h"

#include <cstring>
#include <vector>

namespace TNL {

class ByteBuffer : public Object {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(U32 size) : mData(size, 0) {}
    // Copies the bytes: the caller keeps its own.
    ByteBuffer(const U8* data, U32 size) : mData(data, data + size) {}

    U8* getBuffer() { return mData.data(); }
    const U8* getBuffer() const { return mData.data(); }
    U32 getBufferSize() const { return U32(mData.size()); }
    void resize(U32 size) { mData.resize(size, 0); }
    void setBuffer(const U8* data, U32 size) { mData.assign(data, data + size); }
    bool operator==(const ByteBuffer& o) const { return mData == o.mData; }
    // Zeroes the bytes (for secrets) before the memory is given back.
    void clear()
    {
        if (!mData.empty())
            std::memset(mData.data(), 0, mData.size());
    }

private:
    std::vector<U8> mData;
};

typedef RefPtr<ByteBuffer> ByteBufferPtr;

} // namespace TNL
