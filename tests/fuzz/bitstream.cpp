// The bit stream's readers, in an order the input chooses.
#include "netlib/BitStream.h"
#include "netlib/ByteBuffer.h"

#include <cstdint>
#include <vector>

using namespace TNL;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // With a single byte, size - 1 would be zero and the modulo below would divide by it.
    if (size < 2)
        return 0;
    // Lies in 1..size - 1, so the stream under test gets at least one byte while the choosing one
    // may get none: size 10 and a first byte of 12 give split 4, three bytes of choices and six to
    // read.
    const std::size_t split = 1 + data[0] % (size - 1);
    std::vector<U8> opBytes(data + 1, data + split), inBytes(data + split, data + size);
    BitStream ops(opBytes.data(), U32(opBytes.size()));
    BitStream in(inBytes.data(), U32(inBytes.size()));
    char text[256];
    for (int step = 0; step < 256 && in.isValid(); ++step) {
        const U32 op = ops.readInt(3);
        if (!ops.isValid())
            break;
        switch (op) {
        // Five bits plus one keep the width within 1..32, what a U32 can hold.
        case 0: in.readInt(U8(1 + ops.readInt(5))); break;
        case 1: in.readFlag(); break;
        case 2: { F32 f; in.read(&f); break; }
        case 3: in.readString(text); break;
        case 4: { ByteBufferPtr b = in.readByteBuffer(); break; }
        // Six bits give at most 63 bytes, which the array holds.
        case 5: { U8 bytes[64]; in.read(U32(ops.readInt(6)), bytes); break; }
        case 6: in.readSignedInt(U8(1 + ops.readInt(5))); break;
        default: in.readRangedU32(ops.readInt(8), ops.readInt(32)); break;
        }
    }
    return 0;
}
