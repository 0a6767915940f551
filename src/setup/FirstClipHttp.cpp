#include <thread>

#include "platform/Http.hpp"
#include "setup/FirstClip.hpp"
#include "studio/StudioStatus.hpp"

namespace ambrelle {

namespace {

// Loopback requests on a worker thread: no proxy, no redirects, the whole request bounded by the
// time limit and the answer by the studio's size cap. Any HTTP answer counts; the body is handed on.
std::optional<std::string> send(const char* method, const std::string& url, const std::string* contentType,
                                const std::string* body, double timeoutSeconds) {
    platform::Http::Request r;
    r.method = method;
    r.url = url;
    if (body) r.body = *body;
    if (contentType) r.contentType = *contentType;
    r.timeoutSeconds = timeoutSeconds;
    r.deadlineSeconds = timeoutSeconds;
    r.maxBodyBytes = StudioStatus::maxBodyBytes;
    r.followRedirects = false;
    r.useProxy = false;
    auto resp = platform::Http::send(r);
    if (!resp.answered()) return std::nullopt;
    return std::move(resp.body);
}

class SoupHttp final : public FirstClipHttp {
public:
    void get(const std::string& url, double timeout, Answer answer) override {
        std::thread([=] { answer(send("GET", url, nullptr, nullptr, timeout)); }).detach();
    }
    void post(const std::string& url, const std::string& type, const std::string& body, double timeout,
              Answer answer) override {
        std::thread([=] { answer(send("POST", url, &type, &body, timeout)); }).detach();
    }
};

}  // namespace

std::shared_ptr<FirstClipHttp> platformFirstClipHttp() { return std::make_shared<SoupHttp>(); }

}  // namespace ambrelle
