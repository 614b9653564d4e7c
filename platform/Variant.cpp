#include "Variant.h"

#include "Error.h"
#include "Library.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace platform {
namespace {

// Whether a numeral that from_chars found beyond a double's range is there because it is too
// small rather than too large: the place of its first significant digit (0 the units, -1 the
// tenths), moved by its exponent, lies below the units. Zero is never out of range, so there is
// such a digit.
bool tooSmall(std::string_view numeral) {
    if (numeral.front() == '-') numeral.remove_prefix(1);
    const std::size_t e = std::min(numeral.find_first_of("eE"), numeral.size());
    const std::string_view mantissa = numeral.substr(0, e);
    long long exponent = 0;
    if (e < numeral.size()) {
        std::string_view digits = numeral.substr(e + 1);
        const bool negative = digits.front() == '-';
        if (digits.front() == '+') digits.remove_prefix(1); // from_chars takes a minus only
        const auto status =
            std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec;
        if (status == std::errc::result_out_of_range) return negative;
    }
    const auto point = static_cast<long long>(std::min(mantissa.find('.'), mantissa.size()));
    const auto digit = static_cast<long long>(mantissa.find_first_not_of("0."));
    const long long place = digit < point ? point - digit - 1 : point - digit;
    return exponent < -place;
}

// A numeric string in the decimal notation a stored design uses: optional blanks around an
// optional sign, digits, a fraction and an exponent. "inf", "nan" and hex are not numbers here.
double parseNumber(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0)
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0)
        --end;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    const bool plus = first != last && *first == '+'; // from_chars takes a minus sign only
    if (plus) ++first;
    const bool startsNumber =
        first != last && (std::isdigit(static_cast<unsigned char>(*first)) != 0 || *first == '.' ||
                          (!plus && *first == '-'));
    if (!startsNumber) throw Error("type mismatch");
    double number = 0;
    const auto [stop, status] = std::from_chars(first, last, number, std::chars_format::general);
    if (stop != last) throw Error("type mismatch");
    if (status == std::errc::result_out_of_range) {
        // Too small for a double is as near 0 as a double tells: 0, as "1e-300" is to a CLng.
        if (tooSmall(std::string_view(first, static_cast<std::size_t>(last - first)))) return 0;
        throw Error("overflow");
    }
    if (status != std::errc() || !std::isfinite(number)) throw Error("type mismatch");
    return number;
}

} // namespace

double Variant::number() const {
    return std::visit(
        [](const auto& x) -> double {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                throw Error("type mismatch");
            else if constexpr (std::is_same_v<T, std::string>)
                return parseNumber(x);
            else
                return static_cast<double>(x);
        },
        value_);
}

bool operator==(const Variant& a, const Variant& b) {
    const auto* aText = std::get_if<std::string>(&a.value_);
    const auto* bText = std::get_if<std::string>(&b.value_);
    if (aText || bText) return aText != nullptr && bText != nullptr && *aText == *bText;
    if (a.isEmpty() || b.isEmpty()) return a.isEmpty() && b.isEmpty();
    return a.number() == b.number();
}

namespace {

// The value rounded half to even, checked against [low, high].
double wholeNumber(const Variant& value, double low, double high) {
    const double whole = roundHalfEven(value.number());
    if (!(whole >= low && whole <= high)) throw Error("overflow");
    return whole;
}

} // namespace

std::int32_t CLng(const Variant& value) {
    using Limits = std::numeric_limits<std::int32_t>;
    return static_cast<std::int32_t>(wholeNumber(value, Limits::min(), Limits::max()));
}

std::int16_t CInt(const Variant& value) {
    using Limits = std::numeric_limits<std::int16_t>;
    return static_cast<std::int16_t>(wholeNumber(value, Limits::min(), Limits::max()));
}

} // namespace platform
