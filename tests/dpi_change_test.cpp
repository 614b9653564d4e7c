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
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

#include <cmath>

namespace {

// Lets a change of screens take effect: the change, then what was queued behind it.
void settleScreenChange() {
    QApplication::processEvents();
    QApplication::processEvents();
}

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
        settleScreenChange();
    }
    qreal before_;
};

// A second screen of 144 dpi made the primary one for the length of a test, as when the
// primary monitor is unplugged or another chosen; the window stays on its own.
class PrimaryScreenAt144Dpi {
public:
    PrimaryScreenAt144Dpi() : before_(QGuiApplication::primaryScreen()->handle()) {
        QWindowSystemInterface::handleScreenAdded(screen_);
        set(screen_);
    }
    ~PrimaryScreenAt144Dpi() {
        set(before_);
        QWindowSystemInterface::handleScreenRemoved(screen_); // which deletes it
    }
    PrimaryScreenAt144Dpi(const PrimaryScreenAt144Dpi&) = delete;
    PrimaryScreenAt144Dpi& operator=(const PrimaryScreenAt144Dpi&) = delete;

private:
    struct Screen final : QPlatformScreen {
        QRect geometry() const override { return {0, 0, 1280, 1024}; }
        int depth() const override { return 32; }
        QImage::Format format() const override { return QImage::Format_RGB32; }
        // Its base dpi too, so that the toolkit takes no pixel ratio from it.
        QDpi logicalDpi() const override { return {144, 144}; }
        QDpi logicalBaseDpi() const override { return {144, 144}; }
    };
    static void set(QPlatformScreen* primary) {
        QWindowSystemInterface::handlePrimaryScreenChanged(primary);
        settleScreenChange();
    }
    QPlatformScreen* before_;
    Screen* screen_ = new Screen;
};

// Each column's place, its twips at `dpi`, each edge to the nearest pixel.
void expectColumnsPlacedAt(const ShownWindow& shown, double dpi) {
    const auto edge = [dpi](double twips) {
        return static_cast<int>(std::nearbyint(twips * dpi / 1440));
    };
    for (const ColumnDesign& column : Design) {
        const QRect placed = shown.window.control(column.name).nativeSurface().geometry();
        const QRect expected(
            QPoint(edge(column.left), edge(column.top)),
            QPoint(edge(column.left + column.width) - 1, edge(column.top + column.height) - 1));
        EXPECT_EQ(placed, expected) << column.name << " at " << dpi << " dpi";
    }
}

// Every label's caption and text colour, column after column.
std::vector<std::pair<std::string, platform::Color>> labelsOf(const ShownWindow& window) {
    std::vector<std::pair<std::string, platform::Color>> labels;
    for (ctlGlyfon* column : window.columns())
        for (std::size_t i = 0; i < column->Controls().Count(); ++i)
            labels.emplace_back(column->Controls()[i].Caption(), column->Controls()[i].ForeColor());
    return labels;
}

// The whole window follows a change of the primary screen's dpi, its trails as they were: the
// columns are placed anew, not sized anew, which would clear them.
TEST(DpiChange, TheWindowFollowsTheScreensNewDpi) {
    ShownWindow changed;
    for (int tick = 0; tick < 7; ++tick)
        changed.tickAll();
    (void)changed.shown();
    const auto before = labelsOf(changed);
    const ScreenDpi dpi(144);
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 144);
    expectColumnsPlacedAt(changed, 144);
    EXPECT_TRUE(labelsOf(changed) == before)
        << "the labels' captions or colours changed with the dpi";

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

// Twips follow the primary screen: when another becomes primary, the columns take its dpi, and
// the old one's again when it comes back.
TEST(DpiChange, TheColumnsFollowANewPrimaryScreen) {
    const ShownWindow shown;
    shown.tickAll();
    expectColumnsPlacedAt(shown, 96);
    {
        const PrimaryScreenAt144Dpi primary;
        ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 144);
        expectColumnsPlacedAt(shown, 144);
    }
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96);
    expectColumnsPlacedAt(shown, 96);
}

} // namespace
