// A control's repaint requests: what is pending after a run of them is the union of the requested
// rectangles, cut to the control, and a paint is asked for, however the requests repeat, grow or
// overlap what is pending already; a window not shown keeps nothing pending.
#include "platform/toolkit/ControlSurface.h"

#include <QRect>
#include <QRegion>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CountingHost final : platform::SurfaceHost {
    bool isShown = true;
    int paintsAsked = 0;
    bool shown() const override { return isShown; }
    void schedulePaint() override { ++paintsAsked; }
    void scheduleFullPaint() override { ++paintsAsked; }
    void release(platform::ControlSurface& /*control*/) override {}
};

// Takes what is pending, as the window's paint does.
QRegion pendingOf(platform::ControlSurface& control) {
    QRegion pending;
    for (const QRect& rect : control.takePending())
        pending += rect;
    return pending;
}

// A control of no labels.
platform::ControlSurface::LabelSource noLabels() {
    return [](const platform::ControlSurface::LabelVisit& /*visit*/) {};
}

// Requests in the control's pixels; the control sits at (10, 20) in its window, 40 by 200 (at
// 15 twips a pixel), and what is pending is in the window's pixels.
TEST(RepaintRequest, PendingIsTheUnionOfTheRequestsCutToTheControl) {
    const QRect geometry(10, 20, 40, 200);
    const struct {
        const char* requests;
        std::vector<QRect> rects;
    } cases[] = {
        {"one", {{0, 0, 17, 25}}},
        {"the same twice", {{0, 16, 17, 25}, {0, 16, 17, 25}}},
        {"a larger one over a pending one", {{0, 16, 17, 25}, {0, 0, 17, 60}}},
        {"one reaching out of a pending one", {{0, 0, 17, 25}, {0, 16, 17, 25}}},
        {"one inside, one reaching out", {{0, 0, 17, 60}, {0, 16, 17, 25}, {0, 48, 17, 25}}},
        {"a column stacked down, then each again",
         {{0, 0, 17, 25},
          {0, 16, 17, 25},
          {0, 32, 17, 25},
          {0, 0, 17, 25},
          {0, 16, 17, 25},
          {0, 32, 17, 25}}},
        {"apart, then the first again", {{0, 0, 17, 25}, {0, 80, 17, 25}, {0, 0, 17, 25}}},
        {"beside a pending one", {{0, 0, 17, 25}, {20, 0, 17, 25}}},
        {"partly outside the control", {{30, 190, 17, 25}, {0, 0, 17, 25}}},
        {"wholly outside, then inside", {{50, 0, 17, 25}, {0, 0, 17, 25}}},
        {"inside a pending one only if taken as the window's pixels",
         {{0, 0, 17, 100}, {10, 20, 10, 10}}},
    };
    for (const auto& [requests, rects] : cases) {
        platform::ControlSurface control(noLabels(), Qt::black);
        CountingHost host;
        control.place(150, 300, 600, 3000);
        ASSERT_EQ(control.geometry(), geometry);
        control.attach(&host);
        QRegion expected;
        for (const QRect& rect : rects) {
            control.requestRepaint(rect);
            expected += rect.translated(geometry.topLeft()) & geometry;
        }
        EXPECT_TRUE((pendingOf(control) ^ expected).isEmpty()) << requests;
        EXPECT_GE(host.paintsAsked, 1) << requests;
        EXPECT_FALSE(control.hasPending()) << requests; // taken
        control.attach(nullptr);
    }
}

// Hidden, nothing is kept (the window paints all of itself when shown); shown again, requests
// count as before.
TEST(RepaintRequest, AWindowNotShownKeepsNothingPending) {
    platform::ControlSurface control(noLabels(), Qt::black);
    CountingHost host;
    control.place(0, 0, 600, 3000);
    control.attach(&host);
    host.isShown = false;
    control.requestRepaint({0, 0, 17, 25});
    EXPECT_FALSE(control.hasPending());
    EXPECT_EQ(host.paintsAsked, 0);
    host.isShown = true;
    control.requestRepaint({0, 0, 17, 25});
    EXPECT_TRUE((pendingOf(control) ^ QRegion(0, 0, 17, 25)).isEmpty());
    EXPECT_EQ(host.paintsAsked, 1);
    control.attach(nullptr);
}

} // namespace
