/*
 * Keeps only the values that differ from their defaults, so reading needs the default again.
 */
#include "PropertyBag.h"

namespace platform {

Variant PropertyBag::ReadProperty(const std::string& name, const Variant& defaultValue) const {
    const auto found = values_.find(name);
    return found == values_.end() ? defaultValue : found->second;
}

void PropertyBag::WriteProperty(const std::string& name, const Variant& value,
                                const Variant& defaultValue) {
    if (value == defaultValue) {
        // An earlier value must go too, or the next read would return it instead of the default.
        values_.erase(name);
        return;
    }
    values_.insert_or_assign(name, value);
}

} // namespace platform
