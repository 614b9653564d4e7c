// The runtime's values: conversions of late-bound values, rounding, characters, the property
// bag and the generator's reseeding.
#include "platform/Error.h"
#include "platform/Library.h"
#include "platform/PropertyBag.h"
#include "platform/Variant.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

using platform::Variant;

namespace {

struct Conversion {
    Variant value;
    std::int32_t expected;
};

// Whole numbers pass, doubles and numeric strings round half to even.
TEST(ConversionToLong, ConvertsNumbersAndNumericStrings) {
    const Conversion cases[] = {
        {Variant(std::int16_t{250}), 250},
        {Variant(std::int32_t{-7}), -7},
        {Variant(2.5), 2},
        {Variant(3.5), 4},
        {Variant(-2.5), -2},
        {Variant(2.5000001), 3},
        {Variant(2147483647.0), 2147483647},
        {Variant(-2147483648.0), -2147483647 - 1},
        {Variant(2147483647.4), 2147483647},
        {Variant("250"), 250},
        {Variant(" 12 "), 12},
        {Variant("-0.5"), 0},
        {Variant("1.5"), 2},
        {Variant("1e3"), 1000},
        {Variant("+8"), 8},
        // Too small for a double, a value underflows to 0, as it does just inside the range.
        {Variant("1e-300"), 0},
        {Variant("1e-400"), 0},
        {Variant("-1e-400"), 0},
        {Variant(" 2.5E-400 "), 0},
        {Variant("100000e-405"), 0},
        {Variant("1e-99999999999999999999"), 0},
        {Variant("0." + std::string(400, '0') + "1"), 0},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        try {
            EXPECT_EQ(platform::CLng(cases[n].value), cases[n].expected) << "case " << n;
        } catch (const platform::Error& error) {
            ADD_FAILURE() << "case " << n << " failed with " << error.what();
        }
    }
}

// Values out of range are overflow errors; anything not a number is a type mismatch.
TEST(ConversionToLong, RefusesWhatDoesNotFit) {
    const std::pair<Variant, std::string> cases[] = {
        {Variant(1e12), "overflow"},
        {Variant(2147483647.5), "overflow"},
        {Variant(-2147483649.0), "overflow"},
        {Variant("1e400"), "overflow"},
        {Variant("-1e+400"), "overflow"},
        {Variant("0.0001e400"), "overflow"},
        {Variant("1e99999999999999999999"), "overflow"},
        {Variant("1" + std::string(400, '0')), "overflow"},
        {Variant("1e-400x"), "type mismatch"},
        // One sign at most, right before the digits.
        {Variant("+-5"), "type mismatch"},
        {Variant("-+5"), "type mismatch"},
        {Variant("--5"), "type mismatch"},
        {Variant("++5"), "type mismatch"},
        {Variant("+ 5"), "type mismatch"},
        {Variant("- 5"), "type mismatch"},
        {Variant("+-0"), "type mismatch"},
        {Variant("abc"), "type mismatch"},
        {Variant(""), "type mismatch"},
        {Variant("12abc"), "type mismatch"},
        {Variant("nan"), "type mismatch"},
        {Variant("inf"), "type mismatch"},
        {Variant("0x10"), "type mismatch"},
        {Variant(), "type mismatch"},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const auto& [value, message] = cases[n];
        try {
            platform::CLng(value);
            ADD_FAILURE() << "case " << n << " converted although it should fail with " << message;
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.what(), message) << "case " << n;
        }
    }
}

TEST(ConversionToInteger, KeepsToSixteenBits) {
    EXPECT_EQ(platform::CInt(Variant(32767.0)), 32767);
    EXPECT_EQ(platform::CInt(Variant(-32768.4)), -32768);
    EXPECT_THROW(platform::CInt(Variant(32767.5)), platform::Error);
    EXPECT_THROW(platform::CInt(Variant(std::int32_t{40000})), platform::Error);
}

TEST(roundHalfEven, RoundsHalvesToTheEvenNeighbour) {
    const std::pair<double, double> cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},   {-0.5, -0},
                                               {-1.5, -2}, {77.5, 78}, {76.5, 76}, {0.49999, 0},
                                               {2.51, 3},  {-2.51, -3}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(platform::roundHalfEven(value), expected) << value;
}

