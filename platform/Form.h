// A top-level window: created with its design settings, it carries the child controls of its
// design (and paints them), raises Load before it is shown and Click for a press and release on
// its own surface (not on a child). Key presses reach no handler.
#pragma once

#include "Color.h"
#include "PropertyBag.h"
#include "UserControl.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class WindowSurface;

struct FormDesign {
    std::string Caption;
    Color BackColor = 0x000000;
    bool borderless = false;
    bool maximized = false;
    float clientWidth = 0; // twips
    float clientHeight = 0;
};

// Where a child control of a design sits in its container, in twips.
struct ControlPlacement {
    std::string Name;
    float Left = 0;
    float Top = 0;
    float Width = 0;
    float Height = 0;
};

class Form {
public:
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    // The child controls, in creation order.
    const std::vector<UserControl*>& Controls() const { return controls_; }
    UserControl& control(const std::string& name) const;

    // Shows the window as its design says; the runtime calls this after Load.
    void Show();

    // The runtime's entry points to the handlers, through its dispatch point.
    void Load();
    void Click();

    // The native window, for the runtime's own code.
    WindowSurface& nativeSurface() const { return *surface_; }

protected:
    explicit Form(FormDesign design);

    // Adds a child control of the design: it reads its stored properties, then is placed and
    // sized, which raises its Resize.
    void loadControl(std::unique_ptr<UserControl> control, const ControlPlacement& placement,
                     const PropertyBag& stored);

    virtual void Form_Click() {}
    virtual void Form_Load() {}

private:
    FormDesign design_;
    std::unique_ptr<WindowSurface> surface_;
    std::vector<std::unique_ptr<UserControl>> owned_;
    std::vector<UserControl*> controls_;
    std::vector<std::string> names_;
};

} // namespace platform
