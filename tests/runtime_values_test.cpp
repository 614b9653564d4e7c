// The runtime's values: conversions of late-bound values, rounding, characters, the property
// bag and the generator's reseeding.
#include "platform/Error.h"
#include "platform/Library.h"
#include "platform/PropertyBag.h"
#include "platform/Variant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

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
    };
    for (const Conversion& c : cases)
        EXPECT_EQ(platform::CLng(c.value), c.expected);
}

// Values out of range are overflow errors; anything not a number is a type mismatch.
TEST(ConversionToLong, RefusesWhatDoesNotFit) {
    const std::pair<Variant, std::string> cases[] = {
        {Variant(1e12), "overflow"},          {Variant(2147483647.5), "overflow"},
        {Variant(-2147483649.0), "overflow"}, {Variant("1e400"), "overflow"},
        {Variant("abc"), "type mismatch"},    {Variant(""), "type mismatch"},
        {Variant("12abc"), "type mismatch"},  {Variant("nan"), "type mismatch"},
        {Variant("inf"), "type mismatch"},    {Variant("0x10"), "type mismatch"},
        {Variant(), "type mismatch"},
    };
    for (const auto& [value, message] : cases) {
        try {
            platform::CLng(value);
            ADD_FAILURE() << "converted although it should fail with " << message;
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(ConversionToInteger, KeepsToSixteenBits) {
    EXPECT_EQ(platform::CInt(Variant(32767.0)), 32767);
    EXPECT_EQ(platform::CInt(Variant(-32768.4)), -32768);
    EXPECT_THROW(platform::CInt(Variant(32767.5)), platform::Error);
    EXPECT_THROW(platform::CInt(Variant(std::int32_t{40000})), platform::Error);
}

TEST(RoundHalfEven, RoundsHalvesToTheEvenNeighbour) {
    const std::pair<double, double> cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},   {-0.5, -0},
                                               {-1.5, -2}, {77.5, 78}, {76.5, 76}, {0.49999, 0},
                                               {2.51, 3},  {-2.51, -3}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(platform::RoundHalfEven(value), expected) << value;
}

TEST(Chr, MakesOneCharacterStrings) {
    EXPECT_EQ(platform::Chr(48), "0");
    EXPECT_EQ(platform::Chr(126), "~");
    EXPECT_EQ(platform::Chr(0xE9), "\xC3\xA9"); // Latin-1 é as UTF-8
    EXPECT_THROW(platform::Chr(-1), platform::Error);
    EXPECT_THROW(platform::Chr(256), platform::Error);
}

// A stored value comes back; a value equal to its default is not stored.
TEST(PropertyBag, ReadsWhatWasWrittenAndDropsDefaults) {
    platform::PropertyBag bag;
    EXPECT_EQ(platform::CLng(bag.ReadProperty("TimerInterval", std::int16_t{250})), 250);

    bag.WriteProperty("TimerInterval", std::int32_t{0}, std::int16_t{250});
    EXPECT_TRUE(bag.Contains("TimerInterval"));
    EXPECT_EQ(platform::CLng(bag.ReadProperty("TimerInterval", std::int16_t{250})), 0);

    bag.WriteProperty("TimerInterval", std::int32_t{250}, std::int16_t{250});
    EXPECT_FALSE(bag.Contains("TimerInterval"));
    EXPECT_EQ(platform::CLng(bag.ReadProperty("TimerInterval", std::int16_t{250})), 250);

    bag.WriteProperty("Name", "250", std::int16_t{250}); // a string is not the number
    EXPECT_TRUE(bag.Contains("Name"));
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

TEST(Generator, Pcg32IsDeterministicForASeed) {
    platform::Pcg32 a(42);
    platform::Pcg32 b(42);
    platform::Pcg32 c(43);
    bool differs = false;
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t x = a.Next();
        EXPECT_EQ(x, b.Next());
        differs = differs || x != c.Next();
    }
    EXPECT_TRUE(differs);
}

TEST(Clock, NowHasMillisecondsAndCanBeReplaced) {
    const platform::DateTime before = platform::Now();
    EXPECT_GT(before.Milliseconds, 1'600'000'000'000); // after 2020
    platform::SetClock([] { return platform::DateTime{5}; });
    EXPECT_EQ(platform::Now().Milliseconds, 5);
    platform::SetClock({});
    EXPECT_GE(platform::Now().Milliseconds, before.Milliseconds - 1);
}

} // namespace
