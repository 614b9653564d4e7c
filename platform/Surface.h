// The native widget behind a UserControl: paints the control's labels in z-order over its
// background and keeps mouse presses from reaching the container. Label repaint requests are
// gathered and handed to the toolkit as one region per pass of the event loop.
#pragma once

#include "Controls.h"
#include "UserControl.h"

#include <QColor>
#include <QWidget>

#include <vector>

namespace platform {

struct UserControl::Surface : QWidget {
    Surface(const platform::Controls& children, QColor backColor);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

    // Asks for `rect` (pixels) to be repainted in the toolkit's next paint of this widget.
    void requestRepaint(const QRect& rect);

    const platform::Controls& labels;
    QColor background;
    // Requested since the last hand-off, merged where a union is a rectangle.
    std::vector<QRect> pendingRepaints;
    bool handOffPosted = false;
};

} // namespace platform
