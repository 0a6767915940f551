/*
 * Answers HTTP GET and HEAD requests from an in-memory table of paths, spoiling the answers as the
 * entry's Behaviour asks. The constructor binds and listens before it starts the acceptor thread,
 * which hands each accepted socket to its own serve thread. serve reads one request, notes it in
 * seen_, copies the file entry and answers from that copy, then closes the socket. mu_ guards
 * files_, seen_ and threads_, which tests and server threads share, while stop_ is polled by the
 * waiting loops so that the destructor can join them all.
 */
#include "support/UpdateFeedServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ambrelle::test {

UpdateFeedServer::UpdateFeedServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroing the address leaves sin_port at 0, so the system picks a free port and getsockname
    // below reads back which one. Servers in parallel test runs therefore do not compete for a
    // fixed port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 64);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

UpdateFeedServer::~UpdateFeedServer() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    // The acceptor is joined first: once it has ended nothing adds to threads_, so the swap below
    // catches every serve thread. They are joined outside the lock because serve itself takes mu_
    // and could not finish while it was held here.
    acceptor_.join();
    std::vector<std::thread> ts;
    {
        std::lock_guard<std::mutex> g(mu_);
        ts.swap(threads_);
    }
    for (auto& t : ts) t.join();
}

std::string UpdateFeedServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void UpdateFeedServer::put(const std::string& path, std::string body) { put(path, std::move(body), Behaviour()); }

void UpdateFeedServer::put(const std::string& path, std::string body, Behaviour b) {
    std::lock_guard<std::mutex> g(mu_);
    // Putting a path again replaces its body and behaviour and sets its connection count back to
    // 0, so drops and stalls start over.
    files_[path] = File{std::move(body), b, 0};
}

std::vector<UpdateFeedServer::Seen> UpdateFeedServer::seen() const {
    std::lock_guard<std::mutex> g(mu_);
    return seen_;
}

void UpdateFeedServer::acceptLoop() {
    while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        // The 100 ms limit brings the loop back to check stop_ even when nobody connects.
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> g(mu_);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

namespace {

bool sendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        // send may take only part of the data, so the pointer and the remaining count move on by
        // what was accepted.
        p += w, n -= static_cast<size_t>(w);
    }
    return true;
}

// Finds a header's value in the raw request head, or "" if it is absent. The name must be given in
// lower case, since only the request's side is lowered. Searching starts after the first line
// break, which skips the request line.
std::string header(const std::string& head, const std::string& name) {
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        size_t colon = head.find(':', pos);
        size_t eol = head.find("\r\n", pos);
        if (colon == std::string::npos || eol == std::string::npos || colon > eol) continue;
        std::string k = head.substr(pos, colon - pos);
        for (auto& c : k) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (k == name) {
            std::string v = head.substr(colon + 1, eol - colon - 1);
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            return v;
        }
    }
    return "";
}

}  // namespace

void UpdateFeedServer::serve(int fd) {
    std::string head;
    char buf[4096];
    // A client that sends no complete head holds its thread for about five seconds at most. What
    // has arrived by then is still parsed, and a head without two spaces leaves the method and
    // path empty.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
           std::chrono::steady_clock::now() < deadline && !stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
    }
    const auto sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    Seen s;
    if (sp1 != std::string::npos && sp2 != std::string::npos) {
        s.method = head.substr(0, sp1);
        s.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    s.range = header(head, "range");
    File f;
    bool found = false;
    int connection = 0;
    {
        std::lock_guard<std::mutex> g(mu_);
        // The request is recorded before any answer goes out, so a client that has its reply can
        // rely on seen() holding the request.
        seen_.push_back(s);
        auto it = files_.find(s.path);
        if (it != files_.end()) {
            found = true;
            // Connections are counted from 1 per path, and a HEAD or a 404 for a known path counts
            // too. The copy on the next line lets the body be sent without holding mu_.
            connection = ++it->second.connections;
            f = it->second;
        }
    }
    if (!found || f.b.notFound) {
        const std::string r = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(fd, r.data(), r.size());
        ::close(fd);
        return;
    }
    const std::int64_t total = static_cast<std::int64_t>(f.body.size());
    std::int64_t start = 0;
    if (!f.b.ignoreRanges && s.range.rfind("bytes=", 0) == 0) {
        start = std::atoll(s.range.c_str() + 6);
        // A resume point at or past the end falls back to the whole body with status 200. For a
        // 1000-byte body, "bytes=400-" gives start 400, a Content-Length of 600 and "bytes
        // 400-999/1000".
        if (start >= total) start = 0;
    }
    std::string r = start > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    r += "Content-Length: " + std::to_string(total - start) + "\r\nConnection: close\r\n";
    if (start > 0) r += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(total - 1) + "/" +
                       std::to_string(total) + "\r\n";
    r += "\r\n";
    if (!sendAll(fd, r.data(), r.size()) || s.method == "HEAD") {
        ::close(fd);
        return;
    }
    // Only the sending stops early; the announced length above stays whole, so the client sees the
    // connection end before the promised bytes. With dropAfterBytes 200 and dropConnections 2, the
    // first two connections get 200 bytes each from their start and the third is served in full.
    std::int64_t end = total - f.b.shortBy;
    if (f.b.dropAfterBytes >= 0 && connection <= f.b.dropConnections)
        end = std::min<std::int64_t>(end, start + f.b.dropAfterBytes);
    std::int64_t at = start;
    const bool stalls = f.b.stallAfterBytes >= 0 && connection <= f.b.stallConnections;
    while (at < end && !stop_) {
        std::int64_t stop = end;
        // Cuts the piece so that sending lands exactly on the stall point, which the equality test
        // below depends on. The point counts from start: a stall after 300 bytes on a request
        // resumed at 400 comes at offset 700.
        if (stalls && at < start + f.b.stallAfterBytes) stop = std::min(end, start + f.b.stallAfterBytes);
        std::int64_t piece = std::min<std::int64_t>(stop - at, 16384);
        if (piece > 0) {
            if (!sendAll(fd, f.body.data() + at, static_cast<size_t>(piece))) break;
            at += piece;
        }
        if (stalls && at == start + f.b.stallAfterBytes) {
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(static_cast<long long>(f.b.stallSeconds * 1000));
            // Sleeping in 10 ms slices lets the destructor end a long stall early.
            while (!stop_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace ambrelle::test
