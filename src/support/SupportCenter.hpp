#pragma once
// The one long-lived object behind the support window: every value the support views show, the
// support client, and the unread polling with its reply announcements. Main thread only; the
// client's blocking calls run on worker threads and hand their answers back through the main loop.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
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

// Screenshots taken in from files.
namespace SupportImages {
inline constexpr std::size_t maxCount = SupportBudget::maxImages;
// A PNG or JPEG file up to this size is attached as it is.
inline constexpr std::size_t keepBytes = 3500000;
inline constexpr int maxSide = 2400;
// The file as a screenshot: PNG and JPEG up to keepBytes unchanged (named by their signature),
// anything larger or of another image format re-encoded as JPEG; none when it is no image.
std::optional<SupportAttachment> load(const std::filesystem::path& file);
// The image bytes as one JPEG of at most maxSide pixels on its longer side; none when undecodable.
std::optional<std::string> jpeg(const std::string& image, int maxSide = SupportImages::maxSide);
}  // namespace SupportImages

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
        // Activates the application and brings the main window forward, de-minimised; false
        // when there is no main window.
        std::function<bool()> showMainWindow;
        // The main window's number, or -1 without one.
        std::function<long long()> mainWindow;
        // Writes a PNG of the main window; done gets ok and the content size ("1280x800") or why not.
        std::function<void(const std::string& path, std::function<void(bool ok, std::string info)> done)> snapshot;
        // Resizes the main window's content; nothing without a main window.
        std::function<void(int width, int height)> resizeMainWindow;
    };

    // The result of preparing a new request: a stamped body with the screenshots it carries, or
    // the text to show when nothing can be sent.
    struct Prepared {
        std::optional<nlohmann::json> body;
        std::vector<SupportAttachment> attachments;
        std::string refusal;
        bool ready() const { return body.has_value(); }
    };
    // Nil on success, else the text to show.
    using Outcome = std::function<void(std::optional<std::string>)>;

    static constexpr const char* askedNotificationsKey = "supportAskedNotifications";
    // The name of the panel's own button actions (uiActions).
    static constexpr const char* uiNotification = "ambrelle.support.ui";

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

    // The panel's own buttons driven from outside: "preview", "close_preview", "send", "close".
    Signal<std::string> uiActions;
    // Set by the panel while its preview or code sheet is shown.
    bool sheetOpen = false;

    // Fills in the window hooks left empty at construction (the application's windows exist
    // only once the toolkit runs); empty fields of `hooks` keep what is there.
    void setHooks(Hooks hooks);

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

    // The support panel over the main window, at a ticket, else on a new request of a kind.
    void openWindow(const std::optional<std::string>& ticket = std::nullopt,
                    const std::optional<std::string>& screen = std::nullopt,
                    const std::optional<SupportKind>& kind = std::nullopt);
    // The new-request form of a kind: same kind keeps what was typed, another starts afresh.
    void openNew(SupportKind kind);
    // A bug request of a category from a screen, shown at once.
    void openNewRequest(const std::string& category, bool diagnostics, const std::string& screen = "setup");
    // Whether the panel shows in a visible main window; the main window's number or -1.
    bool supportWindowVisible() const { return hooks_.supportWindowVisible(); }
    long long mainWindow() const { return hooks_.mainWindow(); }

    // The diagnostics document of this install with the given last job and the draft's screen and studio part.
    nlohmann::json diagnostics(const std::optional<nlohmann::json>& job);
    // Asks the running studio for its part and last job, then freezes a new snapshot.
    void refreshLastJob();
    // The studio's answers on 127.0.0.1, bounded in time; none on any failure. Block: worker threads.
    static std::optional<nlohmann::json> fetchStudioPart(int port, const std::string& screen);
    static std::optional<nlohmann::json> fetchLastJob(int port);
    // The running studio's version, for the thread's fix banner.
    std::optional<std::string> runningPanelVersion() const;

    // Loads the ticket list (an empty list without a stored token; never registers).
    void loadList();
    // Shows the ticket: selects it, leaves the new-request form and loads its messages.
    void open(const std::string& id);
    // Puts the ticket's summary row into the list: in place when listed, else first.
    void replace(const SupportTicket& ticket);

    // The new request fitted and stamped; screenshots shrunk meanwhile go into the draft.
    void prepareTicket(std::function<void(Prepared)> done);
    // Prepares and sends the new request; the panel closes its form on nil.
    void submitDraft(Outcome done);
    // Creates the ticket from a stamped body; on success the form is reset and the ticket shown.
    void send(const nlohmann::json& body, Outcome done);
    // Sends the reply draft of the ticket (none: the selected one); the outcome lands in replyErrors.
    void sendReply(const std::optional<std::string>& id = std::nullopt);
    // The support-code sheet over the panel; an empty code when none is given.
    void openCode(const std::optional<std::string>& code = std::nullopt);
    nlohmann::json codeDiagnostics();
    void sendCode(const std::string& code, const nlohmann::json& diagnostics, Outcome done);
    void sendCode(const std::string& code, Outcome done) { sendCode(code, codeDiagnostics(), std::move(done)); }
    // Appends the file to the draft's screenshots; false when it is no image or the draft is full.
    bool addScreenshot(const std::filesystem::path& file);

    // Every support_ operation of the automation folder; false for an op it does not know.
    bool automation(const nlohmann::json& command, std::function<void(nlohmann::json)> reply);

    static platform::NotificationRequest notification(const SupportTicket& ticket);
    // The one text the panel shows for a failure; details and status codes are never shown.
    static std::string message(const SupportError& error);
    static std::string message(std::exception_ptr error) { return message(SupportError::from(error)); }
    // Service requests still on their way.
    int pending() const { return pending_; }

private:
    // Runs work on a worker thread, then done on the main loop while this center lives.
    template <class T>
    void background(std::function<T(SupportClient&)> work, std::function<void(std::optional<T>)> done,
                    std::function<void(const SupportError&)> failed = {});
    // Work that needs no client (fitting, the studio's answers), the same way.
    template <class T>
    void detached(std::function<T()> work, std::function<void(T)> done);
    // The panel over the main window, the window brought forward.
    void showPanel();
    void askNotificationsOnce();
    void replyState(nlohmann::json& out) const;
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

template <class T>
void SupportCenter::background(std::function<T(SupportClient&)> work, std::function<void(std::optional<T>)> done,
                               std::function<void(const SupportError&)> failed) {
    using Answer = std::pair<std::optional<T>, std::optional<SupportError>>;
    auto c = client();
    detached<Answer>(
        [c, work = std::move(work)]() -> Answer {
            try {
                return {work(*c), std::nullopt};
            } catch (...) {
                return {std::nullopt, SupportError::from(std::current_exception())};
            }
        },
        [done = std::move(done), failed = std::move(failed)](Answer r) {
            if (r.second && failed) failed(*r.second);
            done(std::move(r.first));
        });
}

template <class T>
void SupportCenter::detached(std::function<T()> work, std::function<void(T)> done) {
    std::weak_ptr<bool> alive = alive_;
    auto& loop = platform::MainLoop::shared();
    ++pending_;
    std::thread([this, alive, &loop, work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<T>(work());
        loop.post([this, alive, done = std::move(done), result] {
            if (auto a = alive.lock(); !a || !*a) return;
            --pending_;
            done(std::move(*result));
        });
    }).detach();
}

}  // namespace ambrelle
