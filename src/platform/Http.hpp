#pragma once
// Blocking HTTP requests on libsoup, for worker threads (never the main thread). Each request runs
// in a session of its own on a private main context, so any thread may call at any time.
#include <cstddef>
#include <map>
#include <string>

namespace ambrelle::platform::Http {

struct Request {
    std::string method = "GET";
    std::string url;
    std::string body;
    std::string contentType;
    std::map<std::string, std::string> headers;
    double timeoutSeconds = 10;  // connecting and each wait for data
    double deadlineSeconds = 0;  // the whole request, answer included; 0: none
    size_t maxBodyBytes = 0;     // a longer answer fails as tooLarge; 0: no cap
    bool statusOnly = false;     // ends once the status line and headers arrived; no body is read
    bool followRedirects = true;
    bool useProxy = true;  // false: no proxy whatever the system says
};

// What kind of transport failure ended a request without an answer.
enum class Failure { none, invalidUrl, cancelled, timedOut, cannotResolve, cannotConnect, networkUnreachable,
                     connectionLost, tls, tooLarge, other };

struct Response {
    int status = 0;         // 0 when no HTTP answer came
    std::string error;      // transport error; empty when an answer came
    Failure failure = Failure::none;
    std::string body;
    std::map<std::string, std::string> headers;  // names lowercased
    bool answered() const { return error.empty() && status > 0; }
};

Response send(const Request& request);

}  // namespace ambrelle::platform::Http
