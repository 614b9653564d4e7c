#include "UserControl.h"

#include "Error.h"
#include "GlyphCache.h"
#include "Runtime.h"
#include "Surface.h"
#include "Twips.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace platform {

UserControl::Surface::Surface(const platform::Controls& children, QColor backColor)
    : labels(children), background(backColor) {
    // Every pixel of the update region is painted here: labels are opaque, the rest is filled.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void UserControl::Surface::paintEvent(QPaintEvent* event) {
    Dispatch([&] {
        const double twips = twipsPerPixel();
        const qreal ratio = devicePixelRatioF();
        GlyphCache& glyphs = SharedGlyphCache();
        QPainter painter(this);
        QRegion uncovered = event->region();
        for (const Label* label : labels.PaintOrder()) {
            if (!label->Visible()) continue;
            const QRect rect = toPixels(label->Rect(), twips);
            if (rect.isEmpty() || !event->region().intersects(rect)) continue;
            painter.drawImage(rect.topLeft(), glyphs.Picture(*label, rect.size(), ratio));
            uncovered -= rect;
        }
        for (const QRect& rect : uncovered) painter.fillRect(rect, background);
    });
}

void UserControl::Surface::mousePressEvent(QMouseEvent* event) { event->accept(); }
void UserControl::Surface::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

UserControl::UserControl(Color backColor, float designWidth, float designHeight)
    : controls_(
          [this](const TwipsRect& rect) { surface_->update(toPixels(rect, twipsPerPixel())); },
          std::string()),
      width_(designWidth), height_(designHeight) {
    surface_ = std::make_unique<Surface>(controls_, toQColor(backColor));
    const double twips = twipsPerPixel();
    surface_->resize(toPixels(width_, twips), toPixels(height_, twips));
}

UserControl::~UserControl() = default;

void UserControl::Move(float left, float top, float width, float height) {
    if (width < 0 || height < 0) throw Error("invalid property value");
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    const double twips = twipsPerPixel();
    const int x = toPixels(left, twips);
    const int y = toPixels(top, twips);
    surface_->setGeometry(x, y, toPixels(left + width, twips) - x, toPixels(top + height, twips) - y);
    Dispatch([this] { UserControl_Resize(); });
}

void UserControl::RegisterProperty(std::string name, PropertyGetter get, PropertySetter set) {
    properties_.push_back({std::move(name), std::move(get), std::move(set)});
}

const UserControl::Property& UserControl::property(std::string_view name) const {
    const auto found = std::find_if(properties_.begin(), properties_.end(), [name](const Property& p) {
        return std::equal(p.name.begin(), p.name.end(), name.begin(), name.end(),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
    if (found == properties_.end())
        throw Error("object does not support property '" + std::string(name) + "'");
    return *found;
}

void UserControl::SetProperty(std::string_view name, const Variant& value) { property(name).set(value); }
Variant UserControl::GetProperty(std::string_view name) const { return property(name).get(); }

void UserControl::OnPropertyChanged(std::function<void(const std::string&)> notice) {
    propertyChanged_ = std::move(notice);
}

void UserControl::PropertyChanged(const std::string& name) const {
    if (propertyChanged_) propertyChanged_(name);
}

void UserControl::InitNew() { Dispatch([this] { UserControl_InitProperties(); }); }
void UserControl::Load(const PropertyBag& stored) {
    Dispatch([&] { UserControl_ReadProperties(stored); });
}
void UserControl::Save(PropertyBag& store) {
    Dispatch([&] { UserControl_WriteProperties(store); });
}

} // namespace platform
