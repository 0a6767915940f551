#pragma once
// One HTTP exchange with the support service, bounded in time (the whole exchange, not each read)
// and in the size of the answer. Blocking; any thread. Cancellable from another thread.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace ambrelle {

struct SupportExchange {
    std::string method = "GET";
    std::string url;
    std::string body;
    std::string contentType;
    std::map<std::string, std::string> headers;
    double timeoutSeconds = 20;
    std::size_t maxAnswerBytes = 8 << 20;
};

struct SupportAnswer {
    int status = 0;
    std::string body;
    int urlCode = 0;        // 0 when an answer came; else a SupportUrlCode
    bool tooLarge = false;  // the answer ran past maxAnswerBytes
};

// Cancels every exchange started through it that is still running, and every later one.
class SupportCancel {
public:
    void cancel();
    bool cancelled() const { return cancelled_; }

private:
    friend SupportAnswer supportExchange(const SupportExchange&, SupportCancel*);
    void* add();
    void drop(void* cancellable);
    std::mutex mu_;
    std::set<void*> running_;
    std::atomic<bool> cancelled_{false};
};

SupportAnswer supportExchange(const SupportExchange& request, SupportCancel* cancel = nullptr);

}  // namespace ambrelle
