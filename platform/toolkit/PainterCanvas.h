// Canvases that draw with the toolkit's painter: into the toolkit's backing store of a window,
// which shows it on any display, and into an image, where a window's picture is read back.
#pragma once

#include "Canvas.h"

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QRegion>

class QWindow;

namespace platform {

// What both draw with: a painter that takes device pixels, whatever the device's ratio.
class PainterCanvas : public Canvas {
public:
    void drawPicture(QPoint target, const GlyphPicture& picture, const QRect& source) override;
    void fill(const QRect& rect, QColor color) override;

protected:
    void beginPainting(QPaintDevice& device);
    void endPainting() { painter_.end(); }

private:
    QPainter painter_;
};

class BackingStoreCanvas final : public PainterCanvas {
public:
    explicit BackingStoreCanvas(QWindow& window);

    void begin(const RectSet& rects) override;
    void end() override;

    // The image the backing store holds, when it is one (as on the offscreen toolkit).
    const QImage* image();

private:
    QWindow& window_;
    QBackingStore store_;
    QRegion painting_;
};

class ImageCanvas final : public PainterCanvas {
public:
    explicit ImageCanvas(QImage& image) : image_(image) {}

    void begin(const RectSet& /*rects*/) override { beginPainting(image_); }
    void end() override { endPainting(); }

private:
    QImage& image_;
};

} // namespace platform
