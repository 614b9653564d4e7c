// What the toolkit leaves out for a window on an X11 display, done on its native window: each
// call does nothing on another platform (Wayland, the offscreen toolkit of the tests).
#pragma once

#include <QByteArray>
#include <QColor>

#include <cstdint>

class QScreen;
class QWindow;
struct xcb_connection_t;
struct xcb_visualtype_t;

namespace platform {

// The program's connection to its X server; null on another platform.
xcb_connection_t* x11Connection();

// The visual of that id among the server's screens; null when there is none.
const xcb_visualtype_t* x11FindVisual(xcb_connection_t* x, std::uint32_t visualId);

// Whether the program's connection to its X server has broken (the server died or dropped it).
bool x11ConnectionBroken();

// Gives `window` the whole of `screen` in device pixels. The toolkit's own geometry is in
// logical pixels, which miss the screen's edge by one at fractional scales (1366 wide at 2.5).
void x11CoverScreen(QWindow& window, const QScreen& screen);

// Whether a window manager runs that puts full-screen windows over the screen itself (it says
// so by the EWMH); false on another platform.
bool x11FullScreenManaged();

// Has the X server fill whatever the window has not painted yet with `color`, not with what
// was on the screen before.
void x11SetBackground(QWindow& window, QColor color);

// Whether a native event of the toolkit's says that `window` was destroyed (by another client:
// the program never destroys its window while it runs).
bool x11WindowDestroyed(const QWindow& window, const QByteArray& eventType, const void* message);

} // namespace platform
