/*
 * Turns finished renders into desktop notifications and answers clicks on them. announce() takes a
 * batch of jobs, drops it when the studio setting is off, and settles the stored permission flag
 * before post() builds the requests with text from NotifyCopy. A still of the output is made on a
 * worker thread, which hands the request back to the main loop. The output path travels in the
 * user info, where handleClick() finds it again, so start() has to register the click handler
 * first.
 */
#include "studio/RenderNotifier.hpp"

#include <glib.h>

#include <thread>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "platform/Notifications.hpp"
#include "studio/OutputPath.hpp"
#include "studio/Paths.hpp"

namespace ambrelle {

namespace {

constexpr const char* kAskedKey = "notificationsAsked";

// U+0085 needs its own test because Unicode classes it as a control character, which
// g_unichar_isspace does not count as space.
bool isWhite(gunichar c) {
    return g_unichar_isspace(c) || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x2007 || c == 0x202F;
}

// The repair has to come first, as g_utf8_to_ucs4_fast does no checking of its own. Bytes that are
// not valid UTF-8 become U+FFFD.
std::u32string decode(const std::string& s) {
    gchar* valid = g_utf8_make_valid(s.c_str(), static_cast<gssize>(s.size()));
    glong n = 0;
    gunichar* u = g_utf8_to_ucs4_fast(valid, -1, &n);
    std::u32string out(reinterpret_cast<char32_t*>(u), static_cast<size_t>(n));
    g_free(u);
    g_free(valid);
    return out;
}

std::string encode(const std::u32string& s) {
    glong written = 0;
    gchar* u = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(s.data()), static_cast<glong>(s.size()), nullptr,
                              &written, nullptr);
    // A failed conversion gives a null pointer and so an empty string; g_free accepts null.
    std::string out = u ? std::string(u, static_cast<size_t>(written)) : std::string();
    g_free(u);
    return out;
}

// "/out/a/" gives "a", while a lone "/" or a name without a slash comes back whole.
std::string lastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    auto slash = path.rfind('/');
    return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

}  // namespace

namespace NotifyCopy {

std::string title(const FinishedJob& job) {
    return job.outcome == FinishedJob::Outcome::failed ? "Render failed" : "Render finished";
}

// Works on code points rather than bytes, so a cut cannot split a UTF-8 sequence. Missing or blank
// text gives nullopt, which lets body() move on to its next choice.
std::optional<std::string> snippet(const std::optional<std::string>& text, int limit) {
    if (!text) return std::nullopt;
    std::u32string s = decode(*text);
    size_t b = 0, e = s.size();
    while (b < e && isWhite(s[b])) ++b;
    while (e > b && isWhite(s[e - 1])) --e;
    s = s.substr(b, e - b);
    if (s.empty()) return std::nullopt;
    for (auto& c : s) {
        if (c == U'\n') c = U' ';
    }
    if (static_cast<long>(s.size()) <= limit) return encode(s);
    // With a limit of 90, a text of 91 characters keeps 89 and gains the ellipsis, 90 in all.
    // Blanks at the cut are dropped first, so the result can be shorter.
    std::u32string cut = s.substr(0, static_cast<size_t>(std::max(0, limit - 1)));
    while (!cut.empty() && (cut.back() == U' ' || cut.back() == U'\t')) cut.pop_back();
    cut += U'\u2026';
    return encode(cut);
}

std::string body(const FinishedJob& job) {
    auto p = snippet(job.prompt, 90);
    if (job.outcome == FinishedJob::Outcome::failed) {
        std::optional<std::string> e;
        if (job.error) {
            std::optional<std::string> first;
            size_t start = 0;
            const std::string& err = *job.error;
            // Looks for the first line that is not empty: "\n\nOut of memory\ntrace" gives "Out of
            // memory". After a trailing line feed, start equals the size, which substr accepts,
            // and the loop then ends for want of another line feed.
            while (start <= err.size()) {
                size_t nl = err.find('\n', start);
                std::string piece = err.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
                if (!piece.empty()) {
                    first = piece;
                    break;
                }
                if (nl == std::string::npos) break;
                start = nl + 1;
            }
            e = snippet(first, 120);
        }
        if (!p) return e ? *e : "Open Ambrelle to see what happened.";
        if (e) return *p + "\n" + *e;
        return *p;
    }
    if (p) return *p;
    if (job.output) return lastComponent(*job.output);
    return "Your render is ready.";
}

}  // namespace NotifyCopy

RenderNotifier& RenderNotifier::shared() {
    static RenderNotifier n;
    return n;
}

std::filesystem::path RenderNotifier::home() const {
    if (hooks.home) return hooks.home();
    return Paths::home();
}

RenderNotifier::Authorization RenderNotifier::authorization() {
    return platform::Defaults::standard().boolValue(kAskedKey) ? Authorization::authorized
                                                                : Authorization::notDetermined;
}

