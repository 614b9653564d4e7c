// The native widget behind a UserControl: paints the control's labels in z-order over its
// background and keeps mouse presses from reaching the container.
#pragma once

#include "Controls.h"
#include "UserControl.h"

#include <QColor>
#include <QWidget>

namespace platform {

struct UserControl::Surface : QWidget {
    Surface(const platform::Controls& children, QColor backColor);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    const platform::Controls& labels;
    QColor background;
};

} // namespace platform
