#include "ServerCanvas.h"

#include "X11Window.h"

#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace platform {
namespace {

// A program that shows ever new pictures starts over rather than fill the server's memory.
constexpr std::size_t MaxPixmaps = 16384;
// Rows of a picture sent in one request, well under any server's request size limit.
constexpr std::size_t MaxRequestBytes = std::size_t{64} * 1024;
constexpr std::uint8_t Depth = 24;

std::uint32_t nextGeneration() {
    static std::uint32_t generations = 0;
    return ++generations;
}

// Whether the server lays out the window's pixels as an RGB32 image holds them.
bool sameLayout(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool thirtyTwoBits = false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem != 0;
         xcb_format_next(&format))
        if (format.data->depth == Depth)
            thirtyTwoBits = format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
    if (!thirtyTwoBits) return false;

    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr);
    bool same = false;
    if (geometry != nullptr && attributes != nullptr && geometry->depth == Depth) {
        const xcb_visualtype_t* visual = X11FindVisual(connection, attributes->visual);
        same = visual != nullptr && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
               visual->red_mask == 0xFF0000U && visual->green_mask == 0xFF00U &&
               visual->blue_mask == 0xFFU;
    }
    std::free(geometry);
    std::free(attributes);
    return same;
}

} // namespace

std::unique_ptr<ServerCanvas> ServerCanvas::forWindow(QWindow& window) {
    if (window.devicePixelRatio() != 1.0 || window.handle() == nullptr) return nullptr;
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) return nullptr;
    const auto native = static_cast<xcb_window_t>(window.winId());
    if (!sameLayout(connection, native)) return nullptr;
    return std::unique_ptr<ServerCanvas>(new ServerCanvas(connection, native));
}

ServerCanvas::ServerCanvas(xcb_connection_t* connection, std::uint32_t window)
    : connection_(connection), window_(window), gc_(xcb_generate_id(connection)),
      generation_(nextGeneration()) {
    // No exposure events for copies: the pictures are whole, and an event would wake the
    // program for nothing.
    const std::uint32_t values[] = {foreground_, 0};
    xcb_create_gc(connection_, gc_, window_, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
}

ServerCanvas::~ServerCanvas() {
    dropPixmaps();
    xcb_free_gc(connection_, gc_);
    xcb_flush(connection_);
}

void ServerCanvas::dropPixmaps() {
    for (const std::uint32_t pixmap : pixmaps_)
        xcb_free_pixmap(connection_, pixmap);
    pixmaps_.clear();
    generation_ = nextGeneration();
}

std::uint32_t ServerCanvas::pixmapOf(const GlyphPicture& picture) {
    if (picture.displayCopy >> 32U == generation_)
        return static_cast<std::uint32_t>(picture.displayCopy);
    if (pixmaps_.size() >= MaxPixmaps) dropPixmaps();
    const std::uint32_t pixmap = upload(picture.image);
    picture.displayCopy = std::uint64_t{generation_} << 32U | pixmap;
    return pixmap;
}

std::uint32_t ServerCanvas::upload(const QImage& picture) {
    const QImage pixels = picture.format() == QImage::Format_RGB32
                              ? picture
                              : picture.convertToFormat(QImage::Format_RGB32);
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    const auto width = static_cast<std::uint16_t>(pixels.width());
    xcb_create_pixmap(connection_, Depth, pixmap, window_, width,
                      static_cast<std::uint16_t>(pixels.height()));
    // Rows are 4-byte pixels without padding, as the server wants them.
    const std::size_t rowBytes = std::size_t{width} * 4;
    const int rowsEach = static_cast<int>(std::max<std::size_t>(1, MaxRequestBytes / rowBytes));
    for (int top = 0; top < pixels.height(); top += rowsEach) {
        const int rows = std::min(rowsEach, pixels.height() - top);
        QImage band = pixels.copy(0, top, pixels.width(), rows);
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc_, width,
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(top), 0, Depth,
                      static_cast<std::uint32_t>(band.sizeInBytes()), band.constBits());
    }
    pixmaps_.push_back(pixmap);
    return pixmap;
}

void ServerCanvas::drawPicture(QPoint target, const GlyphPicture& picture, const QRect& source) {
    xcb_copy_area(connection_, pixmapOf(picture), window_, gc_,
                  static_cast<std::int16_t>(source.x()), static_cast<std::int16_t>(source.y()),
                  static_cast<std::int16_t>(target.x()), static_cast<std::int16_t>(target.y()),
                  static_cast<std::uint16_t>(source.width()),
                  static_cast<std::uint16_t>(source.height()));
}

void ServerCanvas::fill(const QRect& rect, QColor color) {
    const std::uint32_t pixel = color.rgb() & 0xFFFFFFU;
    if (pixel != foreground_) {
        foreground_ = pixel;
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &foreground_);
    }
    const xcb_rectangle_t box = {
        static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
        static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height())};
    xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &box);
}

void ServerCanvas::flush() {
    xcb_flush(connection_);
}

} // namespace platform
