/*
 * Serves scripted HTTP answers to tests from one background thread. The constructor opens the
 * listening socket and starts run(), which takes one connection at a time, reads the request,
 * records it under mu_, asks the handler for an answer and sends it. The test thread reads the
 * records as copies. A slow request or a delayed answer holds up the connections after it.
 */
#include "support/CannedHttp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

namespace ambrelle::test {

// Wrapping in FullHandler by name picks the other constructor, which does the work.
CannedHttp::CannedHttp(Handler handler)
    : CannedHttp(FullHandler([h = std::move(handler)](const Seen& s) { return h(s.method, s.path); })) {}

CannedHttp::CannedHttp(FullHandler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one, read back below. Clients can connect as soon as
    // the constructor returns, since the socket is already listening.
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

CannedHttp::~CannedHttp() {
    // The flag is set before the shutdown wakes the poll, so the loop sees it. The descriptor
    // closes only after the join, when run() can't use it any more.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
}

std::vector<std::string> CannedHttp::requests() const {
    std::lock_guard lk(mu_);
    return requests_;
}

std::vector<std::string> CannedHttp::heads() const {
    std::lock_guard lk(mu_);
    return heads_;
}

std::vector<std::string> CannedHttp::bodies() const {
    std::lock_guard lk(mu_);
    return bodies_;
}

std::vector<CannedHttp::Seen> CannedHttp::seen() const {
    std::lock_guard lk(mu_);
    return seen_;
}

void CannedHttp::run() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::string head;
        char buf[4096];
        // Two seconds of silence or a closed peer ends the read. What came so far is still
        // recorded and answered.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 2000) <= 0) break;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<size_t>(n));
        }
        // The body too, so a client still sending is never cut off by a reset.
        std::string body;
        auto headEnd = head.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            // Bytes read past the blank line already belong to the body.
            body = head.substr(headEnd + 4);
            head.resize(headEnd + 4);
            std::string lower = head;
            for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            auto cl = lower.find("\r\ncontent-length:");
            // 17 is the length of the search text, line break included; strtoul skips the space
            // before the number.
            size_t want = cl == std::string::npos ? 0 : std::strtoul(lower.c_str() + cl + 17, nullptr, 10);
            while (body.size() < want) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 2000) <= 0) break;
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                body.append(buf, static_cast<size_t>(n));
            }
        }
        auto sp1 = head.find(' ');
        // "GET /feed HTTP/1.1" has spaces at 3 and 9, giving the path "/feed". With no space at
        // all, sp1 + 1 wraps to 0 and both parts end up empty.
        auto sp2 = head.find(' ', sp1 + 1);
        std::string method = sp1 == std::string::npos ? "" : head.substr(0, sp1);
        std::string path = sp2 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
        {
            std::lock_guard lk(mu_);
            requests_.push_back(method + " " + path);
            heads_.push_back(head);
            bodies_.push_back(body);
        }
        Seen seen{method, path, body, {}};
        // Starts at the first line break, which skips the request line. A repeated header keeps
        // its last value.
        for (size_t at = head.find("\r\n"); at != std::string::npos;) {
            size_t next = head.find("\r\n", at + 2);
            std::string line = head.substr(at + 2, (next == std::string::npos ? head.size() : next) - at - 2);
            if (auto colon = line.find(':'); colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                std::string value = line.substr(colon + 1);
                // A value of only spaces finds npos, and the min turns that into erasing all of
                // it.
                value.erase(0, std::min(value.size(), value.find_first_not_of(' ')));
                seen.headers[name] = value;
            }
            at = next;
        }
        {
            std::lock_guard lk(mu_);
            seen_.push_back(seen);
        }
        // Runs without the lock, so a handler may read the records, this request included.
        Answer a = handler_(seen);
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(a.delaySeconds);
        // Waits in short steps so that destruction cuts a long delay short.
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Canned\r\nContent-Length: " +
                          std::to_string(a.body.size()) + "\r\nConnection: close\r\n" + a.extraHeaders + "\r\n" +
                          a.body;
        ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
        ::shutdown(c, SHUT_WR);
        ::close(c);
    }
}

}  // namespace ambrelle::test
