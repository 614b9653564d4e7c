// What an X server holds for a window, read over a connection of the test's own: it sees only
// what the program has sent the server, not what waits in the program's own queues.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace e2e {

class DisplayReader {
public:
    explicit DisplayReader(const std::string& display);
    ~DisplayReader();
    DisplayReader(const DisplayReader&) = delete;
    DisplayReader& operator=(const DisplayReader&) = delete;

    bool Connected() const;
    // The window's pixels in `rect` (device pixels of the window) as RGB32; null when the server
    // cannot give them (the window unmapped, or not wholly on the screen).
    QImage Pixels(std::uint32_t window, const QRect& rect);
    // The window's size in device pixels; empty when the server knows no such window.
    QSize WindowSize(std::uint32_t window);
    // The pixmaps that the client owning the resource `id` holds (X-Resource); -1 when unknown.
    int PixmapsOf(std::uint32_t id);

private:
    xcb_connection_t* connection_;
    std::uint32_t pixmapType_ = 0; // the atom that names pixmaps among a client's resources
};

// Where `shown` differs from `expected`, compared over the area both cover, in RGB: empty when
// they are alike, else the first difference and how many pixels differ.
std::string Difference(const QImage& shown, const QImage& expected);

} // namespace e2e
