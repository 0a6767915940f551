/*
 * Polls a signed notice and shows a new one as a banner and a desktop notification. A timer calls
 * refresh(), whose worker thread fetches the body and then its signature and posts both to the
 * main loop, where consider() verifies them, drops ids already seen and fills the banner slot.
 * Update and information banners share that slot but give way to a notice. Delayed callbacks hold
 * a weak reference to alive_ and test it before touching the object, since a detached worker can
 * outlive it.
 */
#include "updates/NoticeCenter.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "app/UpdatesSeam.hpp"
#include "platform/Bundle.hpp"
#include "platform/Defaults.hpp"
#include "platform/Env.hpp"
#include "platform/Notifications.hpp"
#include "platform/Workspace.hpp"
#include "setup/AppInfo.hpp"
#include "updates/CheapGet.hpp"
#include "updates/RemoteChannel.hpp"
#include "updates/SignedNotice.hpp"

namespace ambrelle {

using nlohmann::json;

NoticeCenter& NoticeCenter::shared() {
    static NoticeCenter instance;
    return instance;
}

NoticeCenter::NoticeCenter() = default;
NoticeCenter::~NoticeCenter() { *alive_ = false; }

std::string NoticeCenter::feedURL() {
    if (auto u = platform::Env::get("AMBRELLE_NOTICE_URL")) return *u;
    std::string site = platform::Bundle::property("siteOrigin", "https://ambrelle.app");
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site + "/app/notice.json";
}

// The whole value must be a finite number: "0.2" gives 1 and "30" gives 30, while "30s" and "inf"
// fall back to 600.
double NoticeCenter::pollInterval() {
    auto v = platform::Env::get("AMBRELLE_NOTICE_SECONDS");
    if (v && !v->empty()) {
        char* end = nullptr;
        double d = std::strtod(v->c_str(), &end);
        // A timer of no length would spin the loop: small values are held to one second.
        if (end != v->c_str() && *end == '\0' && std::isfinite(d)) return std::max(1.0, d);
    }
    return 600;
}

void NoticeCenter::start() {
    // Under test no timer is set unless an address is supplied, so start() alone does not make a
    // test run reach the live site.
    if (platform::Env::is("AMBRELLE_APP_TEST", "1") && !platform::Env::get("AMBRELLE_NOTICE_URL")) return;
    auto& loop = platform::MainLoop::shared();
    std::weak_ptr<bool> alive = alive_;
    timer_ = platform::Timer(loop, loop.every(pollInterval(), [this, alive] {
        if (!alive.expired() && *alive.lock()) refresh();
    }));
    first_ = platform::Timer(loop, loop.after(6, [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        first_.release();
        refresh();
    }));
}

void NoticeCenter::refresh() {
    const std::string url = feedURL();
    auto key = RemoteChannel::publicKey();
    if (url.empty() || !key) {
        lastOutcome = "no key";
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // The worker is given copies and uses this only inside the posted step, because lastOutcome
    // and banner belong to the main thread.
    std::thread([this, alive, url, key = *key] {
        const auto session = RemoteChannel::makeSession(6, 12);
        const std::string ua = "AmbrelleApp/" + AppInfo::version();
        auto body = CheapGet::shared().data(url, SignedNotice::maxBytes, session, ua);
        std::optional<std::string> sig;
        // Without a body the signature is not requested; one missing half ends as no notice at
        // all.
        if (body) sig = CheapGet::shared().data(RemoteChannel::signatureURL(url), 1024, session, ua);
        platform::MainLoop::shared().post([this, alive, body, sig, key] {
            if (alive.expired() || !*alive.lock()) return;
            if (!body || !sig) {
                lastOutcome = "no notice file";
                return;
            }
            consider(*body, *sig, key);
        });
    }).detach();
}

std::vector<std::string> NoticeCenter::seen() const {
    std::vector<std::string> out;
    auto v = platform::Defaults::standard().value(seenKey);
    if (!v || !v->is_array()) return out;
    for (const auto& e : *v)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

void NoticeCenter::consider(const std::string& body, const std::string& signature, const std::string& publicKey) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto n = SignedNotice::accept(body, signature, publicKey, AppInfo::version(), now);
    if (!n) {
        lastOutcome = "rejected (unsigned, outside the version window, or expired)";
        return;
    }
    auto list = seen();
    if (std::find(list.begin(), list.end(), n->id) != list.end()) {
        lastOutcome = "already shown " + n->id;
        return;
    }
    list.push_back(n->id);
    // The list is oldest first: a 51st id pushes out the first, and a notice whose id has been
    // pushed out counts as new again.
    if (list.size() > seenLimit) list.erase(list.begin(), list.end() - seenLimit);
    platform::Defaults::standard().set(seenKey, list);
    lastOutcome = "shown " + n->id;
    std::optional<std::string> title;
    // act() recognises a link notice by its exact title, so "Read more" must stay the same in both
    // places. Another action leaves the banner without a title.
    if (n->action == "update") title = "Update now";
    else if (n->action == "link") title = "Read more";
    banner.set(Banner{n->id, n->text, Banner::Kind::notice, title, n->link});

    platform::NotificationRequest r;
    r.identifier = "notice-" + n->id;
    r.title = "Ambrelle";
    r.body = n->text;
    r.sound = true;
    platform::Notifications::shared().add(r);
}

void NoticeCenter::showUpdate(const std::string& version) {
    const auto& cur = banner.get();
    // A notice keeps the slot; an information banner or an older update banner is replaced.
    if (cur && cur->kind == Banner::Kind::notice) return;
    Banner b{"update-" + version, "Ambrelle " + version + " is ready to install.", Banner::Kind::update,
             std::string("Update now"), std::nullopt};
    if (cur != b) banner.set(b);
}

void NoticeCenter::clearUpdateBanner() {
    const auto& cur = banner.get();
    if (cur && cur->kind == Banner::Kind::update) banner.set(std::nullopt);
}

void NoticeCenter::showInfo(const std::string& text) {
    const auto& cur = banner.get();
    if (cur && cur->kind == Banner::Kind::notice) return;
    banner.set(Banner{"info-" + text, text, Banner::Kind::info, std::nullopt, std::nullopt});
    std::weak_ptr<bool> alive = alive_;
    auto& loop = platform::MainLoop::shared();
    loop.after(12, [this, alive, text] {
        if (alive.expired() || !*alive.lock()) return;
        const auto& b = banner.get();
        // The text is compared because another banner may have taken the slot within the 12
        // seconds; that one stays.
        if (b && b->text == text) banner.set(std::nullopt);
    });
}

void NoticeCenter::act() {
    // A copy, not a reference: the handlers called below may change the slot while this banner is
    // still in use.
    const auto cur = banner.get();
    if (!cur) return;
    // An information banner has nothing to act on and is just closed.
    if (cur->kind != Banner::Kind::info) {
        if (cur->link && cur->actionTitle == std::optional<std::string>("Read more")) {
            platform::Workspace::openUri(*cur->link);
        } else if (checkForUpdates) {
            checkForUpdates();
        } else {
            UpdatesSeam::checkForUpdates();
        }
    }
    banner.set(std::nullopt);
}

void NoticeCenter::dismiss() {
    const auto cur = banner.get();
    // The updater hears of a dismissal only for its own kind; a notice or an information banner is
    // just cleared.
    if (cur && cur->kind == Banner::Kind::update && dismissUpdateBanner) dismissUpdateBanner();
    banner.set(std::nullopt);
}

json NoticeCenter::status() const {
    json b = json::object();
    if (const auto& cur = banner.get()) {
        const char* kind = cur->kind == Banner::Kind::notice ? "notice" : cur->kind == Banner::Kind::update ? "update" : "info";
        b = {{"id", cur->id}, {"text", cur->text}, {"kind", kind}, {"action", cur->actionTitle.value_or("")}};
    }
    // The stored list is returned as it stands, whereas seen() skips entries that are not strings.
    auto v = platform::Defaults::standard().value(seenKey);
    return {{"banner", b}, {"last", lastOutcome}, {"seen", v && v->is_array() ? *v : json::array()}};
}

}  // namespace ambrelle