void RenderNotifier::start() {
    if (started_) return;
    started_ = true;
    platform::Notifications::shared().setClickHandler(
        [this](const std::map<std::string, std::string>& info) { handleClick(info); });
    refreshSettings();
}

void RenderNotifier::refreshSettings() {
    // Badges come with the authorisation; the desktop has no separate switch we can read.
    const bool allowed = authorization() == Authorization::authorized;
    // The hook runs only on a change, and after the flag is written, so a redraw that reads
    // badgesAllowed sees the new value.
    if (allowed != badgesAllowed) {
        badgesAllowed = allowed;
        if (hooks.redrawDock) hooks.redrawDock();
    }
}

void RenderNotifier::announce(const std::vector<FinishedJob>& jobs, bool enabled) {
    if (jobs.empty()) return;
    if (!enabled) {
        log.push_back("skip: studio setting off");
        return;
    }
    switch (authorization()) {
    case Authorization::authorized:
        post(jobs, false);
        return;
    case Authorization::notDetermined:
        if (platform::Defaults::standard().boolValue(kAskedKey)) return;
        // Stored before the lambda is queued, so refreshSettings() finds the permission granted
        // and a batch arriving in between takes the authorized branch. The lambda copies the jobs
        // because it runs after this call has returned, and it forces the post, so this first
        // batch shows even with the studio in view.
        platform::Defaults::standard().set(kAskedKey, true);
        log.push_back("asking permission after the first finished render");
        // The request completes at once and is always granted.
        platform::MainLoop::shared().post([this, jobs] {
            refreshSettings();
            post(jobs, true);
        });
        return;
    }
}

bool RenderNotifier::studioInView() const {
    auto& model = AppModel::shared();
    if (model.section.get() != Section::studio || model.modal.get().has_value()) return false;
    // An unset hook counts as not in view, so the notification is posted.
    return hooks.studioWindowFront && hooks.studioWindowFront();
}

void RenderNotifier::post(const std::vector<FinishedJob>& jobs, bool force) {
    if (!force && studioInView()) {
        log.push_back("skip: studio in view (" + std::to_string(jobs.size()) + ")");
        return;
    }
    // At most the last three jobs are posted: with five, from is 2 and indices 2, 3 and 4 remain.
    const size_t from = jobs.size() > 3 ? jobs.size() - 3 : 0;
    for (size_t i = from; i < jobs.size(); ++i) {
        const FinishedJob& job = jobs[i];
        platform::NotificationRequest req;
        req.identifier = "render-" + job.id;
        req.title = NotifyCopy::title(job);
        req.body = NotifyCopy::body(job);
        req.userInfo["job"] = job.id;
        req.userInfo["outcome"] = FinishedJob::rawValue(job.outcome);
        if (job.output) req.userInfo["path"] = *job.output;

        std::optional<std::filesystem::path> source;
        // Only a finished render whose path OutputPath resolves gets a still; otherwise the
        // request goes out at once without an image.
        if (job.outcome == FinishedJob::Outcome::done && job.output) source = OutputPath::file(*job.output, home());

        if (source && hooks.thumbnail) {
            // Decoding a video frame takes a while: off the main thread, then back to post.
            std::thread([thumb = hooks.thumbnail, src = *source, req]() mutable {
                req.image = thumb(src);
                req.removeImageWhenClosed = req.image.has_value();
                platform::MainLoop::shared().post([req] { platform::Notifications::shared().add(req); });
            }).detach();
        } else {
            platform::Notifications::shared().add(req);
        }
        // Logged once the request is handed on, which can be before its still is ready.
        log.push_back(std::string("posted ") + FinishedJob::rawValue(job.outcome) + " " + job.id);
    }
}

void RenderNotifier::handleClick(const std::map<std::string, std::string>& userInfo) {
    std::optional<std::string> path;
    if (auto it = userInfo.find("path"); it != userInfo.end()) path = it->second;
    if (hooks.bringStudioForward) hooks.bringStudioForward();
    // The path is resolved again at click time, and only then shown. The studio comes forward even
    // when the notification carried no path.
    if (path && OutputPath::file(*path, home()) && hooks.showOutput) hooks.showOutput(*path);
}

// Any outcome other than "failed" counts as done, and only then is the path used. The id changes
// once a second, so two calls within one second share it.
FinishedJob RenderNotifier::testJob(const std::string& outcome, const std::string& path,
                                    const std::optional<std::string>& prompt, long long nowSeconds) {
    FinishedJob job;
    job.id = "test-" + std::to_string(nowSeconds);
    job.prompt = prompt;
    if (outcome == "failed") {
        job.outcome = FinishedJob::Outcome::failed;
        job.error = "Test failure";
    } else {
        job.outcome = FinishedJob::Outcome::done;
        job.output = path;
    }
    return job;
}

}  // namespace ambrelle
