// The generators behind RANDOM and SRANDOM.
#pragma once

#include <cstdint>

// One step of the Park-Miller minimal standard generator.
std::uint32_t intrand32(std::uint32_t last);
// A seed from the time, the ids and an address in the program.
std::uint32_t genseed();
// Seeds RANDOM's generator from genseed; sbrand seeds it with a value.
void seedrand();
void sbrand(std::uint32_t seed);
// The next RANDOM value, 0 to 32767.
int brand();
// Seeds SRANDOM's fallback generator.
void seedrand32();
// The next SRANDOM value: from getrandom, else from the fallback generator
// (which never repeats the previous value).
std::uint32_t get_urandom32();
void urandom_close();
