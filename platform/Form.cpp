/*
 * Connects a native window's events to the form's handlers and keeps its child controls. A click
 * travels from the surface through Click and dispatch to Form_Click, so whatever a handler throws
 * is reported there rather than unwinding into the toolkit. Controls and names are parallel lists
 * that loadControl extends together and control() searches.
 */
#include "Form.h"

#include "Error.h"
#include "EventLoop.h"
#include "toolkit/QtColor.h"
#include "toolkit/Twips.h"
#include "toolkit/WindowSurface.h"

#include <algorithm>
#include <utility>

namespace platform {

Form::Form(FormDesign design)
    : design_(std::move(design)),
      surface_(std::make_unique<WindowSurface>(
          toQColor(design_.BackColor),
          WindowEvents{.click = [this] { Click(); },
                       .closed = [] { End(0); },
                       .dispatch = [](const std::function<void()>& paint) { dispatch(paint); },
                       .displayLost = [] { endForLostDisplay(); },
                       .cannotShow = [](const std::string& why) { endForDisplayFailure(why); }})) {
    QWindow& window = *surface_;
    window.setTitle(QString::fromStdString(design_.Caption));
    if (design_.borderless) window.setFlags(Qt::Window | Qt::FramelessWindowHint);
    const double twips = twipsPerPixel();
    window.resize(toPixels(design_.clientWidth, twips), toPixels(design_.clientHeight, twips));
}

// Defined here, where WindowSurface is a complete type; members go in reverse order, so the owned
// controls are destroyed before the surface that adopted them.
Form::~Form() = default;

UserControl& Form::control(const std::string& name) const {
    // The match is exact, case included; the position found in names_ is also the control's index
    // in controls_.
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found == names_.end()) throw Error("no control named '" + name + "'");
    return *controls_[static_cast<std::size_t>(found - names_.begin())];
}

void Form::loadControl(std::unique_ptr<UserControl> control, const ControlPlacement& placement,
                       const PropertyBag& stored) {
    // Checked before anything is adopted or stored, so a duplicate name leaves the form unchanged.
    if (std::find(names_.begin(), names_.end(), placement.Name) != names_.end())
        throw Error("control name '" + placement.Name + "' is already taken");
    UserControl& child = *control;
    surface_->adopt(child.nativeSurface());
    owned_.push_back(std::move(control));
    controls_.push_back(&child);
    names_.push_back(placement.Name);
    // Stored properties come before the move, so the Resize it raises already sees them.
    child.load(stored);
    dispatch([&] { child.Move(placement.Left, placement.Top, placement.Width, placement.Height); });
}

void Form::Show() {
    if (design_.maximized)
        surface_->showCoveringScreen();
    else
        surface_->show();
}

void Form::Load() {
    dispatch([this] { Form_Load(); });
}
void Form::Click() {
    dispatch([this] { Form_Click(); });
}

} // namespace platform
