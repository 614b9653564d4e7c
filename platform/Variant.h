// A late-bound value, as stored designs and by-name property calls carry them, and the
// conversions of such a value to whole numbers.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace platform {

class Variant {
public:
    // Implicit, as a late-bound value takes any of these where one is expected.
    Variant() = default;
    Variant(std::int16_t value) : value_(value) {}
    Variant(std::int32_t value) : value_(value) {}
    Variant(double value) : value_(value) {}
    Variant(std::string value) : value_(std::move(value)) {}
    Variant(const char* value) : value_(std::string(value)) {}

    bool isEmpty() const { return std::holds_alternative<std::monostate>(value_); }

    // Equal in value: numbers compare as numbers whatever their width, strings as strings.
    friend bool operator==(const Variant& a, const Variant& b);

    // The number held, or for a string the number it spells; raises "type mismatch" for an empty
    // value or a string that is no number.
    double number() const;

private:
    std::variant<std::monostate, std::int16_t, std::int32_t, double, std::string> value_;
};

// Conversions to a 32-bit and a 16-bit integer. Doubles and numeric strings round to the nearest
// whole number, halves to the even neighbour. A value out of range raises "overflow"; an empty
// value, or one that is not a number, raises "type mismatch".
std::int32_t CLng(const Variant& value);
std::int16_t CInt(const Variant& value);

} // namespace platform
