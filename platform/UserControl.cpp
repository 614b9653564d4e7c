/*
 * Ties a control's labels, geometry and named properties to the surface that shows them. Label
 * changes travel to the surface as pixel rectangles, and the surface calls back for the visible
 * labels when it needs their looks. Moves are checked, stored and passed to the surface before the
 * resize handler runs. Handlers for resizing and for setting up, reading and writing properties
 * are raised through dispatch.
 */
#include "UserControl.h"

#include "Error.h"
#include "EventLoop.h"
#include "toolkit/ControlSurface.h"
#include "toolkit/QtColor.h"
#include "toolkit/Twips.h"

#include <algorithm>
#include <cctype>

namespace platform {

// The repaint callback uses surface_, which is only created in the body, so no label may ask for a
// repaint before then. Both callbacks capture this, which ties them to the control's address.
UserControl::UserControl(Color backColor, float designWidth, float designHeight)
    : controls_(
          [this](const TwipsRect& rect) { surface_->requestRepaint(screenScale().toPixels(rect)); },
          std::string()),
      width_(designWidth), height_(designHeight) {
    // The toolkit is handed each shown label's look and place, back to front.
    surface_ = std::make_unique<ControlSurface>(
        [this](const ControlSurface::LabelVisit& visit) {
            for (const Label* label : controls_.paintOrder())
                if (label->Visible()) visit(label->look(), label->rect());
        },
        toQColor(backColor));
    surface_->place(0, 0, width_, height_);
}

UserControl::~UserControl() = default;

void UserControl::Move(float left, float top, float width, float height) {
    // The edges are added as doubles, so the sum is not rounded to float before its range check. A
    // width or height that is no number fails the comparison with 0.
    const double perPixel = twipsPerPixel();
    // A size below 0, or a place or size that is no number or beyond any screen, changes nothing.
    const bool valid = width >= 0 && height >= 0 && inPixelRange(left, perPixel) &&
                       inPixelRange(top, perPixel) &&
                       inPixelRange(static_cast<double>(left) + width, perPixel) &&
                       inPixelRange(static_cast<double>(top) + height, perPixel);
    if (!valid) throw Error("invalid property value");
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    surface_->place(left, top, width, height);
    // Raised last, so the handler finds the new size in the fields and on the surface. It runs on
    // every valid move, even when the size is unchanged.
    dispatch([this] { UserControl_Resize(); });
}

void UserControl::registerProperty(std::string name, PropertyGetter get, PropertySetter set) {
    properties_.push_back({std::move(name), std::move(get), std::move(set)});
}

// Letter case is ignored, and of two properties registered under the same name the first is found.
const UserControl::Property& UserControl::property(std::string_view name) const {
    const auto found =
        std::find_if(properties_.begin(), properties_.end(), [name](const Property& p) {
            // Passing both ends makes names of different length unequal, so a mere prefix does not
            // match.
            return std::equal(p.name.begin(), p.name.end(), name.begin(), name.end(),
                              [](unsigned char a, unsigned char b) {
                                  // The unsigned parameters matter: tolower is undefined for
                                  // negative values other than EOF.
                                  return std::tolower(a) == std::tolower(b);
                              });
        });
    if (found == properties_.end())
        throw Error("object does not support property '" + std::string(name) + "'");
    return *found;
}

void UserControl::setProperty(std::string_view name, const Variant& value) {
    property(name).set(value);
}
Variant UserControl::getProperty(std::string_view name) const {
    return property(name).get();
}

// Replaces the earlier listener; an empty function turns notices off.
void UserControl::onPropertyChanged(std::function<void(const std::string&)> notice) {
    propertyChanged_ = std::move(notice);
}

void UserControl::PropertyChanged(const std::string& name) const {
    if (propertyChanged_) propertyChanged_(name);
}

void UserControl::initNew() {
    dispatch([this] { UserControl_InitProperties(); });
}
void UserControl::load(const PropertyBag& stored) {
    dispatch([&] { UserControl_ReadProperties(stored); });
}
void UserControl::save(PropertyBag& store) {
    dispatch([&] { UserControl_WriteProperties(store); });
}

} // namespace platform
