#include "Variant.h"

#include "Error.h"
#include "Library.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace platform {
namespace {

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
    if (status == std::errc::result_out_of_range) throw Error("overflow");
    if (status != std::errc() || stop != last || !std::isfinite(number))
        throw Error("type mismatch");
    return number;
}

} // namespace

double Variant::Number() const {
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
    if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
    return a.Number() == b.Number();
}

namespace {

// The value rounded half to even, checked against [low, high].
double wholeNumber(const Variant& value, double low, double high) {
    const double whole = RoundHalfEven(value.Number());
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
