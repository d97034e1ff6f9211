/*
 * Holds eight raw bytes that start as zeros, are filled from Random or a stream, and are compared
 * and sent as one block.
 */
#pragma once
// An 8-byte connection nonce.

#include "netlib/BitStream.h"
#include "netlib/Random.h"

#include <cstring>

namespace TNL {

struct Nonce {
    enum { NonceSize = 8 };
    U8 data[NonceSize];

    Nonce() { std::memset(data, 0, NonceSize); }
    // Copies NonceSize bytes, so the pointer must lead to at least eight readable ones.
    explicit Nonce(const U8* bytes) { std::memcpy(data, bytes, NonceSize); }

    void getRandom() { Random::read(data, NonceSize); }
    bool operator==(const Nonce& o) const { return std::memcmp(data, o.data, NonceSize) == 0; }
    bool operator!=(const Nonce& o) const { return !(*this == o); }
    void read(BitStream* s) { s->read(NonceSize, data); }
    void write(BitStream* s) const { s->write(U32(NonceSize), data); }
};

} // namespace TNL
