/*
 * Gives portable code the Windows integer names, result codes, point and rectangle, with helpers
 * that pack two 16-bit halves into one message parameter and take them out again.
 */
#pragma once

// The few Windows scalar types and result codes the program's interfaces are
// written in terms of. Values match the platform's so logged codes read the same.

#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using BOOL = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);

// Only the sign counts: S_FALSE is a success, and the E_ codes are negative because their top bit
// is set.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct POINT {
    LONG x = 0, y = 0;
};

struct RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
};

inline constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xffff); }
inline constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xffff); }
// The cast to short keeps the sign, so 0xFFFF reads as -1 where LOWORD gives 65535.
inline constexpr short GET_X_LPARAM(LPARAM lp) { return static_cast<short>(lp & 0xffff); }
inline constexpr short GET_Y_LPARAM(LPARAM lp) { return static_cast<short>((lp >> 16) & 0xffff); }
// Masking lo keeps a negative value out of the upper half: (-1, 2) packs to 0x2FFFF.
inline constexpr LPARAM MAKELPARAM(int lo, int hi) { return static_cast<LPARAM>((static_cast<uint32_t>(hi & 0xffff) << 16) | static_cast<uint32_t>(lo & 0xffff)); }
