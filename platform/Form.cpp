#include "Form.h"

#include "Error.h"
#include "GlyphCache.h"
#include "Runtime.h"
#include "Surface.h"
#include "Twips.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace platform {

struct Form::Surface : QWidget {
    explicit Surface(Form& owner) : form(owner) {}

    void mousePressEvent(QMouseEvent* event) override {
        pressed = event->button() == Qt::LeftButton;
        event->accept();
    }
    // A click is a press and a release of the left button, both on the window's own surface.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool click = pressed && event->button() == Qt::LeftButton &&
                           rect().contains(event->position().toPoint());
        pressed = false;
        event->accept();
        if (click) form.Click();
    }
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
    // Closed by the window manager or the system: the only window is gone, so is the program.
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        End(0);
    }

    Form& form;
    bool pressed = false;
};

Form::Form(FormDesign design)
    : design_(std::move(design)), surface_(std::make_unique<Surface>(*this)) {
    QWidget& window = *surface_;
    window.setWindowTitle(QString::fromStdString(design_.Caption));
    if (design_.Borderless) window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, toQColor(design_.BackColor));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    const double twips = twipsPerPixel();
    window.resize(toPixels(design_.ClientWidth, twips), toPixels(design_.ClientHeight, twips));
}

Form::~Form() = default;

UserControl& Form::Control(const std::string& name) const {
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found == names_.end()) throw Error("no control named '" + name + "'");
    return *controls_[static_cast<std::size_t>(found - names_.begin())];
}

void Form::LoadControl(std::unique_ptr<UserControl> control, const ControlPlacement& placement,
                       const PropertyBag& stored) {
    if (std::find(names_.begin(), names_.end(), placement.Name) != names_.end())
        throw Error("control name '" + placement.Name + "' is already taken");
    UserControl& child = *control;
    child.NativeSurface().setParent(surface_.get());
    owned_.push_back(std::move(control));
    controls_.push_back(&child);
    names_.push_back(placement.Name);
    child.Load(stored);
    Dispatch([&] { child.Move(placement.Left, placement.Top, placement.Width, placement.Height); });
    child.NativeSurface().show();
}

void Form::Show() {
    QWidget& window = *surface_;
    if (design_.Maximized) {
        // Also cover the screen where no window manager acts on the maximize request.
        if (const QScreen* screen = window.screen())
            window.setGeometry(screen->availableGeometry());
        window.showMaximized();
        return;
    }
    window.show();
}

void Form::Load() {
    Dispatch([this] { Form_Load(); });
}
void Form::Click() {
    Dispatch([this] { Form_Click(); });
}

} // namespace platform
