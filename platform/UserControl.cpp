#include "UserControl.h"

#include "Error.h"
#include "GlyphCache.h"
#include "Runtime.h"
#include "Surface.h"
#include "Twips.h"

#include <QPainter>

#include <algorithm>
#include <cctype>
#include <vector>

namespace platform {

namespace {

// Beyond this many separate rectangles a control's pending ones become their bounding
// rectangle, so a window whose paints are held up keeps only a few.
constexpr std::size_t MaxPendingRepaints = 32;

// Whether the union of two rectangles is the rectangle bounding them, because they share their
// columns and their rows touch or overlap (labels stacked in a column, the common case, tried
// first) or one holds the other.
inline bool unitesInto(const QRect& a, const QRect& b) {
    if (a.left() == b.left() && a.right() == b.right())
        return a.top() <= b.bottom() + 1 && a.bottom() + 1 >= b.top();
    return holds(a, b) || holds(b, a);
}

// Adds `rect` to rectangles whose union is kept: merged into one that it unites into, else
// appended. Labels stacked in a column merge into one rectangle; the most recent is tried first,
// which is the one that grows while a column's labels are requested in turn. A grown rectangle may
// come to hold others: mergeOverlaps() takes them in.
void addToUnion(std::vector<QRect>& rects, const QRect& rect) {
    for (std::size_t i = rects.size(); i-- > 0;) {
        if (unitesInto(rects[i], rect)) {
            rects[i] = bounding(rects[i], rect);
            return;
        }
    }
    rects.push_back(rect);
}

// Merges the rectangles that unite into one another until none do.
void mergeOverlaps(std::vector<QRect>& rects) {
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            for (std::size_t j = i + 1; j < rects.size();) {
                if (!unitesInto(rects[i], rects[j])) {
                    ++j;
                    continue;
                }
                rects[i] = bounding(rects[i], rects[j]);
                rects[j] = rects.back();
                rects.pop_back();
                merged = true;
            }
        }
    }
}

// Takes `cut` out of the disjoint rectangles `pieces`, which stay disjoint: each piece it
// meets is replaced by its parts above, below, left and right of it.
void subtract(std::vector<QRect>& pieces, const QRect& cut) {
    for (std::size_t i = 0; i < pieces.size();) {
        const QRect piece = pieces[i];
        if (!piece.intersects(cut)) {
            ++i;
            continue;
        }
        pieces[i] = pieces.back();
        pieces.pop_back();
        const int top = std::max(piece.top(), cut.top());
        const int bottom = std::min(piece.bottom(), cut.bottom());
        if (piece.top() < cut.top())
            pieces.emplace_back(QPoint(piece.left(), piece.top()),
                                QPoint(piece.right(), cut.top() - 1));
        if (piece.bottom() > cut.bottom())
            pieces.emplace_back(QPoint(piece.left(), cut.bottom() + 1),
                                QPoint(piece.right(), piece.bottom()));
        if (piece.left() < cut.left())
            pieces.emplace_back(QPoint(piece.left(), top), QPoint(cut.left() - 1, bottom));
        if (piece.right() > cut.right())
            pieces.emplace_back(QPoint(cut.right() + 1, top), QPoint(piece.right(), bottom));
    }
}

// Draws the part `target` (window pixels) of a label's picture, whose top left is at `source`
// (logical pixels of the picture): a plain copy, with no clip.
void drawPart(QPainter& painter, const QRect& target, const QImage& picture, QPoint source,
              qreal pixelRatio) {
    if (pixelRatio == 1.0) {
        painter.drawImage(target.topLeft(), picture, QRect(source, target.size()));
        return;
    }
    painter.drawImage(QRectF(target), picture,
                      QRectF(QPointF(source) * pixelRatio, QSizeF(target.size()) * pixelRatio));
}

} // namespace

UserControl::Surface::Surface(const platform::Controls& children, QColor backColor)
    : labels(children), background(backColor) {}

UserControl::Surface::~Surface() {
    if (window != nullptr) window->release(*this);
}

void UserControl::Surface::requestRepaint(const QRect& rect) {
    // A window that is not shown paints all of itself when it is.
    if (window == nullptr || !window->isExposed()) return;
    const QRect inWindow = overlap(rect.translated(geometry.topLeft()), geometry);
    if (inWindow.isEmpty()) return;
    addToUnion(pendingRepaints, inWindow);
    if (pendingRepaints.size() > MaxPendingRepaints) {
        QRect bounds;
        for (const QRect& pending : pendingRepaints)
            bounds = bounds.isEmpty() ? pending : bounding(bounds, pending);
        pendingRepaints.assign(1, bounds);
    }
    window->schedulePaint();
}

void UserControl::Surface::mergePending() {
    mergeOverlaps(pendingRepaints);
}

void UserControl::Surface::setGeometry(const QRect& rect) {
    if (rect == geometry) return;
    geometry = rect;
    pendingRepaints.clear();
    // What the control uncovered shows the window again: rare enough to repaint it all.
    if (window != nullptr && window->isExposed()) window->scheduleFullPaint();
}

void UserControl::Surface::paint(QPainter& painter, const QRect& rect, double twipsPerPixel,
                                 qreal pixelRatio) {
    GlyphCache& glyphs = SharedGlyphCache();
    const QPoint origin = geometry.topLeft();
    covered.clear();
    for (const Label* label : labels.PaintOrder()) {
        if (!label->Visible()) continue;
        const QRect cell = toPixels(label->Rect(), twipsPerPixel).translated(origin);
        const QRect part = overlap(cell, rect);
        if (part.isEmpty()) continue;
        const QImage& picture = glyphs.Picture(*label, cell.size(), pixelRatio);
        if (part == cell)
            painter.drawImage(cell.topLeft(), picture);
        else
            drawPart(painter, part, picture, part.topLeft() - cell.topLeft(), pixelRatio);
        addToUnion(covered, part);
    }
    if (covered.size() == 1 && covered.front() == rect) return; // the labels cover it all
    std::vector<QRect> uncovered{rect};
    for (const QRect& label : covered)
        subtract(uncovered, label);
    for (const QRect& piece : uncovered)
        painter.fillRect(piece, background);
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
    surface_->geometry = QRect(0, 0, toPixels(width_, perPixel), toPixels(height_, perPixel));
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
    surface_->setGeometry(
        QRect(x, y, toPixels(left + width, perPixel) - x, toPixels(top + height, perPixel) - y));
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