// Codes below 128 are one byte; from 128 to 255, Latin-1 in two bytes of UTF-8, the lead byte
// turning from 0xC2 to 0xC3 at 192.
TEST(Chr, MakesOneCharacterStrings) {
    const std::pair<int, std::string> cases[] = {
        {0, std::string(1, '\0')}, {48, "0"},         {126, "~"},        {127, "\x7F"},
        {128, "\xC2\x80"},         {191, "\xC2\xBF"}, {192, "\xC3\x80"}, {0xE9, "\xC3\xA9"},
        {255, "\xC3\xBF"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(platform::Chr(code), text) << "code " << code;
    EXPECT_THROW(platform::Chr(-1), platform::Error);
    EXPECT_THROW(platform::Chr(256), platform::Error);
}

// A stored value comes back; a value equal to its default is not stored.
TEST(PropertyBag, ReadsWhatWasWrittenAndDropsDefaults) {
    platform::PropertyBag bag;
    EXPECT_EQ(platform::CLng(bag.ReadProperty("TimerInterval", std::int16_t{250})), 250);

    bag.WriteProperty("TimerInterval", std::int32_t{0}, std::int16_t{250});
    EXPECT_TRUE(bag.contains("TimerInterval"));
    EXPECT_EQ(platform::CLng(bag.ReadProperty("TimerInterval", std::int16_t{250})), 0);

    bag.WriteProperty("TimerInterval", std::int32_t{250}, std::int16_t{250});
    EXPECT_FALSE(bag.contains("TimerInterval"));
    EXPECT_EQ(platform::CLng(bag.ReadProperty("TimerInterval", std::int16_t{250})), 250);

    bag.WriteProperty("Name", "250", std::int16_t{250}); // a string is not the number
    EXPECT_TRUE(bag.contains("Name"));
}

// Reseeding mixes into the current state: the same seed twice still gives fresh draws, and
// every draw lies in [0, 1).
TEST(Generator, ReseedingWithTheSameValueStillDrawsAfresh) {
    std::set<float> draws;
    for (int i = 0; i < 1000; ++i) {
        platform::Randomize(platform::DateTime{1'700'000'000'000});
        const float r = platform::Rnd();
        ASSERT_GE(r, 0.0F);
        ASSERT_LT(r, 1.0F);
        draws.insert(r);
    }
    EXPECT_GT(draws.size(), 990U);
}

// The draws after a reseed follow the seed: from one state of the generator the same seed gives
// the same draws and every other seed others; the state counts too, as the seed mixes into it.
TEST(Generator, TheDrawsAfterAReseedFollowTheSeed) {
    const auto drawsAfter = [](std::uint64_t state, std::int64_t seed) {
        platform::setGenerator(platform::Pcg32(state));
        platform::Randomize(platform::DateTime{seed});
        std::vector<float> draws(8);
        for (float& draw : draws)
            draw = platform::Rnd();
        return draws;
    };
    const std::int64_t seeds[] = {1'700'000'000'000, 1'700'000'000'001, 0, -1, 1LL << 40};
    std::set<std::vector<float>> sequences;
    for (const std::int64_t seed : seeds) {
        const std::vector<float> draws = drawsAfter(1, seed);
        EXPECT_EQ(drawsAfter(1, seed), draws) << "seed " << seed;
        EXPECT_NE(drawsAfter(2, seed), draws) << "seed " << seed;
        sequences.insert(draws);
    }
    EXPECT_EQ(sequences.size(), std::size(seeds));
}

TEST(Generator, Pcg32IsDeterministicForASeed) {
    platform::Pcg32 a(42);
    platform::Pcg32 b(42);
    platform::Pcg32 c(43);
    bool differs = false;
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t x = a.next();
        EXPECT_EQ(x, b.next());
        differs = differs || x != c.next();
    }
    EXPECT_TRUE(differs);
}

TEST(Clock, NowHasMillisecondsAndCanBeReplaced) {
    const platform::DateTime before = platform::Now();
    EXPECT_GT(before.milliseconds, 1'600'000'000'000); // after 2020
    platform::setClock([] { return platform::DateTime{5}; });
    EXPECT_EQ(platform::Now().milliseconds, 5);
    platform::setClock({});
    EXPECT_GE(platform::Now().milliseconds, before.milliseconds - 1);
}

// The current local time is the time in UTC moved by the zone's offset now, whatever the zone:
// set here to zones east and west of UTC and to one on daylight saving time all year, whose
// offset is not its standard one.
TEST(Clock, NowIsTheLocalTimeOfTheZone) {
    const char* const saved = std::getenv("TZ");
    const std::string savedZone = saved == nullptr ? "" : saved;
    const auto utcMilliseconds = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    constexpr std::int64_t Hour = 3'600'000;
    const struct {
        const char* zone;
        std::int64_t offset; // of the zone's local time from UTC, now
    } zones[] = {
        {"UTC0", 0},
        {"IST-5:30", 5 * Hour + Hour / 2},
        {"BRT+3", -3 * Hour},
        // Daylight saving all year: one hour more than the standard time of 14 hours behind.
        {"XST+14XDT,J1/0,J365/25", -13 * Hour},
    };
    for (const auto& [zone, offset] : zones) {
        setenv("TZ", zone, 1);
        tzset();
        const std::int64_t before = utcMilliseconds();
        const std::int64_t local = platform::Now().milliseconds;
        const std::int64_t after = utcMilliseconds();
        EXPECT_GE(local, before + offset) << zone;
        EXPECT_LE(local, after + offset) << zone;
    }
    if (saved == nullptr) {
        unsetenv("TZ");
    } else {
        setenv("TZ", savedZone.c_str(), 1);
    }
    tzset();
}

} // namespace
