/*
 * Supplies time, random draws, rounding and character encoding to the program. The clock, the
 * generator and their replacements live in one state shared by the whole process, so a reseed
 * affects every later draw from the generator. A replacement, once set, is asked before the real
 * source.
 */
#include "Library.h"

#include "Error.h"

#include <cmath>
#include <ctime>

namespace platform {
namespace {

constexpr std::uint64_t Multiplier = 6364136223846793005ULL;
// An odd increment, with a multiplier one above a multiple of 4, takes the state through all 2^64
// values before it repeats.
constexpr std::uint64_t Increment = 1442695040888963407ULL;

std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

struct LibraryState {
    Pcg32 generator;
    ClockSource clock;
    RandomSource random;
};

LibraryState& state() {
    static LibraryState library;
    return library;
}

} // namespace

Pcg32::Pcg32(std::uint64_t seed) {
    reseed(seed);
}

void Pcg32::reseed(std::uint64_t value) {
    // The old state is part of the mix, so the result depends on earlier draws as well as on the
    // value.
    state_ = splitMix(state_ ^ splitMix(value));
    next();
}

std::uint32_t Pcg32::next() {
    const std::uint64_t old = state_;
    state_ = old * Multiplier + Increment;
    const auto xorShifted = static_cast<std::uint32_t>(((old >> 18U) ^ old) >> 27U);
    const auto rotation = static_cast<std::uint32_t>(old >> 59U);
    // The mask keeps the left shift below 32 when rotation is 0, as shifting by the full width is
    // undefined.
    return (xorShifted >> rotation) | (xorShifted << ((32U - rotation) & 31U));
}

DateTime Now() {
    if (state().clock) return state().clock();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Adding the zone's offset turns UTC seconds into local ones: at UTC+1 the count is 3600
    // higher.
    const std::int64_t seconds = static_cast<std::int64_t>(now.tv_sec) + local.tm_gmtoff;
    return DateTime{seconds * 1000 + now.tv_nsec / 1'000'000};
}

void Randomize(DateTime seed) {
    state().generator.reseed(static_cast<std::uint64_t>(seed.milliseconds));
}

float Rnd() {
    if (state().random) return state().random();
    // The top 24 bits make every value exact in single precision, and the largest stays below 1.
    return static_cast<float>(state().generator.next() >> 8U) * 0x1p-24F;
}

double roundHalfEven(double value) {
    const double nearest = std::round(value); // halves away from zero
    // Only exact halves come here: 2.5 halves to 1.25, rounds to 1 and doubles to 2.
    if (std::fabs(value - std::trunc(value)) == 0.5) return 2.0 * std::round(value / 2.0);
    return nearest;
}

std::string Chr(int code) {
    if (code < 0 || code > 255) throw Error("invalid character code " + std::to_string(code));
    if (code < 0x80) return {static_cast<char>(code)};
    // Codes from 128 take two bytes: 233 becomes 0xC3 0xA9.
    return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
}

void setClock(ClockSource clock) {
    state().clock = std::move(clock);
}
void setRandomSource(RandomSource source) {
    state().random = std::move(source);
}
void setGenerator(Pcg32 generator) {
    state().generator = generator;
}

} // namespace platform
