#pragma once
// Native requests to the studio on the loopback address: GET /status and the queue switches.
// Plain HTTP, no proxy, no redirects. The blocking calls run on a worker; the async forms hand
// their answer back on the main loop.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ambrelle::StudioStatus {

struct Reply {
    int httpStatus = 0;  // 0 when the request did not complete
    std::string body;
};

// The largest answer read from the studio.
inline constexpr size_t maxBodyBytes = 1 << 20;

// Blocking. `timeoutSeconds` bounds the whole request; a longer answer than `maxBodyBytes` fails.
Reply send(const char* method, int port, const std::string& path, double timeoutSeconds);

// A status is a non-empty JSON object with `current` or `queue`, from an HTTP 200 answer.
std::optional<nlohmann::json> parse(const Reply& reply);

// Async forms: the work runs on a worker thread, `done` runs on the main loop.
void fetch(int port, double timeoutSeconds, std::function<void(std::optional<nlohmann::json>)> done);
// An empty-bodied POST with a 5 s limit; true only for HTTP 200.
void post(int port, const std::string& path, std::function<void(bool)> done);

}  // namespace ambrelle::StudioStatus
