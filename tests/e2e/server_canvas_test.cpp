// The window's paints on an X11 display write their requests on the connection's socket
// themselves, beside libxcb: libxcb must still match every reply to its request however many of
// those requests go by (it tells a reply's request from the low 16 bits of its number).
#include "XSession.h"

#include "platform/toolkit/ServerCanvas.h"
#include "platform/toolkit/X11Window.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr milliseconds Deadline{20000};

class ServerCanvasSession : public XSession {
protected:
    // The toolkit in this process, on the case's display.
    void StartToolkit() {
        StartServer();
        qputenv("DISPLAY", QByteArray::fromStdString(DisplayName()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        toolkit_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    // A canvas for `window`, shown.
    static std::unique_ptr<platform::ServerCanvas> CanvasOfShown(QWindow& window) {
        window.resize(64, 64);
        window.show();
        for (const auto end = Clock::now() + Deadline; !window.isExposed() && Clock::now() < end;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!window.isExposed()) ADD_FAILURE() << "the window never showed";
        // Xvfb's default screen is 24-bit true colour: the canvas is made.
        return platform::ServerCanvas::forWindow(window);
    }

    void TearDown() override {
        // After a lost reply the toolkit's shutdown, which waits for one, would never end.
        if (HasFailure())
            (void)toolkit_.release();
        else
            toolkit_.reset();
        XSession::TearDown();
    }

private:
    char name_[11] = "glyfon_e2e";
    char* argv_[2] = {name_, nullptr};
    int argc_ = 1;
    std::unique_ptr<QGuiApplication> toolkit_;
};

// Whether a round trip through libxcb comes back in time, the toolkit's loop running meanwhile.
bool RoundTripReturns(xcb_connection_t* connection) {
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection);
    xcb_flush(connection);
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Polled: a reply filed under another request would leave a wait hanging.
    for (const auto end = Clock::now() + Deadline; Clock::now() < end;) {
        if (xcb_poll_for_reply(connection, cookie.sequence, &reply, &error) != 0) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const bool returned = reply != nullptr && error == nullptr;
    std::free(reply);
    std::free(error);
    return returned && xcb_connection_has_error(connection) == 0;
}

TEST_F(ServerCanvasSession, RepliesStayMatchedPastSixteenBitsOfPaintRequests) {
    StartToolkit();
    QWindow window;
    std::unique_ptr<platform::ServerCanvas> canvas = CanvasOfShown(window);
    ASSERT_NE(canvas, nullptr);
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(Qt::green);
    const platform::GlyphPicture picture{green};
    // 80,000 copies in 40 paints, the toolkit's own pass of the loop between them as in the
    // program, and no event to read: only the canvas's own answered requests keep libxcb's count.
    for (int paint = 0; paint < 40; ++paint) {
        for (int copy = 0; copy < 2000; ++copy)
            canvas->drawPicture(QPoint(copy % 56, copy % 56), picture, QRect(0, 0, 8, 8));
        canvas->flush();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(RoundTripReturns(platform::X11Connection()))
        << "the reply to a request after 80,000 paint requests never came";
}

// A canvas that goes (the window's native window made again) while it holds the socket leaves
// libxcb nothing of it to call back: under the sanitizers a call into it would be a use after
// free.
TEST_F(ServerCanvasSession, ACanvasGoneLeavesTheSocketToTheToolkit) {
    StartToolkit();
    QWindow window;
    std::unique_ptr<platform::ServerCanvas> canvas = CanvasOfShown(window);
    ASSERT_NE(canvas, nullptr);
    canvas->fill(QRect(0, 0, 8, 8), Qt::green);
    canvas->flush();
    canvas.reset();
    EXPECT_TRUE(RoundTripReturns(platform::X11Connection()));
}

} // namespace
} // namespace e2e
