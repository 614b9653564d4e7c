// The property store of one control instance in its container's design: named values, where a
// value equal to its default is not stored.
#pragma once

#include "Variant.h"

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace platform {

class PropertyBag {
public:
    PropertyBag() = default;
    PropertyBag(std::initializer_list<std::pair<const std::string, Variant>> stored)
        : values_(stored) {}

    // The stored value of `name`, or `defaultValue` when nothing is stored.
    Variant ReadProperty(const std::string& name, const Variant& defaultValue) const;

    // Stores `value` under `name`; a value equal to `defaultValue` removes the entry instead.
    void WriteProperty(const std::string& name, const Variant& value, const Variant& defaultValue);

    bool contains(const std::string& name) const { return values_.contains(name); }

private:
    std::map<std::string, Variant, std::less<>> values_;
};

} // namespace platform
