#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "setup/FirstClip.hpp"
#include "support/StudioStandIn.hpp"
#include "support/TempDir.hpp"
#include "text/Copy.hpp"

using namespace ambrelle;
using ambrelle::test::StudioStandIn;
using ambrelle::test::TempDir;
using Kind = FirstClip::State::Kind;

namespace {

// The application's transport, counting the requests whose answers have not been handled. The
// count goes down on the loop, after the answer's own work there: a wait for it is woken then, and
// a worker still finishing touches neither the transport nor the loop once it is seen.
class Tracked : public FirstClipHttp {
public:
    void get(const std::string& url, double timeout, Answer answer) override {
        ++*open_;
        inner_->get(url, timeout, wrap(std::move(answer)));
    }
    void post(const std::string& url, const std::string& type, const std::string& body, double timeout,
              Answer answer) override {
        ++*open_;
        inner_->post(url, type, body, timeout, wrap(std::move(answer)));
    }
    bool idle() const { return *open_ == 0; }

private:
    Answer wrap(Answer answer) {
        return [open = open_, answer = std::move(answer)](std::optional<std::string> body) {
            answer(std::move(body));  // posts its result to the loop first
            platform::MainLoop::shared().post([open] { --*open; });
        };
    }
    std::shared_ptr<FirstClipHttp> inner_ = platformFirstClipHttp();
    std::shared_ptr<std::atomic<int>> open_ = std::make_shared<std::atomic<int>>(0);
};

struct RealStudio : ::testing::Test {
    // No answer may reach the loop once it is gone.
    void TearDown() override { EXPECT_TRUE(clock.loop.runUntil([&] { return http->idle(); }, 60)); }

    platform::ScopedManualLoop clock;
    TempDir dir;
    platform::Defaults store{dir / "defaults.json"};
    std::vector<std::string> timings;

    void wire(FirstClip& clip, int port) {
        clip.defaults = &store;
        clip.hooks.port = [port] { return port; };
        // A page whose form is missing: the clip goes through /queue/add.
        clip.hooks.runScript = [](const std::string&, std::function<void(const nlohmann::json&)> cb) {
            cb({{"ok", false}, {"why", "form"}});
        };
        clip.hooks.recordTiming = [this](const std::string& k, double) { timings.push_back(k); };
    }
    // Moves the injected clock one poll step at a time, each only once every request already made
    // has been answered and its answer handled, so a loaded machine's slow answers cost no clock.
    bool follow(FirstClip& clip, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < end) {
            clock.loop.runUntil([&] { return done() || http->idle(); }, 60);
            if (!done() && clip.timer.active() && http->idle()) clock.loop.advance(2);
        }
        return done();
    }
    std::shared_ptr<Tracked> http = std::make_shared<Tracked>();
};

}  // namespace

TEST_F(RealStudio, FallbackQueuesTheClipAndFollowsItToItsOutput) {
    StudioStandIn studio(nlohmann::json{{"queue_add_seconds", 0.3}});
    ASSERT_TRUE(studio.ready());
    FirstClip clip(http);
    wire(clip, studio.port());
    clip.make();
    ASSERT_TRUE(follow(clip, [&] { return clip.state.get().is(Kind::done); })) << clip.state.get().description();
    EXPECT_TRUE(std::filesystem::exists(clip.state.get().text));
    EXPECT_TRUE(store.boolValue(FirstClip::doneKey));
    EXPECT_EQ(timings, std::vector<std::string>{"first_clip_s"});

    // The studio got the prompt as sent, plus signs included.
    auto status = studio.status();
    ASSERT_TRUE(status.is_object());
    const auto& job = status["history"].back();
    EXPECT_EQ(job["params"]["prompt"], FirstClip::prompt());
    EXPECT_EQ(job["params"]["label"], "Your first clip");
    EXPECT_EQ(job["params"]["frames"], "121");
}

TEST_F(RealStudio, FailedRenderEndsWithTheStudiosError) {
    StudioStandIn studio(nlohmann::json{{"queue_add_seconds", 0.2}, {"queue_add_error", "out of memory"}});
    ASSERT_TRUE(studio.ready());
    FirstClip clip(http);
    wire(clip, studio.port());
    std::vector<std::string> reports;
    clip.hooks.autoReport = [&](const std::string& k, const std::string& s) { reports.push_back(k + ":" + s); };
    clip.make();
    ASSERT_TRUE(follow(clip, [&] { return clip.state.get().is(Kind::failed); }));
    EXPECT_EQ(clip.state.get().text, "out of memory");
    EXPECT_EQ(reports, std::vector<std::string>{"log:first clip ended with status failed"});
    EXPECT_FALSE(store.boolValue(FirstClip::doneKey));
}

TEST_F(RealStudio, NoStudioOnThePortCannotStart) {
    FirstClip clip(http);
    wire(clip, 1);  // nothing listens there
    clip.make();
    ASSERT_TRUE(follow(clip, [&] { return clip.state.get().is(Kind::failed); }));
    EXPECT_EQ(clip.state.get().text, Copy::FirstClip::couldNotStart());
}
