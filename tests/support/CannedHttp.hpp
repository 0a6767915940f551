#pragma once
// A tiny HTTP server on 127.0.0.1 with an ephemeral port, for answers a real peer will not give
// (time-outs, broken bodies, error codes). Each request is answered by the handler, one
// connection at a time, then the connection closes.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ambrelle::test {

class CannedHttp {
public:
    struct Answer {
        Answer(int status = 200, std::string body = "", std::string extraHeaders = "", double delaySeconds = 0)
            : status(status), body(std::move(body)), extraHeaders(std::move(extraHeaders)), delaySeconds(delaySeconds) {}
        int status;
        std::string body;
        std::string extraHeaders;  // "Name: value\r\n" lines
        double delaySeconds;       // wait before answering
    };
    using Handler = std::function<Answer(const std::string& method, const std::string& path)>;
    // One request as it arrived: header names lowercased, the body read by its Content-Length.
    struct Seen {
        std::string method, path, body;
        std::map<std::string, std::string> headers;
    };
    using FullHandler = std::function<Answer(const Seen& request)>;

    explicit CannedHttp(Handler handler);
    explicit CannedHttp(FullHandler handler);
    ~CannedHttp();
    CannedHttp(const CannedHttp&) = delete;
    CannedHttp& operator=(const CannedHttp&) = delete;

    int port() const { return port_; }
    // "METHOD path" of every request so far.
    std::vector<std::string> requests() const;
    // The head and the body (read up to its Content-Length) of every request so far.
    std::vector<std::string> heads() const;
    std::vector<std::string> bodies() const;
    std::vector<Seen> seen() const;

private:
    void run();
    FullHandler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::vector<std::string> requests_;
    std::vector<std::string> heads_;
    std::vector<std::string> bodies_;
    std::vector<Seen> seen_;
    std::thread thread_;
};

}  // namespace ambrelle::test
