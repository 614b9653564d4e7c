// The base of a reusable child control: a windowless rectangle of its container that owns a
// collection of windowless labels (which the container's window paints), raises Resize when
// sized, persists its properties through a property bag and exposes them by name. Mouse presses
// on it or its labels stop here.
#pragma once

#include "Color.h"
#include "Controls.h"
#include "PropertyBag.h"
#include "Variant.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class ControlSurface;

class UserControl {
public:
    UserControl(const UserControl&) = delete;
    UserControl& operator=(const UserControl&) = delete;
    virtual ~UserControl();

    // Position and size in the container, in twips, read back exactly as set.
    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }

    // Places and sizes the control; raises Resize, whether or not the size changed.
    void Move(float left, float top, float width, float height);

    platform::Controls& Controls() { return controls_; }
    const platform::Controls& Controls() const { return controls_; }

    // The control's properties by name; an unknown name raises an error.
    void setProperty(std::string_view name, const Variant& value);
    Variant getProperty(std::string_view name) const;

    // The host's view of the persisted state: told the name of each property that changed.
    void onPropertyChanged(std::function<void(const std::string&)> notice);

    // The runtime's entry points to the persistence handlers, through its dispatch point.
    void initNew();
    void load(const PropertyBag& stored);
    void save(PropertyBag& store);

    // The native surface, for the runtime's own code.
    ControlSurface& nativeSurface() const { return *surface_; }

protected:
    UserControl(Color backColor, float designWidth, float designHeight);

    // Registers a property for by-name access; called once per property, from the constructor.
    using PropertyGetter = std::function<Variant()>;
    using PropertySetter = std::function<void(const Variant&)>;
    void registerProperty(std::string name, PropertyGetter get, PropertySetter set);

    // Tells the host that the persisted value of `name` changed.
    void PropertyChanged(const std::string& name) const;

    virtual void UserControl_Resize() {}
    virtual void UserControl_InitProperties() {}
    virtual void UserControl_ReadProperties(const PropertyBag& PropBag) { (void)PropBag; }
    virtual void UserControl_WriteProperties(PropertyBag& PropBag) { (void)PropBag; }

private:
    struct Property {
        std::string name;
        PropertyGetter get;
        PropertySetter set;
    };
    const Property& property(std::string_view name) const;

    std::unique_ptr<ControlSurface> surface_;
    platform::Controls controls_;
    std::vector<Property> properties_;
    std::function<void(const std::string&)> propertyChanged_;
    float left_ = 0;
    float top_ = 0;
    float width_;
    float height_;
};

// Whether a control is of the given control type.
template <class ControlType> bool TypeOf(const UserControl& control) {
    return dynamic_cast<const ControlType*>(&control) != nullptr;
}

} // namespace platform
