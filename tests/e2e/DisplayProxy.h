// A display of the test's own in front of a real X server: it passes every byte between its
// clients and the server, on a thread of its own, but for what a case asks it to change. So a
// case can have the server say what this one never would, or fail where it cannot be made to.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace e2e {

class DisplayProxy {
public:
    struct Changes {
        // The connection setup tells the other image byte order than the server's own.
        bool otherByteOrder = false;
        // Each PutImage into a pixmap is replaced by a request that the server refuses with
        // BadAlloc, as it would when short of memory after making the pixmap. Its place in the
        // stream of requests stays, so the client's sequence numbers stay matched.
        bool refusePutImageIntoPixmaps = false;
    };

    // In front of `display` (":N"), listening at a display number of its own.
    DisplayProxy(const std::string& display, Changes changes);
    ~DisplayProxy();
    DisplayProxy(const DisplayProxy&) = delete;
    DisplayProxy& operator=(const DisplayProxy&) = delete;

    // ":M", or empty when no display number could be had.
    const std::string& Name() const { return name_; }
    // The PutImage requests replaced so far.
    int RefusedPutImages() const { return refused_.load(); }

private:
    struct Connection;
    void run();

    std::string server_; // the real server's socket
    std::string name_;
    Changes changes_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::atomic<int> refused_{0};
    std::thread thread_;
};

} // namespace e2e
