// The runtime's library functions: the local clock, the pseudo-random generator and the small
// numeric and character helpers the program's handlers call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// A local date and time, to the millisecond: milliseconds since 1970-01-01 00:00 local time.
struct DateTime {
    std::int64_t milliseconds = 0;
};

// The current local date and time.
DateTime Now();

// Mixes the date-time into the generator's current state, so that reseeding twice with the same
// value (two columns ticking in the same millisecond) still leads to different draws.
void Randomize(DateTime seed);

// The next pseudo-random value: at least 0 and below 1.
float Rnd();

// Rounds to the nearest whole number, halves to the even neighbour (2.5 gives 2, 3.5 gives 4).
double roundHalfEven(double value);

// A one-character string of the given character code, 0 to 255 (Latin-1), encoded as UTF-8.
std::string Chr(int code);

// A small permuted congruential generator (PCG32, XSH-RR output).
class Pcg32 {
public:
    explicit Pcg32(std::uint64_t seed = 0x853c49e6748fea9bULL);
    void reseed(std::uint64_t value);
    std::uint32_t next();

private:
    std::uint64_t state_ = 0;
};

// Seams for tests: replace the clock and the generator's draws (an empty function restores the
// real one), and put the generator in a known state.
using ClockSource = std::function<DateTime()>;
using RandomSource = std::function<float()>;
void setClock(ClockSource clock);
void setRandomSource(RandomSource source);
void setGenerator(Pcg32 generator);

} // namespace platform
