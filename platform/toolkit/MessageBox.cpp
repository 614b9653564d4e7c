/*
 * Shows a failure in a modal critical box, but only where the toolkit's platform has a screen.
 */
#include "MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace platform {
namespace {

bool onRealDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

void showFailureMessage(const std::string& message) {
    // The box blocks until dismissed, which nobody could do without a screen.
    if (!onRealDisplay()) return;
    QMessageBox::critical(
        nullptr, QStringLiteral("Glyfon"),
        QStringLiteral("Run-time error: %1").arg(QString::fromStdString(message)));
}

} // namespace platform
