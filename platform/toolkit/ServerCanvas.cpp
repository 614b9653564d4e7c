#include "ServerCanvas.h"

#include "X11Window.h"

#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xproto.h>

#include <sys/uio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// A program that shows ever new pictures starts over rather than fill the server's memory.
constexpr std::size_t MaxPixmaps = 16384;
// Rows of a picture sent in one request, well under any server's request size limit.
constexpr std::size_t MaxRequestBytes = std::size_t{64} * 1024;
constexpr std::uint8_t Depth = 24;
// Requests gathered before they are sent even within a paint (a large picture being uploaded),
// in units of four bytes.
constexpr std::size_t MaxPendingUnits = MaxRequestBytes / 4;
// libxcb tells the sequence number of a reply or event from its low 16 bits and the last one it
// read, which goes wrong once 2^16 requests pass with no answer read between; libxcb guards
// against that for its own requests only. So one request in so many of the connection (the
// toolkit's included, counted by sequence number) asks for a reply, which is dropped unread.
constexpr std::uint64_t MaxWithoutReply = 1U << 14U;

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
    if (window.handle() == nullptr) return nullptr;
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
    flush();
    // Requests through libxcb, which takes the socket back first (calling returnSocket on this
    // canvas, still whole): after them libxcb holds nothing of the canvas.
    for (const std::uint32_t pixmap : pixmaps_)
        xcb_free_pixmap(connection_, pixmap);
    xcb_free_gc(connection_, gc_);
    xcb_flush(connection_);
}

template <class Request> std::uint32_t* ServerCanvas::put(Request request, std::size_t bytes) {
    static_assert(sizeof(Request) % 4 == 0, "requests are whole units of four bytes");
    const std::size_t units = (sizeof(Request) + bytes + 3) / 4;
    request.length = static_cast<std::uint16_t>(units);
    if (pendingUnits_ != 0 && pendingUnits_ + units > MaxPendingUnits) flush();
    // The buffer only grows, and is written in place: a request is a few stores.
    if (pendingUnits_ + units > requests_.size())
        requests_.resize(std::max(2 * requests_.size(), pendingUnits_ + units));
    std::uint32_t* const at = requests_.data() + pendingUnits_;
    at[units - 1] = 0; // the padding after the data
    std::memcpy(at, &request, sizeof(Request));
    pendingUnits_ += units;
    ++pendingRequests_;
    return at + sizeof(Request) / 4;
}

void ServerCanvas::returnSocket(void* canvas) {
    // Every request is written when made, so there is nothing to send before giving it back.
    static_cast<ServerCanvas*>(canvas)->ownsSocket_ = false;
}

void ServerCanvas::flush() {
    if (pendingRequests_ == 0) return;
    // The toolkit sends its requests from this thread only, so the socket cannot be taken back
    // between taking it and writing.
    if (!ownsSocket_) {
        std::uint64_t sent = 0;
        if (xcb_take_socket(connection_, &ServerCanvas::returnSocket, this, 0, &sent) == 0) {
            // The connection is broken: the toolkit reports it.
            pendingUnits_ = 0;
            pendingRequests_ = 0;
            return;
        }
        ownsSocket_ = true;
        lastSent_ = sent;
    }
    const bool withReply = lastSent_ + pendingRequests_ - lastReply_ >= MaxWithoutReply;
    xcb_get_input_focus_request_t replied{};
    replied.major_opcode = XCB_GET_INPUT_FOCUS;
    replied.length = 1;
    iovec parts[2];
    int count = 0;
    if (withReply) parts[count++] = {&replied, sizeof(replied)};
    parts[count++] = {requests_.data(), pendingUnits_ * sizeof(std::uint32_t)};
    const std::uint64_t requests = pendingRequests_ + (withReply ? 1 : 0);
    if (xcb_writev(connection_, parts, count, requests) != 0) {
        if (withReply) {
            lastReply_ = lastSent_ + 1;
            xcb_discard_reply64(connection_, lastReply_);
        }
        lastSent_ += requests;
    }
    pendingUnits_ = 0;
    pendingRequests_ = 0;
}

