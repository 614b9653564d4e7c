#include "PainterCanvas.h"

#include "GlyphCache.h"
#include "Twips.h"

#include <QWindow>

#include <cmath>

namespace platform {
namespace {

// What to flush after painting `region` at a device pixel ratio other than 1. The toolkit takes
// the region to device pixels by rounding each rectangle's top left and size, which can end a
// pixel short of the edges the paint rounded (toDevicePixels): two device pixels more right and
// below cover them.
QRegion coveringDevicePixels(const QRegion& region, qreal pixelRatio) {
    const int margin = static_cast<int>(std::ceil(2 / pixelRatio));
    RectSet covering;
    for (const QRect& rect : region)
        covering.add(rect.adjusted(0, 0, margin, margin));
    covering.merge();
    return covering.region();
}

} // namespace

void PainterCanvas::beginPainting(QPaintDevice& device) {
    painter_.begin(&device);
    paintInDevicePixels(painter_);
}

void PainterCanvas::drawPicture(QPoint target, const GlyphPicture& picture, const QRect& source) {
    const QImage& image = sharedGlyphCache().image(picture);
    if (source == image.rect())
        painter_.drawImage(target, image);
    else
        painter_.drawImage(target, image, source);
}

void PainterCanvas::fill(const QRect& rect, QColor color) {
    painter_.fillRect(rect, color);
}

BackingStoreCanvas::BackingStoreCanvas(QWindow& window) : window_(window), store_(&window) {}

void BackingStoreCanvas::begin(const RectSet& rects) {
    if (store_.size() != window_.size()) store_.resize(window_.size());
    painting_ = rects.region();
    store_.beginPaint(painting_);
    beginPainting(*store_.paintDevice());
}

void BackingStoreCanvas::end() {
    endPainting();
    store_.endPaint();
    const qreal ratio = window_.devicePixelRatio();
    store_.flush(ratio == 1.0 ? painting_ : coveringDevicePixels(painting_, ratio));
}

const QImage* BackingStoreCanvas::image() {
    return dynamic_cast<const QImage*>(store_.paintDevice());
}

} // namespace platform
