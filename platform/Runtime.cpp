#include "Runtime.h"

#include "Error.h"
#include "Form.h"
#include "GlyphCache.h"
#include "Surface.h"

#include <QApplication>
#include <QMessageBox>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

constexpr const char* ProgramName = "glyfon";

struct RuntimeState {
    bool ended = false;
    int status = 0;
    // While the display is being opened, the toolkit's messages are held back: if it cannot
    // be opened, one line of ours says so instead of the toolkit's abort.
    bool openingDisplay = false;
    std::string heldMessages;
};

RuntimeState& state() {
    static RuntimeState runtime;
    return runtime;
}

void toolkitMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text) {
    RuntimeState& runtime = state();
    if (runtime.openingDisplay) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s: cannot open a display\n", ProgramName);
            std::_Exit(1);
        }
        runtime.heldMessages += text.toStdString() + '\n';
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: fatal toolkit error\n", ProgramName);
        std::_Exit(1);
    }
}

bool onRealDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("internal error: ") + error.what();
    } catch (...) {
        return "internal error";
    }
}

void markEnded(int status) {
    RuntimeState& runtime = state();
    runtime.ended = true;
    runtime.status = status;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (dynamic_cast<Form::Surface*>(window) != nullptr) window->hide();
}

} // namespace

GlyphCache& SharedGlyphCache() {
    static GlyphCache glyphs;
    return glyphs;
}

bool HasEnded() {
    return state().ended;
}

void End(int status) {
    if (HasEnded()) return;
    markEnded(status);
    QCoreApplication::exit(status);
}

void ReportFailure(const std::exception_ptr& failure) {
    if (HasEnded()) return;
    const std::string message = describe(failure);
    std::fprintf(stderr, "%s: run-time error: %s\n", ProgramName, message.c_str());
    std::fflush(stderr);
    markEnded(1); // no handler runs while the message is shown
    if (onRealDisplay())
        QMessageBox::critical(
            nullptr, QStringLiteral("Glyfon"),
            QStringLiteral("Run-time error: %1").arg(QString::fromStdString(message)));
    QCoreApplication::exit(1);
}

int Execute(const WindowFactory& createWindow) {
    RuntimeState& runtime = state();
    runtime.ended = false;
    runtime.status = 0;
    std::unique_ptr<Form> window;
    Dispatch([&] {
        window = createWindow();
        if (!window) throw Error("no start-up window");
    });
    if (!HasEnded()) window->Load();
    if (!HasEnded()) {
        window->Show();
        const int loopStatus = QApplication::exec();
        if (!HasEnded()) runtime.status = loopStatus;
    }
    // The program is over: its window and timers go, and the runtime is ready for another.
    window.reset();
    runtime.ended = false;
    return runtime.status;
}

int Run(const char* programPath, const WindowFactory& createWindow) {
    RuntimeState& runtime = state();
    qInstallMessageHandler(toolkitMessage);
    // The toolkit sees the program's name only: the program takes no command line.
    int argc = 1;
    char* argv[] = {const_cast<char*>(programPath), nullptr};
    runtime.openingDisplay = true;
    QApplication application(argc, argv);
    runtime.openingDisplay = false;
    if (!runtime.heldMessages.empty()) std::fputs(runtime.heldMessages.c_str(), stderr);
    QApplication::setQuitOnLastWindowClosed(false); // closing the window ends the program itself
    return Execute(createWindow);
}

} // namespace platform
