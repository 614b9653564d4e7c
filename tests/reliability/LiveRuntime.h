// Helpers for tests that run the runtime's event loop. Every platform::execute resets the
// runtime before its run and after it, so a body that needs a live runtime (handlers dispatched,
// controls reading their stored properties) runs through an execute of its own: the tests then do
// not depend on the order in which they run.
#pragma once

#include "platform/EventLoop.h"
#include "platform/Form.h"
#include "platform/Runtime.h"

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <memory>

namespace reliability {

// Ends the program with `status` once `milliseconds` have passed in a running loop, unless it
// has ended before; a loop that runs on although the runtime has ended is quit all the same.
// Scoped, unlike QTimer::singleShot: it cannot end a later test's loop.
class EndAfter {
public:
    EndAfter(int milliseconds, int status) {
        timer_.setSingleShot(true);
        timer_.callOnTimeout([status] {
            if (platform::hasEnded()) QCoreApplication::exit(status);
            platform::End(status);
        });
        timer_.start(milliseconds);
    }

private:
    QTimer timer_;
};

// A small window that only hosts the event loop.
struct HostWindow : platform::Form {
    HostWindow()
        : Form(platform::FormDesign{
              .Caption = "Reliability host", .clientWidth = 1500, .clientHeight = 1500}) {}
};

// Runs `body` as a handler once the loop runs, then ends the program with status 0. Returns
// execute's status: 0, or 1 when the body threw (the runtime reports that on stderr).
inline int RunInEventLoop(const std::function<void()>& body) {
    QTimer start;
    start.setSingleShot(true);
    start.callOnTimeout([&body] {
        platform::dispatch(body);
        platform::End(0);
    });
    start.start(0);
    return platform::execute([] { return std::make_unique<HostWindow>(); });
}

} // namespace reliability
