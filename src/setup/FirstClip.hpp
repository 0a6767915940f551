#pragma once
// The first render offered once the models are ready: fills and submits the studio page's own
// form, falls back to the studio's /queue/add, then follows the job through /status.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Observable.hpp"
#include "platform/MainLoop.hpp"

namespace ambrelle {

namespace platform {
class Defaults;
}

// The loopback HTTP the first clip needs. Answers may arrive on any thread; none = no answer.
class FirstClipHttp {
public:
    using Answer = std::function<void(std::optional<std::string> body)>;
    virtual ~FirstClipHttp() = default;
    virtual void get(const std::string& url, double timeoutSeconds, Answer answer) = 0;
    virtual void post(const std::string& url, const std::string& contentType, const std::string& body,
                      double timeoutSeconds, Answer answer) = 0;
};

// The application's transport (platform HTTP).
std::shared_ptr<FirstClipHttp> platformFirstClipHttp();

class FirstClip {
public:
    struct State {
        enum class Kind { none, offer, submitting, rendering, done, failed };
        Kind kind = Kind::none;
        double progress = 0;  // rendering
        std::string text;     // rendering: label; done: output path; failed: message

        static State none() { return {}; }
        static State offer() { return {Kind::offer, 0, {}}; }
        static State submitting() { return {Kind::submitting, 0, {}}; }
        static State rendering(double p, std::string label) { return {Kind::rendering, p, std::move(label)}; }
        static State done(std::string path) { return {Kind::done, 0, std::move(path)}; }
        static State failed(std::string t) { return {Kind::failed, 0, std::move(t)}; }
        bool is(Kind k) const { return kind == k; }
        bool operator==(const State&) const = default;
        std::string description() const;
    };

    struct Hooks {
        // The studio's loopback port, 0 while none runs.
        std::function<int()> port;
        // Brings the studio section into view.
        std::function<void()> showStudio;
        // Runs an async function body in the studio page (main frame, page world); the result is
        // the returned object, or null when the call failed. Delivered on the main thread.
        std::function<void(const std::string& body, std::function<void(const nlohmann::json&)>)> runScript;
        std::function<void()> hideStudioFirstRunCard;
        std::function<void(const std::string& kind, const std::string& summary)> autoReport;
        std::function<void(const std::string& key, double seconds)> recordTiming;
    };

    static constexpr const char* doneKey = "firstClipDone";
    static const std::string& prompt();
    // The text as a JSON string literal with its quotes.
    static std::string jsString(const std::string& text);
    // The page script: opening, PROMPT, body.
    static std::string pageScript();
    // The /queue/add form body, fields in order, "+" written "%2B".
    static std::string queueForm();

    // A page that can only evaluate scripts to text: the async body is started under a key of
    // its own and its JSON result read back every 0.5 s, for at most `limitSeconds`.
    using Evaluate = std::function<void(const std::string& script, std::function<void(std::optional<std::string>)>)>;
    static decltype(Hooks::runScript) pageRunner(Evaluate evaluate, double limitSeconds = 60);

    explicit FirstClip(std::shared_ptr<FirstClipHttp> http = nullptr);
    ~FirstClip();
    FirstClip(const FirstClip&) = delete;
    FirstClip& operator=(const FirstClip&) = delete;

    Signal<> willChange;
    Published<State> state{willChange, State::none()};
    std::optional<std::string> jobId;
    int attempt = 0;
    double lastSeen = 0;
    double startedAt = 0;
    platform::Timer timer;

    Hooks hooks;
    // The defaults store for doneKey; the standard one when null.
    platform::Defaults* defaults = nullptr;

    void offerIfDue();
    void make();
    void dismiss();

    // Exposed for tests: one status answer for the followed job.
    void update(const nlohmann::json& status);

private:
    void watch(int attempt);
    void poll(int attempt);
    void submitByAPI(int port, int attempt);
    int port() const { return hooks.port ? hooks.port() : 0; }
    platform::Defaults& store() const;

    std::shared_ptr<FirstClipHttp> http_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ambrelle
