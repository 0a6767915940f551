#pragma once
// The one long-lived object behind the support window: every value the support views show, the
// support client, and the unread polling with its reply announcements. Main thread only; the
// client's blocking calls run on worker threads and hand their answers back through the main loop.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Observable.hpp"
#include "platform/MainLoop.hpp"
#include "platform/Notifications.hpp"
#include "support/SupportAttachment.hpp"
#include "support/SupportClient.hpp"
#include "support/SupportPayload.hpp"
#include "support/SupportReplyDrafts.hpp"
#include "support/SupportWire.hpp"

namespace ambrelle {

enum class SupportKind { question, bug, feature };

namespace SupportKinds {
std::optional<SupportKind> fromRaw(const std::string& raw);
std::string raw(SupportKind kind);
std::string defaultCategory(SupportKind kind);
}  // namespace SupportKinds

struct SupportDraft {
    SupportKind kind = SupportKind::bug;
    std::string category = "bug";
    std::string subject;
    std::string body;
    bool diagnostics = true;
    std::vector<SupportAttachment> attachments;
    std::optional<nlohmann::json> job;
    std::string screen = "unknown";
    std::optional<nlohmann::json> studio;
    SupportSubmission submission;
    std::optional<nlohmann::json> frozenDiagnostics;

    // A subject of at least 3 characters and a body, both trimmed of white space.
    bool isSendable() const;
    bool operator==(const SupportDraft&) const = default;
};

class SupportCenter {
public:
    static constexpr double pollEvery = 300;
    // Unforced polls (window activation) are spaced at least this far apart.
    static constexpr double pollSpacing = 60;
    static constexpr const char* notifiedKey = "supportNotified";

    // What the center reaches outside itself; tests put their own in.
    struct Hooks {
        // The support client; made on first use and kept.
        std::function<std::shared_ptr<SupportClient>()> makeClient;
        // Whether the support panel is shown in a visible main window.
        std::function<bool()> supportWindowVisible;
        // Whether the application's window has the focus: then no notification is posted.
        std::function<bool()> windowActive;
        // Posts a desktop notification.
        std::function<void(const platform::NotificationRequest&)> notify;
        // The launcher badge: the count as text, none removes it.
        std::function<void(const std::optional<std::string>&)> setBadge;
    };

    static SupportCenter& shared();
    SupportCenter();
    explicit SupportCenter(Hooks hooks);
    ~SupportCenter();
    SupportCenter(const SupportCenter&) = delete;
    SupportCenter& operator=(const SupportCenter&) = delete;

    Signal<> willChange;
    Published<std::vector<SupportTicket>> tickets{willChange};
    Published<std::int64_t> unread{willChange, 0};
    Published<std::set<std::string>> unreadIDs{willChange};
    Published<std::optional<std::string>> selectedID{willChange};
    Published<std::optional<SupportTicket>> thread{willChange};
    Published<bool> loadingList{willChange, false};
    Published<bool> loadingThread{willChange, false};
    Published<std::optional<std::string>> listError{willChange};
    Published<std::optional<std::string>> threadError{willChange};
    Published<std::optional<SupportTicket>> banner{willChange};
    Published<bool> showNew{willChange, false};
    Published<std::string> newCategory{willChange, "bug"};
    Published<bool> newWithDiagnostics{willChange, false};
    Published<std::optional<std::string>> lastExpect{willChange};
    Published<SupportDraft> draft{willChange};
    Published<SupportReplyDrafts> replies{willChange};
    Published<std::map<std::string, std::string>> replyErrors{willChange};
    Published<std::optional<std::string>> codeSheet{willChange};

    // The token store named by AMBRELLE_SUPPORT_STORE ("file": <home>/support-token; anything
    // else: the Secret Service); unset means "file" in a test run and the Secret Service otherwise.
    static std::shared_ptr<SupportTokenStore> defaultStore();
    static std::shared_ptr<SupportClient> defaultClient();
    static bool isTestRun();

    std::shared_ptr<SupportClient> client();

    // Loads the announced ids, polls, and polls again every pollEvery seconds. Once.
    void start();
    bool started() const { return started_; }
    // The application's window became active.
    void activated() { poll(false); }
    void poll(bool force);
    void setUnread(std::int64_t count, const std::set<std::string>& ids);
    void apply(const SupportUnread& answer);
    void announce(const SupportTicket& ticket);
    // Ids whose reply was announced and that are still unread.
    const std::set<std::string>& notified() const { return notified_; }

    // Shows the ticket: selects it, leaves the new-request form and loads its messages.
    void open(const std::string& id);
    // Puts the ticket's summary row into the list: in place when listed, else first.
    void replace(const SupportTicket& ticket);

    static platform::NotificationRequest notification(const SupportTicket& ticket);
    // The one text the panel shows for a failure; details and status codes are never shown.
    static std::string message(const SupportError& error);
    // Service requests still on their way.
    int pending() const { return pending_; }

private:
    // Runs work on a worker thread, then done on the main loop while this center lives.
    template <class T>
    void background(std::function<T(SupportClient&)> work, std::function<void(std::optional<T>)> done,
                    std::function<void(const SupportError&)> failed = {});
    void storeNotified();

    Hooks hooks_;
    platform::Timer timer_;
    double lastPoll_ = -1e300;
    bool started_ = false;
    std::shared_ptr<SupportClient> client_;
    std::set<std::string> notified_;
    // Fresh ids whose ticket is being listed for its announcement.
    std::set<std::string> announcing_;
    int pending_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ambrelle
