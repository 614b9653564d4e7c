/*
 * Asks an X server over its own xcb connection for a window's pixels and size and for a client's
 * pixmap count, and compares two images. The query methods send one request and wait for its
 * reply, so they block for a round trip. A missing reply becomes an empty result or -1 instead of
 * an error, which callers have to check for.
 */
#include "DisplayReader.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace e2e {
namespace {

// xcb hands out replies from malloc, to be released with free. A null reply is fine, as unique_ptr
// then calls no deleter.
template <class Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;
template <class Reply> Owned<Reply> own(Reply* reply) {
    return {reply, &std::free};
}

} // namespace

DisplayReader::DisplayReader(const std::string& display)
    : connection_(xcb_connect(display.c_str(), nullptr)) {
    // Even a failed xcb_connect gives a connection object, so the destructor can disconnect in
    // both cases.
    if (!Connected()) return;
    const char name[] = "PIXMAP";
    // The length leaves out the closing NUL, and the 1 asks for an existing atom without making a
    // new one. Without a reply pixmapType_ stays 0 and PixmapsOf answers -1.
    const auto atom = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 1, sizeof name - 1, name), nullptr));
    if (atom) pixmapType_ = atom->atom;
}

DisplayReader::~DisplayReader() {
    xcb_disconnect(connection_);
}

bool DisplayReader::Connected() const {
    return xcb_connection_has_error(connection_) == 0;
}

QImage DisplayReader::Pixels(std::uint32_t window, const QRect& rect) {
    const auto image = own(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                      static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                      static_cast<std::uint16_t>(rect.width()),
                      static_cast<std::uint16_t>(rect.height()), ~0U),
        nullptr));
    const auto bytes = static_cast<std::size_t>(rect.width()) * 4;
    // Checks the length before the rows are copied, so that the copy cannot read past the reply: a
    // 100 by 50 rect needs 400 * 50 = 20000 bytes.
    if (!image || image->depth != 24 ||
        static_cast<std::size_t>(xcb_get_image_data_length(image.get())) <
            bytes * static_cast<std::size_t>(rect.height()))
        return {};
    // Xvfb's 24-bit pixels are 32-bit words of 0x00RRGGBB, rows unpadded.
    QImage pixels(rect.size(), QImage::Format_RGB32);
    const std::uint8_t* data = xcb_get_image_data(image.get());
    for (int y = 0; y < rect.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(pixels.scanLine(y));
        // The server's top byte carries no colour, whereas Format_RGB32 wants 0xFF there:
        // 0x00102030 becomes 0xFF102030.
        std::memcpy(row, data + static_cast<std::size_t>(y) * bytes, bytes);
        for (int x = 0; x < rect.width(); ++x)
            row[x] |= 0xFF000000U;
    }
    return pixels;
}

QSize DisplayReader::WindowSize(std::uint32_t window) {
    const auto geometry =
        own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

int DisplayReader::PixmapsOf(std::uint32_t id) {
    const auto resources = own(xcb_res_query_client_resources_reply(
        connection_, xcb_res_query_client_resources(connection_, id), nullptr));
    // Without the atom no type could be matched, and the count would wrongly read as 0.
    if (!resources || pixmapType_ == 0) return -1;
    int pixmaps = 0;
    // The reply lists a count per resource type; a client without an entry for pixmaps gives 0.
    for (auto type = xcb_res_query_client_resources_types_iterator(resources.get()); type.rem != 0;
         xcb_res_type_next(&type))
        if (type.data->resource_type == pixmapType_) pixmaps = static_cast<int>(type.data->count);
    return pixmaps;
}

std::string Difference(const QImage& shown, const QImage& expected) {
    if (shown.isNull()) return "nothing could be read from the display";
    const QImage a = shown.convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    // Only the common area is walked, so a difference in size alone is not reported.
    const int width = std::min(a.width(), b.width());
    const int height = std::min(a.height(), b.height());
    long differing = 0;
    std::ostringstream first;
    for (int y = 0; y < height; ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // The mask leaves the alpha byte out of the comparison.
            if ((rowA[x] & 0xFFFFFFU) == (rowB[x] & 0xFFFFFFU)) continue;
            // The text is made for the first difference in row order, while the count goes on over
            // the rest.
            if (differing++ == 0)
                first << "at (" << x << "," << y << ") the display shows #" << std::hex
                      << (rowA[x] & 0xFFFFFFU) << " where #" << (rowB[x] & 0xFFFFFFU) << " belongs"
                      << std::dec;
        }
    }
    if (differing == 0) return {};
    return first.str() + "; " + std::to_string(differing) + " of " +
           std::to_string(width * height) + " pixels differ";
}

} // namespace e2e
