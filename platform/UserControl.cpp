#include "UserControl.h"

#include "Error.h"
#include "GlyphCache.h"
#include "Runtime.h"
#include "Surface.h"
#include "Twips.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <vector>

namespace platform {

namespace {

// Posted to a surface with its first repaint request of a pass of the event loop. Its high
// priority delivers it before the toolkit's own (low priority) update request of that pass, so
// the gathered rectangles join the paint the first request scheduled.
const auto HandOffRepaints = static_cast<QEvent::Type>(QEvent::registerEventType());

// Beyond this many separate rectangles the gathered ones are handed over at once, so a surface
// whose events are not being processed holds only a few.
constexpr std::size_t MaxPendingRepaints = 32;

// Adds `rect` to rectangles whose union is kept: merged into one it lies in, or one that it
// extends to a rectangle (the same columns, rows that touch or overlap), else appended. Labels
// stacked in a column merge into one rectangle; the most recent is tried first.
void addToUnion(std::vector<QRect>& rects, const QRect& rect) {
    for (std::size_t i = rects.size(); i-- > 0;) {
        QRect& held = rects[i];
        if (rect.left() < held.left() || rect.right() > held.right()) continue;
        if (rect.left() == held.left() && rect.right() == held.right() &&
            rect.top() <= held.bottom() + 1 && rect.bottom() + 1 >= held.top()) {
            held.setTop(std::min(held.top(), rect.top()));
            held.setBottom(std::max(held.bottom(), rect.bottom()));
            return;
        }
        if (rect.top() >= held.top() && rect.bottom() <= held.bottom()) return; // inside
    }
    rects.push_back(rect);
}

QRegion unionOf(const std::vector<QRect>& rects) {
    QRegion region;
    for (const QRect& rect : rects)
        region += rect;
    return region;
}

} // namespace

UserControl::Surface::Surface(const platform::Controls& children, QColor backColor)
    : labels(children), background(backColor) {
    // Every pixel of the update region is painted here: labels are opaque, the rest is filled.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void UserControl::Surface::requestRepaint(const QRect& rect) {
    // What the toolkit would drop anyway.
    if (rect.isEmpty() || !isVisible() || !updatesEnabled()) return;
    if (!handOffPosted) {
        // The toolkit schedules its paint now; the rest of this pass's requests join it.
        update(rect);
        pendingRepaints.clear();
        pendingRepaints.push_back(rect);
        handOffPosted = true;
        QCoreApplication::postEvent(this, new QEvent(HandOffRepaints), Qt::HighEventPriority);
        return;
    }
    addToUnion(pendingRepaints, rect);
    if (pendingRepaints.size() > MaxPendingRepaints) {
        update(unionOf(pendingRepaints));
        pendingRepaints.clear();
    }
}

bool UserControl::Surface::event(QEvent* event) {
    if (event->type() != HandOffRepaints) return QWidget::event(event);
    handOffPosted = false;
    // Each call into the toolkit's update costs a region union there: one call for them all.
    if (!pendingRepaints.empty()) update(unionOf(pendingRepaints));
    pendingRepaints.clear();
    return true;
}

void UserControl::Surface::paintEvent(QPaintEvent* event) {
    Dispatch([&] {
        const double twips = twipsPerPixel();
        const qreal ratio = devicePixelRatioF();
        GlyphCache& glyphs = SharedGlyphCache();
        const QRegion& region = event->region();
        const QRect bounds = region.boundingRect();
        const bool oneRect = region.rectCount() == 1;
        QPainter painter(this);
        std::vector<QRect> covered;
        for (const Label* label : labels.PaintOrder()) {
            if (!label->Visible()) continue;
            const QRect rect = toPixels(label->Rect(), twips);
            if (rect.isEmpty() || !bounds.intersects(rect) ||
                (!oneRect && !region.intersects(rect)))
                continue;
            painter.drawImage(rect.topLeft(), glyphs.Picture(*label, rect.size(), ratio));
            addToUnion(covered, rect);
        }
        const QRegion uncovered = region - unionOf(covered);
        for (const QRect& rect : uncovered)
            painter.fillRect(rect, background);
    });
}

void UserControl::Surface::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void UserControl::Surface::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

UserControl::UserControl(Color backColor, float designWidth, float designHeight)
    : controls_(
          [this](const TwipsRect& rect) {
              surface_->requestRepaint(toPixels(rect, twipsPerPixel()));
          },
          std::string()),
      width_(designWidth), height_(designHeight) {
    surface_ = std::make_unique<Surface>(controls_, toQColor(backColor));
    const double perPixel = twipsPerPixel();
    surface_->resize(toPixels(width_, perPixel), toPixels(height_, perPixel));
}

UserControl::~UserControl() = default;

void UserControl::Move(float left, float top, float width, float height) {
    if (width < 0 || height < 0) throw Error("invalid property value");
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    const double perPixel = twipsPerPixel();
    const int x = toPixels(left, perPixel);
    const int y = toPixels(top, perPixel);
    surface_->setGeometry(x, y, toPixels(left + width, perPixel) - x,
                          toPixels(top + height, perPixel) - y);
    Dispatch([this] { UserControl_Resize(); });
}

void UserControl::RegisterProperty(std::string name, PropertyGetter get, PropertySetter set) {
    properties_.push_back({std::move(name), std::move(get), std::move(set)});
}

const UserControl::Property& UserControl::property(std::string_view name) const {
    const auto found =
        std::find_if(properties_.begin(), properties_.end(), [name](const Property& p) {
            return std::equal(p.name.begin(), p.name.end(), name.begin(), name.end(),
                              [](unsigned char a, unsigned char b) {
                                  return std::tolower(a) == std::tolower(b);
                              });
        });
    if (found == properties_.end())
        throw Error("object does not support property '" + std::string(name) + "'");
    return *found;
}

void UserControl::SetProperty(std::string_view name, const Variant& value) {
    property(name).set(value);
}
Variant UserControl::GetProperty(std::string_view name) const {
    return property(name).get();
}

void UserControl::OnPropertyChanged(std::function<void(const std::string&)> notice) {
    propertyChanged_ = std::move(notice);
}

void UserControl::PropertyChanged(const std::string& name) const {
    if (propertyChanged_) propertyChanged_(name);
}

void UserControl::InitNew() {
    Dispatch([this] { UserControl_InitProperties(); });
}
void UserControl::Load(const PropertyBag& stored) {
    Dispatch([&] { UserControl_ReadProperties(stored); });
}
void UserControl::Save(PropertyBag& store) {
    Dispatch([&] { UserControl_WriteProperties(store); });
}

} // namespace platform
