#include "Form.h"

#include "Error.h"
#include "GlyphCache.h"
#include "Runtime.h"
#include "Surface.h"
#include "Twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace platform {
namespace {

// Posted to a window with the first repaint request of a pass of the event loop: the paint of
// everything requested in that pass follows the handlers that asked for it.
const auto PaintRequested = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

QRegion regionOf(const std::vector<QRect>& rects) {
    // Left to right, so that each band's spans come out sorted.
    std::vector<QRect> sorted;
    sorted.reserve(rects.size());
    for (const QRect& rect : rects)
        if (!rect.isEmpty()) sorted.push_back(rect);
    std::sort(sorted.begin(), sorted.end(),
              [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    // Where the union changes: every top edge, and every row just below a bottom edge.
    std::vector<int> edges;
    edges.reserve(sorted.size() * 2);
    for (const QRect& rect : sorted) {
        edges.push_back(rect.top());
        edges.push_back(rect.bottom() + 1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    // Bands of rows between edges, each the merged spans of the rectangles that cross it; a
    // band that continues the one above with the same spans extends it instead.
    std::vector<QRect> banded;
    std::size_t previousBand = 0; // where the band above starts in `banded`
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const int top = edges[e];
        const int bottom = edges[e + 1] - 1;
        const std::size_t band = banded.size();
        for (const QRect& rect : sorted) {
            if (rect.top() > top || rect.bottom() < bottom) continue;
            if (banded.size() > band && rect.left() <= banded.back().right() + 1)
                banded.back().setRight(std::max(banded.back().right(), rect.right()));
            else
                banded.emplace_back(QPoint(rect.left(), top), QPoint(rect.right(), bottom));
        }
        const std::size_t spans = banded.size() - band;
        if (spans == 0) continue;
        const bool continues =
            band - previousBand == spans && banded[previousBand].bottom() + 1 == top &&
            std::equal(banded.begin() + static_cast<long>(band), banded.end(),
                       banded.begin() + static_cast<long>(previousBand),
                       [](const QRect& span, const QRect& above) {
                           return span.left() == above.left() && span.right() == above.right();
                       });
        if (!continues) {
            previousBand = band;
            continue;
        }
        banded.resize(band);
        for (std::size_t i = previousBand; i < band; ++i)
            banded[i].setBottom(bottom);
    }
    QRegion region;
    region.setRects(banded.data(), static_cast<int>(banded.size()));
    return region;
}

Form::Surface::Surface(Form& owner, QColor backColor)
    : form(owner), background(backColor), store(this) {}

Form::Surface::~Surface() {
    for (UserControl::Surface* control : controls)
        control->window = nullptr;
}

void Form::Surface::adopt(UserControl::Surface& control) {
    control.window = this;
    control.pendingRepaints.clear();
    controls.push_back(&control);
    if (isExposed()) scheduleFullPaint();
}

void Form::Surface::release(UserControl::Surface& control) {
    std::erase(controls, &control);
    control.window = nullptr;
    if (isExposed()) scheduleFullPaint();
}

void Form::Surface::schedulePaint() {
    if (paintPosted) return;
    paintPosted = true;
    QCoreApplication::postEvent(this, new QEvent(PaintRequested));
}

void Form::Surface::scheduleFullPaint() {
    fullPaintPending = true;
    schedulePaint();
}

bool Form::Surface::event(QEvent* event) {
    if (event->type() != PaintRequested) return QWindow::event(event);
    paintPosted = false;
    Dispatch([this] {
        if (fullPaintPending || store.size() != size())
            paintAll();
        else
            paintPending();
    });
    return true;
}

// Paints `region` of the backing store with one painter and shows it.
template <class Paint> void Form::Surface::present(const QRegion& region, Paint paint) {
    store.beginPaint(region);
    {
        QPainter painter(store.paintDevice());
        paint(painter);
    }
    store.endPaint();
    store.flush(region);
    ++paints;
    lastPainted = region;
}

void Form::Surface::clearPending() {
    for (UserControl::Surface* control : controls)
        control->pendingRepaints.clear();
}

void Form::Surface::paintPending() {
    if (!isExposed()) {
        clearPending();
        return;
    }
    // The pending rectangles of all controls, cut to the window, and the region they make.
    const QRect windowRect(QPoint(0, 0), size());
    painting.clear();
    for (UserControl::Surface* control : controls) {
        control->mergePending();
        for (const QRect& rect : control->pendingRepaints) {
            const QRect part = overlap(rect, windowRect);
            if (!part.isEmpty()) painting.push_back(part);
        }
    }
    clearPending();
    if (painting.empty()) return;
    const double twips = twipsPerPixel();
    const qreal ratio = devicePixelRatio();
    present(regionOf(painting), [&](QPainter& painter) {
        // In z-order, each control paints its part of every pending rectangle, so one that lies
        // over another's repaint is drawn over it again.
        for (UserControl::Surface* control : controls) {
            for (const QRect& rect : painting) {
                const QRect part = overlap(rect, control->geometry);
                if (!part.isEmpty()) control->paint(painter, part, twips, ratio);
            }
        }
    });
}

void Form::Surface::paintControls(QPainter& painter, const QRect& bounds) {
    const double twips = twipsPerPixel();
    const qreal ratio = devicePixelRatio();
    painter.fillRect(bounds, background);
    for (UserControl::Surface* control : controls) {
        const QRect part = control->geometry & bounds;
        if (!part.isEmpty()) control->paint(painter, part, twips, ratio);
    }
}

void Form::Surface::paintAll() {
    fullPaintPending = false;
    clearPending();
    if (!isExposed()) return;
    if (store.size() != size()) store.resize(size());
    const QRect all(QPoint(0, 0), size());
    present(all, [&](QPainter& painter) { paintControls(painter, all); });
}

QImage Form::Surface::grab() {
    const qreal ratio = devicePixelRatio();
    const QImage* shown = shownImage();
    QImage image(size() * ratio, shown != nullptr ? shown->format() : QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    paintControls(painter, QRect(QPoint(0, 0), size()));
    return image;
}

const QImage* Form::Surface::shownImage() {
    return dynamic_cast<const QImage*>(store.paintDevice());
}

void Form::Surface::exposeEvent(QExposeEvent* /*event*/) {
    if (isExposed()) Dispatch([this] { paintAll(); });
}

void Form::Surface::resizeEvent(QResizeEvent* event) {
    store.resize(event->size());
    scheduleFullPaint();
}

bool Form::Surface::onControl(QPoint point) const {
    return std::any_of(controls.begin(), controls.end(), [point](const UserControl::Surface* c) {
        return c->geometry.contains(point);
    });
}

void Form::Surface::mousePressEvent(QMouseEvent* event) {
    // A press on a control is the control's: it never starts a click on the window.
    pressed = event->button() == Qt::LeftButton && !onControl(event->position().toPoint());
    event->accept();
}

// A click is a press and a release of the left button, both on the window's own surface.
void Form::Surface::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const bool click = pressed && event->button() == Qt::LeftButton &&
                       QRect(QPoint(0, 0), size()).contains(at) && !onControl(at);
    pressed = false;
    event->accept();
    if (click) form.Click();
}

void Form::Surface::keyPressEvent(QKeyEvent* event) {
    event->accept();
}
void Form::Surface::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
}

// Closed by the window manager or the system: the only window is gone, so is the program.
void Form::Surface::closeEvent(QCloseEvent* event) {
    event->accept();
    End(0);
}

Form::Form(FormDesign design)
    : design_(std::move(design)),
      surface_(std::make_unique<Surface>(*this, toQColor(design_.BackColor))) {
    QWindow& window = *surface_;
    window.setTitle(QString::fromStdString(design_.Caption));
    if (design_.Borderless) window.setFlags(Qt::Window | Qt::FramelessWindowHint);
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
    surface_->adopt(child.NativeSurface());
    owned_.push_back(std::move(control));
    controls_.push_back(&child);
    names_.push_back(placement.Name);
    child.Load(stored);
    Dispatch([&] { child.Move(placement.Left, placement.Top, placement.Width, placement.Height); });
}

void Form::Show() {
    QWindow& window = *surface_;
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
