/*
 * Stands between X clients and a real server and relays their bytes on one thread. The constructor
 * claims a free display number as an abstract socket and starts run(), which polls the stop pipe,
 * the listener and both sockets of each connection. Client bytes are gathered into whole requests,
 * so that single ones can be noted or replaced; server bytes go on as they come, with one bit of
 * the setup answer flipped when asked. The destructor writes to the pipe and joins the thread
 * before it closes the descriptors the thread polls.
 */
#include "DisplayProxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace e2e {
namespace {

// Major opcodes of the core X protocol: the first byte of a request once the setup is done.
constexpr std::uint8_t CreatePixmap = 53;
constexpr std::uint8_t FreePixmap = 54;
constexpr std::uint8_t PutImage = 72;
constexpr std::size_t ImageByteOrderAt = 30; // in the server's answer to the connection setup

std::string socketPath(int display) {
    return "/tmp/.X11-unix/X" + std::to_string(display);
}

// A listening socket at `path`, in the abstract namespace when `abstract`; -1 when taken.
int listenAt(const std::string& path, bool abstract) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0; // an abstract name starts with a NUL
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // The length is part of an abstract name, so it must end with the last character, while a file
    // path counts its closing NUL. For "/tmp/.X11-unix/X150", 19 characters, both come to 22: 2 +
    // 1 + 19 abstract, 2 + 19 + 1 as a file.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               path.size() + (abstract ? 0 : 1));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int connectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the closing NUL too, which ends the path, so the whole structure can be given as the
    // length.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error here; otherwise SIGPIPE could end the
        // whole test process. send may take less than it was given, hence the loop.
        const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Rounds up to a multiple of 4, as the protocol pads its variable fields: 5 gives 8, 8 stays 8, 0
// stays 0.
std::size_t padded(std::size_t bytes) {
    return (bytes + 3) & ~std::size_t{3};
}

} // namespace

// One client's connection and the server's for it, and what the proxy must know of the stream:
// where requests begin, the client's resource ids and its pixmaps.
struct DisplayProxy::Connection {
    // Both descriptors are closed by closeConnection in run(), not by this struct, so dropping a
    // Connection without it leaks them.
    int client = -1;
    int server = -1;
    std::vector<std::uint8_t> fromClient; // bytes short of a whole request
    bool setupSent = false;
    std::size_t fromServer = 0; // bytes passed on so far
    // The start of the server's answer: byte 0 tells success, bytes 12 to 15 hold the client's
    // resource id base and 16 to 19 its id mask.
    std::uint8_t setupAnswer[20] = {};
    // Ids created and not yet freed; they tell a PutImage into a pixmap from one into a window.
    std::set<std::uint32_t> pixmaps;
    std::uint8_t order = 'l'; // of the numbers both ways: 'l' little-endian, 'B' big

