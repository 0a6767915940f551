#pragma once
// One short signed message from the maker, shown once per notice id as the window's top banner
// and as a desktop notification; the same banner slot carries the application's own update
// banner and short information banners. Main thread; the two fetches of a poll run on a worker.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Observable.hpp"
#include "platform/MainLoop.hpp"

namespace ambrelle {

class NoticeCenter {
public:
    struct Banner {
        // Information banners are a kind of their own: dismissing one is not dismissing an update.
        enum class Kind { notice, update, info };
        std::string id;
        std::string text;
        Kind kind = Kind::notice;
        std::optional<std::string> actionTitle;
        std::optional<std::string> link;
        bool operator==(const Banner&) const = default;
    };

    static NoticeCenter& shared();
    NoticeCenter();
    ~NoticeCenter();
    NoticeCenter(const NoticeCenter&) = delete;
    NoticeCenter& operator=(const NoticeCenter&) = delete;

    Signal<> willChange;
    Published<std::optional<Banner>> banner{willChange, std::nullopt};
    std::string lastOutcome = "not checked";

    // What the banner's buttons reach in the updater; unset, the update check of the menu.
    std::function<void()> checkForUpdates;
    std::function<void()> dismissUpdateBanner;

    static constexpr size_t seenLimit = 50;
    static constexpr const char* seenKey = "signedNoticeSeen";

    void start();
    void refresh();
    void consider(const std::string& body, const std::string& signature, const std::string& publicKey);
    void showUpdate(const std::string& version);
    void clearUpdateBanner();
    void showInfo(const std::string& text);
    void act();
    void dismiss();
    nlohmann::json status() const;

    // AMBRELLE_NOTICE_URL, else the site's /app/notice.json.
    static std::string feedURL();
    static double pollInterval();

private:
    std::vector<std::string> seen() const;
    platform::Timer timer_;
    platform::Timer first_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ambrelle
