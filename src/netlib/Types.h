#pragma once
// Basic scalar types, bit-count helpers and the library's vector.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TNL {

typedef int8_t S8;
typedef uint8_t U8;
typedef int16_t S16;
typedef uint16_t U16;
typedef int32_t S32;
typedef uint32_t U32;
typedef int64_t S64;
typedef uint64_t U64;
typedef float F32;
typedef double F64;

// floor(log2 n); 0 for n <= 1.
inline U32 getBinLog2(U32 n)
{
    U32 r = 0;
    while (n > 1) {
        n >>= 1;
        ++r;
    }
    return r;
}

// ceil(log2 n); 0 for n <= 1. 41 -> 6, 10 -> 4, 8 -> 3.
inline U32 getNextBinLog2(U32 n)
{
    if (n <= 1)
        return 0;
    U32 r = getBinLog2(n);
    return (U32(1) << r) == n ? r : r + 1;
}

// The smallest power of two >= n (1 for n == 0).
inline U32 getNextPow2(U32 n)
{
    if (n <= 1)
        return 1;
    return U32(1) << getNextBinLog2(n);
}

template <class T> inline T getMin(T a, T b) { return a < b ? a : b; }
template <class T> inline T getMax(T a, T b) { return a > b ? a : b; }

// std::vector with the signed size and the few extra operations the program uses.
template <class T> class Vector : public std::vector<T> {
public:
    using Base = std::vector<T>;
    using Base::Base;
    using Base::erase;

    S32 size() const { return S32(Base::size()); }
    void setSize(S32 n) { Base::resize(n < 0 ? 0 : size_t(n)); }
    void erase(S32 index) { Base::erase(Base::begin() + index); }
    // Removes an element by moving the last one into its place.
    void erase_fast(S32 index)
    {
        if (index != size() - 1)
            (*this)[index] = std::move(Base::back());
        Base::pop_back();
    }
    T& last() { return Base::back(); }
    const T& last() const { return Base::back(); }
    T* address() { return Base::data(); }
    const T* address() const { return Base::data(); }
};

} // namespace TNL