    // Reads an unsigned number of up to 4 bytes in the client's order: the bytes 34 12 (hex) are
    // 0x1234 under 'l' and 0x3412 under 'B'.
    std::uint32_t read(const std::uint8_t* at, int bytes) const {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint32_t{at[order == 'l' ? i : bytes - 1 - i]} << (8 * i);
        return value;
    }
    void write(std::uint8_t* at, std::uint32_t value, int bytes) const {
        for (int i = 0; i < bytes; ++i)
            at[order == 'l' ? i : bytes - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
};

DisplayProxy::DisplayProxy(const std::string& display, Changes changes) : changes_(changes) {
    // Takes the number after the colon; stoi stops at a dot, so ":1.0" gives 1, and it throws when
    // no digit is there.
    server_ = socketPath(std::stoi(display.substr(display.find(':') + 1)));
    // A number that no server has: its abstract name is ours (libxcb tries that before the
    // socket file), and no socket file bears it.
    for (int number = 150; number < 400 && listener_ < 0; ++number) {
        if (access(socketPath(number).c_str(), F_OK) == 0) continue;
        listener_ = listenAt(socketPath(number), true);
        if (listener_ >= 0) name_ = ":" + std::to_string(number);
    }
    // On failure the thread is not started and the empty name tells the caller; the destructor
    // still closes whatever was opened.
    if (listener_ < 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) {
        name_.clear();
        return;
    }
    // Started last, because run() reads server_, listener_ and the pipe at once and without a
    // lock.
    thread_ = std::thread([this] { run(); });
}

DisplayProxy::~DisplayProxy() {
    // The thread runs only if the constructor succeeded. Its poll has no timeout, so the byte in
    // the pipe is what wakes it to leave its loop.
    if (thread_.joinable()) {
        const char stop = 0;
        (void)!::write(stopPipe_[1], &stop, 1);
        thread_.join();
    }
    for (const int fd : {listener_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0) close(fd);
}

void DisplayProxy::run() {
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<std::uint8_t> buffer(std::size_t{64} * 1024);
    const auto closeConnection = [&](std::size_t index) {
        close(connections[index]->client);
        close(connections[index]->server);
        connections.erase(connections.begin() + static_cast<long>(index));
    };

    // Passes on the client's whole requests, changed as asked.
    const auto fromClient = [&](Connection& c) {
        std::vector<std::uint8_t>& in = c.fromClient;
        std::size_t at = 0;
        for (;;) {
            // Points into the buffer, which therefore must not change until the loop is over;
            // handled requests are erased after it in one go.
            const std::uint8_t* request = in.data() + at;
            const std::size_t left = in.size() - at;
            std::size_t size = 0;
            if (!c.setupSent) {
                if (left < 12) break;
                c.order = request[0];
                // The setup has a 12-byte head, then the authorisation name and data, each padded.
                // A name of 18 bytes and data of 16 make 12 + 20 + 16 = 48.
                size = 12 + padded(c.read(request + 6, 2)) + padded(c.read(request + 8, 2));
            } else {
                if (left < 4) break;
                // The length field counts units of 4 bytes and includes the header.
                size = std::size_t{c.read(request + 2, 2)} * 4;
                if (size == 0) { // a big request: its length follows
                    if (left < 8) break;
                    size = std::size_t{c.read(request + 4, 4)} * 4;
                }
            }
            if (left < size) break;
            // A big request has 4 more bytes of length before its fields, so the drawable of a
            // PutImage is at 8 instead of 4.
            const std::size_t fields = c.setupSent && c.read(request + 2, 2) == 0 ? 8 : 4;
            bool passOn = true;
            if (!c.setupSent) {
                c.setupSent = true;
            } else if (request[0] == CreatePixmap) {
                c.pixmaps.insert(c.read(request + 4, 4));
            } else if (request[0] == FreePixmap) {
                c.pixmaps.erase(c.read(request + 4, 4));
            } else if (request[0] == PutImage && changes_.refusePutImageIntoPixmaps &&
                       c.pixmaps.contains(c.read(request + fields, 4))) {
                // A pixmap wider than the protocol allows, under the client's highest id (never
                // one it uses: ids are handed out from the lowest): the server says BadAlloc.
                std::uint8_t refused[16] = {CreatePixmap, 24};
                c.write(refused + 2, 4, 2);
                // Base and mask together give the highest id: base 0x400000 with mask 0x1FFFFF
                // gives 0x5FFFFF.
                c.write(refused + 4, c.read(c.setupAnswer + 12, 4) | c.read(c.setupAnswer + 16, 4),
                        4);
                // The drawable that CreatePixmap needs; the PutImage's own target is one the
                // client has already made.
                c.write(refused + 8, c.read(request + fields, 4), 4);
                c.write(refused + 12, 32768, 2);
                c.write(refused + 14, 1, 2);
                if (!writeAll(c.server, refused, sizeof refused)) return false;
                ++refused_;
                // One request went out for one taken in, so the server's count of requests still
                // agrees with the client's.
                passOn = false;
            }
            if (passOn && !writeAll(c.server, request, size)) return false;
            at += size;
        }
        // Keeps the start of an unfinished request for the next recv to complete.
        in.erase(in.begin(), in.begin() + static_cast<long>(at));
        return true;
    };

    // Passes on what the server sent, the setup's byte order changed when asked.
    const auto fromServer = [&](Connection& c, std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            // The position in the whole stream, since the answer may come in pieces: after a first
            // piece of 20 bytes, i = 10 is byte 30.
            const std::size_t at = c.fromServer + i;
            if (at < sizeof c.setupAnswer) c.setupAnswer[at] = data[i];
            // Only a successful setup, with 1 in byte 0, has the image byte order at this place;
            // byte 0 was stored before byte 30 is reached.
            if (at == ImageByteOrderAt && changes_.otherByteOrder && c.setupAnswer[0] == 1)
                data[i] ^= 1; // LSBFirst 0, MSBFirst 1
        }
        c.fromServer += size;
        return writeAll(c.client, data, size);
    };

    for (;;) {
        // Entry 0 is the stop pipe and 1 the listener; connection i has its client at 2 + 2i and
        // its server at 3 + 2i. The lookup below relies on this order.
        std::vector<pollfd> watched = {{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& c : connections) {
            watched.push_back({c->client, POLLIN, 0});
            watched.push_back({c->server, POLLIN, 0});
        }
        if (poll(watched.data(), watched.size(), -1) < 0) continue;
        if (watched[0].revents != 0) break;
        if ((watched[1].revents & POLLIN) != 0) {
            auto c = std::make_unique<Connection>();
            c->client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            c->server = c->client >= 0 ? connectTo(server_) : -1;
            if (c->server >= 0) {
                connections.push_back(std::move(c));
            } else if (c->client >= 0) {
                close(c->client);
            }
            continue; // the descriptors watched have changed
        }
        // Goes backwards because closeConnection erases: the connections still to be handled keep
        // their indexes and so their entries in watched.
        for (std::size_t i = connections.size(); i-- > 0;) {
            Connection& c = *connections[i];
            bool open = true;
            for (const bool client : {true, false}) {
                const pollfd& entry = watched[2 + 2 * i + (client ? 0 : 1)];
                if (!open || entry.revents == 0) continue;
                const ssize_t got = recv(entry.fd, buffer.data(), buffer.size(), 0);
                // Hang-ups and errors also set revents and end up here, as a recv of 0 or -1.
                // Either side's end closes both.
                if (got <= 0) {
                    open = false;
                } else if (client) {
                    c.fromClient.insert(c.fromClient.end(), buffer.begin(), buffer.begin() + got);
                    open = fromClient(c);
                } else {
                    open = fromServer(c, buffer.data(), static_cast<std::size_t>(got));
                }
            }
            if (!open) closeConnection(i);
        }
    }
    while (!connections.empty())
        closeConnection(connections.size() - 1);
}

} // namespace e2e
