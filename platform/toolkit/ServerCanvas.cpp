#include "ServerCanvas.h"

#include "X11Window.h"

#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply
#include <xcb/xproto.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// Rows of a picture sent in one request, well under any server's request size limit.
constexpr std::size_t MaxRequestBytes = std::size_t{64} * 1024;
constexpr std::uint8_t Depth = 24;
// Checked requests whose answers are not known before one request with a reply is sent.
constexpr std::size_t MaxUnanswered = 1024;

std::uint32_t nextGeneration() {
    static std::uint32_t generations = 0;
    return ++generations;
}

// The pictures' pixels are written as the host's 32-bit words: the server must read images
// in the host's byte order.
bool hostByteOrder(std::uint8_t imageByteOrder) {
    if constexpr (std::endian::native == std::endian::little)
        return imageByteOrder == XCB_IMAGE_ORDER_LSB_FIRST;
    else if constexpr (std::endian::native == std::endian::big)
        return imageByteOrder == XCB_IMAGE_ORDER_MSB_FIRST;
    else
        return false;
}

// Whether the server lays out the window's pixels as an RGB32 image holds them.
bool sameLayout(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (!hostByteOrder(setup->image_byte_order)) return false;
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
        const xcb_visualtype_t* visual = x11FindVisual(connection, attributes->visual);
        same = visual != nullptr && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
               visual->red_mask == 0xFF0000U && visual->green_mask == 0xFF00U &&
               visual->blue_mask == 0xFFU;
    }
    std::free(geometry);
    std::free(attributes);
    return same;
}

// Once per program: the server is short of memory for all its windows, not for one canvas.
void reportFailedCopy(std::uint8_t errorCode) {
    static bool reported = false;
    if (reported) return;
    reported = true;
    std::fprintf(stderr,
                 "glyfon: the X server could not keep a picture (error %u); drawing without its "
                 "copies for a while\n",
                 static_cast<unsigned>(errorCode));
}

} // namespace

std::unique_ptr<ServerCanvas> ServerCanvas::forWindow(QWindow& window) {
    if (window.handle() == nullptr) return nullptr;
    xcb_connection_t* connection = x11Connection();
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
    // Answers still to come are dropped when they arrive.
    for (const Upload& upload : unanswered_)
        xcb_discard_reply(connection_, upload.sequence);
    if (answersIn_ != 0) xcb_discard_reply(connection_, answersIn_);
    for (const std::uint32_t pixmap : pixmaps_)
        xcb_free_pixmap(connection_, pixmap);
    xcb_free_gc(connection_, gc_);
    xcb_flush(connection_);
}

bool ServerCanvas::lostPaint() {
    if (unanswered_.empty()) return false;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (answersIn_ != 0 && xcb_poll_for_reply(connection_, answersIn_, &reply, &error) != 0)
        answersIn_ = 0;
    std::free(reply);
    std::free(error);
    // A request is answered once libxcb has read anything from the server after it (an error
    // of its own included), so the answered ones come first; none of these calls waits.
    std::uint8_t failure = 0;
    std::vector<std::uint32_t> neverMade;
    auto upload = unanswered_.begin();
    for (; upload != unanswered_.end(); ++upload) {
        void* none = nullptr;
        xcb_generic_error_t* refused = nullptr;
        if (xcb_poll_for_reply(connection_, upload->sequence, &none, &refused) == 0) break;
        if (refused != nullptr) {
            if (failure == 0) failure = refused->error_code; // the first says most
            if (upload->creates) neverMade.push_back(upload->pixmap);
        }
        std::free(none);
        std::free(refused);
    }
    unanswered_.erase(unanswered_.begin(), upload);
    if (failure == 0) return false;
    reportFailedCopy(failure);
    // Every copy is dropped, which leaves the server room: the answers still to come are of
    // copies gone. A pixmap never made is not freed.
    for (const Upload& rest : unanswered_)
        xcb_discard_reply(connection_, rest.sequence);
    unanswered_.clear();
    std::erase_if(pixmaps_, [&](std::uint32_t pixmap) {
        return std::find(neverMade.begin(), neverMade.end(), pixmap) != neverMade.end();
    });
    dropPixmaps();
    paintsWithoutCopies_ = backOff_;
    backOff_ = std::min(2 * backOff_, LastBackOff);
    return true;
}

void ServerCanvas::begin(const RectSet& /*rects*/) {
    if (paintsWithoutCopies_ > 0) --paintsWithoutCopies_;
}

void ServerCanvas::end() {
    // The server's answers to uploads come as a reply or event to anything after them: an
    // error wakes the program's reader of the connection, success nothing. Should so many
    // wait that nothing else is read, one request with a reply has them in.
    if (answersIn_ == 0 && unanswered_.size() >= MaxUnanswered)
        answersIn_ = xcb_get_input_focus(connection_).sequence;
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
    const std::uint32_t pixmap = upload(picture);
    picture.displayCopy = std::uint64_t{generation_} << 32U | pixmap;
    return pixmap;
}

std::uint32_t ServerCanvas::upload(const GlyphPicture& picture) {
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    const QSize size = picture.size();
    const auto width = static_cast<std::uint16_t>(size.width());
    unanswered_.push_back({xcb_create_pixmap_checked(connection_, Depth, pixmap, window_, width,
                                                     static_cast<std::uint16_t>(size.height()))
                               .sequence,
                           pixmap, true});
    // The pictures' pixels are RGB32, the server's layout here (see forWindow), and rows of
    // 4-byte pixels follow one another without padding, as the server wants them.
    const std::size_t rowBytes = std::size_t{width} * 4;
    const int rowsEach = static_cast<int>(std::max<std::size_t>(1, MaxRequestBytes / rowBytes));
    rows_.resize(std::size_t{width} * static_cast<std::size_t>(std::min(rowsEach, size.height())));
    for (int top = 0; top < size.height(); top += rowsEach) {
        const int rows = std::min(rowsEach, size.height() - top);
        picture.writePart(rows_.data(), width, QRect(0, top, width, rows));
        const xcb_void_cookie_t put = xcb_put_image_checked(
            connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc_, width,
            static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(top), 0, Depth,
            static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows)),
            reinterpret_cast<const std::uint8_t*>(rows_.data()));
        unanswered_.push_back({put.sequence, pixmap, false});
    }
    pixmaps_.push_back(pixmap);
    return pixmap;
}

void ServerCanvas::putPixels(QPoint target, const GlyphPicture& picture, const QRect& source) {
    const auto width = static_cast<std::size_t>(source.width());
    const int rowsEach = static_cast<int>(std::max<std::size_t>(1, MaxRequestBytes / (width * 4)));
    rows_.resize(width * static_cast<std::size_t>(std::min(rowsEach, source.height())));
    for (int done = 0; done < source.height(); done += rowsEach) {
        const int rows = std::min(rowsEach, source.height() - done);
        picture.writePart(rows_.data(), width,
                          QRect(source.x(), source.y() + done, source.width(), rows));
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows),
                      static_cast<std::int16_t>(target.x()),
                      static_cast<std::int16_t>(target.y() + done), 0, Depth,
                      static_cast<std::uint32_t>(width * 4 * static_cast<std::size_t>(rows)),
                      reinterpret_cast<const std::uint8_t*>(rows_.data()));
    }
}

void ServerCanvas::drawPicture(QPoint target, const GlyphPicture& picture, const QRect& source) {
    if (source.isEmpty()) return;
    if (paintsWithoutCopies_ > 0) {
        putPixels(target, picture, source);
        return;
    }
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

} // namespace platform
