#pragma once

#include <cstdint>

// The program's own C-style generator. The match engine and the computer opponent
// assume the 0..32767 range of the classic C library; glibc's rand() does not give it.
namespace platform {

constexpr int kRandMax = 0x7fff;

void Srand(uint32_t seed);
int Rand();

// Whole generator state, so tests and replays can save and restore it.
uint32_t RandState();
void SetRandState(uint32_t state);

} // namespace platform