void ServerCanvas::dropPixmaps() {
    for (const std::uint32_t pixmap : pixmaps_) {
        xcb_free_pixmap_request_t request{};
        request.major_opcode = XCB_FREE_PIXMAP;
        request.pixmap = pixmap;
        put(request);
    }
    pixmaps_.clear();
    generation_ = nextGeneration();
}

std::uint32_t ServerCanvas::pixmapOf(const GlyphPicture& picture) {
    if (picture.displayCopy >> 32U == generation_)
        return static_cast<std::uint32_t>(picture.displayCopy);
    if (pixmaps_.size() >= MaxPixmaps) dropPixmaps();
    const std::uint32_t pixmap = upload(picture);
    picture.displayCopy = std::uint64_t{generation_} << 32U | pixmap;
    return pixmap;
}

std::uint32_t ServerCanvas::upload(const GlyphPicture& picture) {
    // The pictures' pixels are RGB32, the server's layout here (see forWindow): they are made
    // straight into the requests.
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    const QSize size = picture.size();
    const auto width = static_cast<std::uint16_t>(size.width());
    xcb_create_pixmap_request_t create{};
    create.major_opcode = XCB_CREATE_PIXMAP;
    create.depth = Depth;
    create.pid = pixmap;
    create.drawable = window_;
    create.width = width;
    create.height = static_cast<std::uint16_t>(size.height());
    put(create);
    // Rows of 4-byte pixels follow one another without padding, as the server wants them.
    const std::size_t rowBytes = std::size_t{width} * 4;
    const int rowsEach = static_cast<int>(std::max<std::size_t>(1, MaxRequestBytes / rowBytes));
    for (int top = 0; top < size.height(); top += rowsEach) {
        const int rows = std::min(rowsEach, size.height() - top);
        xcb_put_image_request_t band{};
        band.major_opcode = XCB_PUT_IMAGE;
        band.format = XCB_IMAGE_FORMAT_Z_PIXMAP;
        band.drawable = pixmap;
        band.gc = gc_;
        band.width = width;
        band.height = static_cast<std::uint16_t>(rows);
        band.dst_y = static_cast<std::int16_t>(top);
        band.depth = Depth;
        picture.writeRows(put(band, rowBytes * static_cast<std::size_t>(rows)), top, rows);
    }
    pixmaps_.push_back(pixmap);
    return pixmap;
}

void ServerCanvas::drawPicture(QPoint target, const GlyphPicture& picture, const QRect& source) {
    xcb_copy_area_request_t copy{};
    copy.major_opcode = XCB_COPY_AREA;
    copy.src_drawable = pixmapOf(picture);
    copy.dst_drawable = window_;
    copy.gc = gc_;
    copy.src_x = static_cast<std::int16_t>(source.x());
    copy.src_y = static_cast<std::int16_t>(source.y());
    copy.dst_x = static_cast<std::int16_t>(target.x());
    copy.dst_y = static_cast<std::int16_t>(target.y());
    copy.width = static_cast<std::uint16_t>(source.width());
    copy.height = static_cast<std::uint16_t>(source.height());
    put(copy);
}

void ServerCanvas::fill(const QRect& rect, QColor color) {
    const std::uint32_t pixel = color.rgb() & 0xFFFFFFU;
    if (pixel != foreground_) {
        foreground_ = pixel;
        xcb_change_gc_request_t change{};
        change.major_opcode = XCB_CHANGE_GC;
        change.gc = gc_;
        change.value_mask = XCB_GC_FOREGROUND;
        *put(change, sizeof(foreground_)) = foreground_;
    }
    xcb_poly_fill_rectangle_request_t request{};
    request.major_opcode = XCB_POLY_FILL_RECTANGLE;
    request.drawable = window_;
    request.gc = gc_;
    const xcb_rectangle_t box = {
        static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
        static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height())};
    std::memcpy(put(request, sizeof(box)), &box, sizeof(box));
}

} // namespace platform
