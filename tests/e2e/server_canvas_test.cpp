// The canvas that has the X server draw a window's paints, on a private Xvfb: what each paint
// leaves in the window, read back over a connection of the test's own, against the same paint
// drawn by the toolkit's painter into an image; the pixmaps it holds on the server; and how it
// goes on when the server refuses a copy.
#include "DisplayProxy.h"
#include "DisplayReader.h"
#include "XSession.h"

#include "platform/toolkit/GlyphCache.h"
#include "platform/toolkit/PainterCanvas.h"
#include "platform/toolkit/ServerCanvas.h"
#include "platform/toolkit/X11Window.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {
namespace {

using platform::Canvas;
using platform::GlyphPicture;

constexpr milliseconds Deadline{20000};
constexpr QSize WindowSize{256, 256};

// A picture whose every row differs from the others, and every pixel from its neighbours.
QImage patterned(int width, int height, int seed = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb((x * 7 + y + seed) & 0xFF, (y * 13 + x) & 0xFF,
                                ((x ^ y) * 5 + 3 * seed) & 0xFF));
    return image;
}

// Waits until the server has answered every request the toolkit's connection sent so far.
void RoundTrip() {
    xcb_connection_t* connection = platform::x11Connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

class ServerCanvasSession : public XSession {
protected:
    // The toolkit in this process, on the case's display, and a window of it shown.
    void SetUp() override {
        XSession::SetUp();
        if (HasFatalFailure()) return;
        StartServer();
        if (HasFatalFailure()) return;
        const std::string display = ToolkitDisplay();
        ASSERT_FALSE(display.empty()) << "no display for the toolkit";
        qputenv("DISPLAY", QByteArray::fromStdString(display));
        qputenv("QT_QPA_PLATFORM", "xcb");
        toolkit_ = std::make_unique<QGuiApplication>(argc_, argv_);
        reader_ = std::make_unique<DisplayReader>(DisplayName());
        ASSERT_TRUE(reader_->Connected());
        window_ = std::make_unique<QWindow>();
        window_->setGeometry(QRect(QPoint(0, 0), WindowSize));
        // Black where nothing is drawn yet, as the image of what the window should show.
        window_->create();
        platform::x11SetBackground(*window_, Qt::black);
        window_->show();
        for (const auto end = Clock::now() + Deadline; !window_->isExposed() && Clock::now() < end;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(window_->isExposed()) << "the window never showed";
        native_ = static_cast<std::uint32_t>(window_->winId());
        expected_ = QImage(reader_->WindowSize(native_), QImage::Format_RGB32);
        ASSERT_FALSE(expected_.isNull());
        expected_.fill(Qt::black);
    }

    void TearDown() override {
        window_.reset();
        reader_.reset();
        // After a lost reply the toolkit's shutdown, which waits for one, would never end.
        if (HasFailure())
            (void)toolkit_.release();
        else
            toolkit_.reset();
        XSession::TearDown();
    }

    // The display the toolkit connects to: the server itself, or something in front of it.
    virtual std::string ToolkitDisplay() { return DisplayName(); }

    // A canvas for the window; Xvfb's default screen is 24-bit true colour, so one is made.
    std::unique_ptr<platform::ServerCanvas> NewCanvas() {
        auto canvas = platform::ServerCanvas::forWindow(*window_);
        EXPECT_NE(canvas, nullptr);
        return canvas;
    }

    // One paint on `canvas`, and the same drawn into the image of what the window should show.
    void Paint(Canvas& canvas, const std::function<void(Canvas&)>& draw) {
        const platform::RectSet all(QRect(QPoint(0, 0), expected_.size()));
        canvas.begin(all);
        draw(canvas);
        canvas.end();
        platform::ImageCanvas expected(expected_);
        expected.begin(all);
        draw(expected);
        expected.end();
    }

    // A paint as the window makes one a tick after the last, with the server's answers to the
    // last in by then: whether the canvas asked for it to be whole (it always is here).
    bool PaintAsTheWindowDoes(Canvas& canvas, const std::function<void(Canvas&)>& draw) {
        const bool whole = canvas.lostPaint();
        Paint(canvas, draw);
        RoundTrip();
        return whole;
    }

    // Whether the window shows what the paints drew, read until a deadline without running the
    // toolkit's loop: a paint's requests must have gone to the server when it ended.
    std::string Shown() {
        std::string difference;
        for (const auto end = Clock::now() + Deadline; Clock::now() < end;) {
            difference = Difference(reader_->Pixels(native_, expected_.rect()), expected_);
            if (difference.empty()) break;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return difference;
    }

    // The pixmaps the toolkit's connection holds on the server.
    int ToolkitPixmaps() {
        return reader_->PixmapsOf(xcb_get_setup(platform::x11Connection())->resource_id_base);
    }
    // Whether that number becomes `count` by a deadline.
    bool ToolkitPixmapsBecome(int count) {
        for (const auto end = Clock::now() + Deadline; Clock::now() < end;) {
            if (ToolkitPixmaps() == count) return true;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }

    std::unique_ptr<DisplayReader> reader_;
    std::unique_ptr<QWindow> window_;
    std::uint32_t native_ = 0;
    QImage expected_; // what the window should show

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

// What one paint draws, each on a window painted black before.
struct Scene {
    const char* name;
    std::function<void(Canvas&)> draw;
};
void PrintTo(const Scene& scene, std::ostream* out) {
    *out << scene.name;
}

const GlyphPicture& picture(int width, int height, int seed = 0) {
    // Held for the process: the canvas keeps its copy's handle in the picture.
    static std::vector<std::unique_ptr<GlyphPicture>> pictures;
    pictures.push_back(std::make_unique<GlyphPicture>(patterned(width, height, seed)));
    return *pictures.back();
}

const Scene Scenes[] = {
    {"a picture at an exact place",
     [](Canvas& canvas) {
         static const GlyphPicture& cell = picture(11, 7);
         canvas.drawPicture(QPoint(37, 21), cell, QRect(0, 0, 11, 7));
     }},
    {"part of a picture, as a label cut to a repaint",
     [](Canvas& canvas) {
         static const GlyphPicture& cell = picture(16, 12);
         canvas.drawPicture(QPoint(40, 30), cell, QRect(5, 3, 6, 4));
         canvas.drawPicture(QPoint(90, 30), cell, QRect(0, 9, 16, 3));
     }},
    {"fills in colours",
     [](Canvas& canvas) {
         canvas.fill(QRect(10, 10, 30, 20), QColor(0x12, 0x34, 0x56));
         canvas.fill(QRect(50, 12, 21, 9), QColor(0xFE, 0xDC, 0xBA));
         canvas.fill(QRect(20, 15, 40, 3), QColor(0x12, 0x34, 0x56));
     }},
    {"a picture of more pixels than one request holds",
     [](Canvas& canvas) {
         // 180 by 120 pixels of 4 bytes: 84 KiB, sent in two bands.
         static const GlyphPicture& big = picture(180, 120);
         canvas.drawPicture(QPoint(3, 5), big, QRect(0, 0, 180, 120));
     }},
};

class SceneOnServer : public ServerCanvasSession, public ::testing::WithParamInterface<Scene> {};

TEST_P(SceneOnServer, ShowsExactlyWhenThePaintEnds) {
    std::unique_ptr<platform::ServerCanvas> canvas = NewCanvas();
    ASSERT_NE(canvas, nullptr);
    const auto black = [](Canvas& on) { on.fill(QRect(QPoint(0, 0), WindowSize), Qt::black); };
    Paint(*canvas, black);
    ASSERT_EQ(Shown(), "");
    Paint(*canvas, GetParam().draw);
    EXPECT_EQ(Shown(), "");
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneOnServer, ::testing::ValuesIn(Scenes));

// A paint of a few requests goes to the server when it ends, every time: none waits for more
// to pile up.
TEST_F(ServerCanvasSession, EveryPaintShowsWhenItEnds) {
    std::unique_ptr<platform::ServerCanvas> canvas = NewCanvas();
    ASSERT_NE(canvas, nullptr);
    const GlyphPicture& cell = picture(8, 8);
    for (int paint = 0; paint < 12; ++paint) {
        SCOPED_TRACE("paint " + std::to_string(paint));
        Paint(*canvas, [&](Canvas& on) {
            on.fill(QRect(8 * paint, 100, 8, 8), QColor(20 * paint, 255 - 20 * paint, 90));
            on.drawPicture(QPoint(8 * paint, 120), cell, QRect(0, 0, 8, 8));
        });
        ASSERT_EQ(Shown(), "");
    }
}

// Copies are made again for a new canvas of the window and after the canvas drops them all
// (past its most pixmaps); the server holds no more than that many, and none once it goes.
TEST_F(ServerCanvasSession, PicturesShowAfterTheirCopiesAreMadeAgain) {
    const int before = ToolkitPixmaps();
    ASSERT_GE(before, 0) << "the server tells no client's pixmaps";
    const GlyphPicture& first = picture(12, 10, 1);
    const GlyphPicture& second = picture(9, 14, 2);
    const auto draw = [&](QPoint at) {
        return [&first, &second, at](Canvas& on) {
            on.drawPicture(at, first, QRect(0, 0, 12, 10));
            on.drawPicture(at + QPoint(0, 20), second, QRect(0, 0, 9, 14));
        };
    };
    {
        std::unique_ptr<platform::ServerCanvas> canvas = NewCanvas();
        ASSERT_NE(canvas, nullptr);
        Paint(*canvas, draw(QPoint(10, 10)));
        ASSERT_EQ(Shown(), "");
        EXPECT_TRUE(ToolkitPixmapsBecome(before + 2)) << ToolkitPixmaps() << " pixmaps";
    }
    EXPECT_TRUE(ToolkitPixmapsBecome(before)) << ToolkitPixmaps() << " pixmaps after the canvas";

    std::unique_ptr<platform::ServerCanvas> canvas = NewCanvas();
    ASSERT_NE(canvas, nullptr);
    Paint(*canvas, draw(QPoint(40, 10)));
    EXPECT_EQ(Shown(), "") << "drawn by a new canvas";

    // Enough other pictures to fill the canvas's pixmaps, each drawn over the last.
    std::vector<GlyphPicture> others;
    others.reserve(platform::ServerCanvas::MaxPixmaps);
    for (std::size_t i = 0; i + 2 < platform::ServerCanvas::MaxPixmaps; ++i) {
        QImage one(1, 1, QImage::Format_RGB32);
        one.fill(QColor::fromRgb(static_cast<QRgb>(i * 2654435761U)));
        others.emplace_back(one);
    }
    Paint(*canvas, [&](Canvas& on) {
        for (const GlyphPicture& other : others)
            on.drawPicture(QPoint(200, 200), other, QRect(0, 0, 1, 1));
    });
    ASSERT_EQ(Shown(), "");
    EXPECT_TRUE(ToolkitPixmapsBecome(before + static_cast<int>(platform::ServerCanvas::MaxPixmaps)))
        << ToolkitPixmaps() << " pixmaps";
    // One more fills them; the next drops them all, and the two pictures are sent again.
    const GlyphPicture& more = picture(3, 3, 3);
    Paint(*canvas, [&](Canvas& on) { on.drawPicture(QPoint(200, 210), more, QRect(0, 0, 3, 3)); });
    Paint(*canvas, draw(QPoint(70, 10)));
    Paint(*canvas, [&](Canvas& on) {
        on.drawPicture(QPoint(210, 200), others.front(), {0, 0, 1, 1});
    });
    EXPECT_EQ(Shown(), "") << "drawn after the copies were dropped";
    EXPECT_TRUE(ToolkitPixmapsBecome(before + 4)) << ToolkitPixmaps() << " pixmaps after the drop";
    canvas.reset();
    EXPECT_TRUE(ToolkitPixmapsBecome(before)) << ToolkitPixmaps() << " pixmaps after the canvas";
    EXPECT_TRUE(RoundTripReturns(platform::x11Connection()));
}

// Whether a test of this process has seen the program's one line of a failed copy: it says so
// once a process, so a test that runs after one that saw it sees none.
bool failedCopyReported = false;

// What a test's capture of standard error holds of a failed copy: the program's one line, or
// nothing where an earlier test saw it. A fault otherwise.
std::string FailedCopyLineFault(const std::string& said, bool mustSay) {
    const bool oneLine = said.starts_with("glyfon: the X server could not keep a picture") &&
                         said.find('\n') == said.size() - 1;
    if (oneLine && !failedCopyReported) {
        failedCopyReported = true;
        return {};
    }
    if (said.empty() && (!mustSay || failedCopyReported)) return {};
    return "standard error:\n" + said;
}

// Standard error, written to a file for as long as it lives.
class CapturedStderr {
public:
    explicit CapturedStderr(std::string path) : path_(std::move(path)) {
        std::fflush(stderr);
        saved_ = dup(2);
        std::FILE* file = std::fopen(path_.c_str(), "w");
        dup2(fileno(file), 2);
        std::fclose(file);
    }
    ~CapturedStderr() { Restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    // What was written, with standard error given back.
    std::string Restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(path_.c_str());
        return text.str();
    }

private:
    std::string path_;
    int saved_ = -1;
};

// No server holds a pixmap wider than 32767 pixels: it answers BadAlloc, as it does when short
// of memory. The cells drawn from such a picture show it all the same once the canvas knows,
// and a canvas that keeps failing seldom tries again: painted as the window paints, it asks for
// few whole paints, and the program says so in one line.
TEST_F(ServerCanvasSession, CellsOfARefusedCopyShowAndFailuresStayRare) {
    CapturedStderr errors(ScratchDir() + "/stderr");
    std::unique_ptr<platform::ServerCanvas> canvas = NewCanvas();
    ASSERT_NE(canvas, nullptr);
    const GlyphPicture& refused = picture(32768, 2, 5);
    const GlyphPicture& kept = picture(10, 10, 6);
    const auto scene = [&](Canvas& on) {
        on.fill(QRect(QPoint(0, 0), WindowSize), Qt::black);
        on.drawPicture(QPoint(5, 5), refused, QRect(32700, 0, 20, 2));
        on.drawPicture(QPoint(5, 20), kept, QRect(0, 0, 10, 10));
    };
    const auto paint = [&] { return PaintAsTheWindowDoes(*canvas, scene); };
    constexpr int Paints = 300;
    int wholePaints = 0;
    for (int i = 0; i < Paints; ++i)
        wholePaints += paint() ? 1 : 0;
    // A retry's failure is known at the next paint.
    while (paint())
        ++wholePaints;
    EXPECT_EQ(Shown(), "");
    const std::string said = errors.Restore();

    // Back-offs doubling from the first: tries at most at paints 0, 16, 48, 112 and 240.
    const int most =
        1 + static_cast<int>(std::log2(Paints / platform::ServerCanvas::FirstBackOff + 1));
    EXPECT_GE(wholePaints, 2) << "the canvas never tried copies again";
    EXPECT_LE(wholePaints, most);
    // Nothing else either: the toolkit says nothing of the errors that the copies met.
    EXPECT_EQ(FailedCopyLineFault(said, true), "");
}

// A server that puts an image's most significant byte first, as a display in front of Xvfb
// tells it (Xvfb lays images out as this host does): the pictures' pixels, the host's 32-bit
// words, would show with their bytes turned round, so the window gets no canvas of copies.
class OtherByteOrderSession : public ServerCanvasSession {
protected:
    std::string ToolkitDisplay() override {
        proxy_ = std::make_unique<DisplayProxy>(DisplayName(),
                                                DisplayProxy::Changes{.otherByteOrder = true});
        return proxy_->Name();
    }
    std::unique_ptr<DisplayProxy> proxy_;
};

TEST_F(OtherByteOrderSession, MakesNoCanvas) {
    EXPECT_EQ(platform::ServerCanvas::forWindow(*window_), nullptr);
}

// A server that makes a picture's pixmap and then has no memory to fill it: each upload into a
// pixmap is answered BadAlloc by a display in front of Xvfb. The cells show their pictures all
// the same, the pixmaps that were made are freed, and the program says so in one line at most.
class RefusedUploadSession : public ServerCanvasSession {
protected:
    std::string ToolkitDisplay() override {
        proxy_ = std::make_unique<DisplayProxy>(
            DisplayName(), DisplayProxy::Changes{.refusePutImageIntoPixmaps = true});
        return proxy_->Name();
    }
    std::unique_ptr<DisplayProxy> proxy_;
};

TEST_F(RefusedUploadSession, CellsShowAndTheMadePixmapsAreFreed) {
    CapturedStderr errors(ScratchDir() + "/stderr");
    const int before = ToolkitPixmaps();
    ASSERT_GE(before, 0) << "the server tells no client's pixmaps";
    std::unique_ptr<platform::ServerCanvas> canvas = NewCanvas();
    ASSERT_NE(canvas, nullptr);
    const GlyphPicture& small = picture(10, 8, 7);
    const GlyphPicture& big = picture(180, 120, 8); // uploaded in two requests
    const auto scene = [&](Canvas& on) {
        on.fill(QRect(QPoint(0, 0), WindowSize), Qt::black);
        on.drawPicture(QPoint(5, 5), small, QRect(0, 0, 10, 8));
        on.drawPicture(QPoint(30, 40), big, QRect(0, 0, 180, 120));
    };
    // Past the first failure and the retry after its back-off.
    constexpr int Paints = platform::ServerCanvas::FirstBackOff + 4;
    for (int i = 0; i < Paints; ++i)
        PaintAsTheWindowDoes(*canvas, scene);
    while (PaintAsTheWindowDoes(*canvas, scene)) {
    }
    EXPECT_EQ(Shown(), "");
    EXPECT_GE(proxy_->RefusedPutImages(), 4) << "the canvas never tried copies again";
    canvas.reset();
    EXPECT_TRUE(ToolkitPixmapsBecome(before)) << ToolkitPixmaps() << " pixmaps after the canvas";
    // At most one line, the program's (that it says it is the case of the refused copy's).
    EXPECT_EQ(FailedCopyLineFault(errors.Restore(), false), "");
}

TEST_F(ServerCanvasSession, RepliesStayMatchedPastSixteenBitsOfPaintRequests) {
    std::unique_ptr<platform::ServerCanvas> canvas = NewCanvas();
    ASSERT_NE(canvas, nullptr);
    const GlyphPicture& cell = picture(8, 8);
    // 80,000 copies in 40 paints, the toolkit's own pass of the loop between them as in the
    // program, and no event to read.
    for (int paint = 0; paint < 40; ++paint) {
        canvas->begin(platform::RectSet(QRect(QPoint(0, 0), WindowSize)));
        for (int copy = 0; copy < 2000; ++copy)
            canvas->drawPicture(QPoint(copy % 56, copy % 56), cell, QRect(0, 0, 8, 8));
        canvas->end();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(RoundTripReturns(platform::x11Connection()))
        << "the reply to a request after 80,000 paint requests never came";
}

} // namespace
} // namespace e2e
