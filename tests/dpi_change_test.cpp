// The screen's logical dpi changing while the program runs: the whole window follows, the
// columns' places and sizes as well as their labels and glyphs, as a window made at the new dpi
// shows them.
#include "ColumnProbe.h"
#include "DesignTable.h"
#include "ShownWindow.h"

#include "platform/toolkit/ControlSurface.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include <cmath>

namespace {

// Sets the primary screen's logical dpi for the length of a test.
class ScreenDpi {
public:
    explicit ScreenDpi(qreal dpi) : before_(screen()->logicalDotsPerInchY()) { set(dpi); }
    ~ScreenDpi() { set(before_); }
    ScreenDpi(const ScreenDpi&) = delete;
    ScreenDpi& operator=(const ScreenDpi&) = delete;

private:
    static QScreen* screen() { return QGuiApplication::primaryScreen(); }
    static void set(qreal dpi) {
        QWindowSystemInterface::handleScreenLogicalDotsPerInchChange(screen(), dpi, dpi);
        QApplication::processEvents(); // the change, then what was queued behind it
        QApplication::processEvents();
    }
    qreal before_;
};

// Each column's pixels are its twips at 144 dpi (10 twips a pixel), each edge to the nearest.
TEST(DpiChange, TheWindowFollowsTheScreensNewDpi) {
    ShownWindow changed;
    for (int tick = 0; tick < 7; ++tick)
        changed.tickAll();
    (void)changed.shown();
    const ScreenDpi dpi(144);
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 144);

    const auto edge = [](double twips) { return static_cast<int>(std::nearbyint(twips / 10)); };
    for (const ColumnDesign& column : Design) {
        const QRect placed = changed.window.control(column.name).nativeSurface().geometry();
        const QRect expected(
            QPoint(edge(column.left), edge(column.top)),
            QPoint(edge(column.left + column.width) - 1, edge(column.top + column.height) - 1));
        EXPECT_EQ(placed, expected) << column.name;
    }

    // A window made at 144 dpi, its labels given the same captions and colours, shows the same.
    ShownWindow fresh;
    const std::vector<ctlGlyfon*> from = changed.columns();
    const std::vector<ctlGlyfon*> to = fresh.columns();
    for (std::size_t c = 0; c < from.size(); ++c)
        for (std::size_t i = 0; i < from[c]->Controls().Count(); ++i) {
            const platform::Label& source = from[c]->Controls()[i];
            platform::Label& target = to[c]->Controls()[i];
            target.Caption(source.Caption());
            target.ForeColor(source.ForeColor());
        }
    const QImage shown = changed.shown();
    const QImage expected = fresh.shown();
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_TRUE(shown == expected)
        << "the window after the change differs from one made at 144 dpi";
}

} // namespace
