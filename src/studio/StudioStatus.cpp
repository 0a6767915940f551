#include "studio/StudioStatus.hpp"

#include <thread>

#include "platform/Http.hpp"
#include "platform/MainLoop.hpp"
#include "platform/OutsideJson.hpp"

namespace ambrelle::StudioStatus {

Reply send(const char* method, int port, const std::string& path, double timeoutSeconds) {
    Reply reply;
    // A port out of range leaves httpStatus at 0, as an unanswered request does, so parse gives
    // none and post reports false.
    if (port < 1 || port > 65535) return reply;
    platform::Http::Request request;
    request.method = method;
    request.url = "http://127.0.0.1:" + std::to_string(port) + path;
    request.timeoutSeconds = timeoutSeconds;
    // A studio that trickles its answer must not hold the caller past its limit, nor fill memory.
    request.deadlineSeconds = timeoutSeconds;
    request.maxBodyBytes = maxBodyBytes;
    request.followRedirects = false;
    request.useProxy = false;  // loopback never goes through a proxy
    auto response = platform::Http::send(request);
    if (!response.answered()) return reply;
    reply.httpStatus = response.status;
    reply.body = std::move(response.body);
    return reply;
}

std::optional<nlohmann::json> parse(const Reply& reply) {
    if (reply.httpStatus != 200) return std::nullopt;
    auto j = platform::parseOutsideJson(reply.body);
    if (j.is_discarded() || !j.is_object() || j.empty()) return std::nullopt;
    // One of the two keys is enough: {"queue": []} passes, {"error": "x"} gives none.
    if (!j.contains("current") && !j.contains("queue")) return std::nullopt;
    return j;
}

void fetch(int port, double timeoutSeconds, std::function<void(std::optional<nlohmann::json>)> done) {
    std::thread([port, timeoutSeconds, done = std::move(done)]() mutable {
        auto status = parse(send("GET", port, "/status", timeoutSeconds));
        platform::MainLoop::shared().post(
            [done = std::move(done), status = std::move(status)]() mutable { done(std::move(status)); });
    }).detach();
}

void post(int port, const std::string& path, std::function<void(bool)> done) {
    std::thread([port, path, done = std::move(done)]() mutable {
        bool ok = send("POST", port, path, 5).httpStatus == 200;
        platform::MainLoop::shared().post([done = std::move(done), ok] { done(ok); });
    }).detach();
}

}  // namespace ambrelle::StudioStatus
