#pragma once
// A streaming GET on libsoup for worker threads: the body is handed over piece by piece, so a
// large download never sits in memory. Every read is bounded by an I/O time-out, the whole
// transfer by a total time-out, and the caller bounds the size by refusing further pieces.
#include <atomic>
#include <functional>
#include <map>
#include <string>

namespace ambrelle::engine {

struct StreamRequest {
    std::string url;
    std::map<std::string, std::string> headers;
    double ioTimeoutSeconds = 30;     // no byte for this long ends the transfer
    double totalTimeoutSeconds = 3600;
    bool followRedirects = true;
};

struct StreamResult {
    int status = 0;           // 0 when no HTTP answer came
    std::string error;        // empty when the body was read to its end (or the caller stopped)
    bool timedOut = false;
    bool cancelled = false;
    bool stoppedByCaller = false;
};

// onHead gets the status and the lowercased headers; returning false stops before the body.
// onData returns false to stop (the result then has stoppedByCaller and no error).
// `cancel` is polled between pieces; setting it ends the transfer as cancelled.
StreamResult streamGet(const StreamRequest& request,
                       const std::function<bool(int status, const std::map<std::string, std::string>&)>& onHead,
                       const std::function<bool(const char*, size_t)>& onData,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace ambrelle::engine
