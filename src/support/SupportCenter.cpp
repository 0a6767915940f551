/*
 * Keeps the published support state in step with the service and announces replies. A timer
 * started by start() drives poll(), which asks for the unread answer on a worker thread; apply()
 * then publishes it on the main loop, reloads the ticket on screen and lists the tickets to
 * announce the new ones. Opening a ticket loads its thread and takes it off the unread set once it
 * has arrived. The sets notified_ and announcing_ together keep a reply from being announced
 * twice, and notified_ is saved so that this also holds after a restart. Everything outside the
 * center is reached through hooks that have fallbacks from construction on.
 */
#include "support/SupportCenter.hpp"

#include <cstdlib>
#include <thread>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "platform/Log.hpp"
#include "setup/AppInfo.hpp"
#include "studio/DockState.hpp"
#include "studio/Paths.hpp"
#include "support/SupportTokenStores.hpp"
#include "text/Copy.hpp"

namespace ambrelle {

namespace SupportKinds {
// The match is exact and case-sensitive; an unknown word gives none, so the caller decides on a
// fallback.
std::optional<SupportKind> fromRaw(const std::string& raw) {
    if (raw == "question") return SupportKind::question;
    if (raw == "bug") return SupportKind::bug;
    if (raw == "feature") return SupportKind::feature;
    return std::nullopt;
}
std::string raw(SupportKind kind) {
    switch (kind) {
        case SupportKind::question: return "question";
        case SupportKind::bug: return "bug";
        case SupportKind::feature: return "feature";
    }
    // Reached only by a value outside the three enumerators, as each of them returns above.
    return "bug";
}
// Differs from raw() for a question, which is filed under "other".
std::string defaultCategory(SupportKind kind) {
    switch (kind) {
        case SupportKind::question: return "other";
        case SupportKind::bug: return "bug";
        case SupportKind::feature: return "feature";
    }
    return "bug";
}
}  // namespace SupportKinds

namespace {
std::string trimmed(const std::string& s) {
    const char* ws = " \t\n\r\v\f";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    // The last search cannot fail, because a non-blank character was found above. For " a b " the
    // first is at 1 and the last at 3, so 3 bytes are kept.
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Characters, not bytes: a subject of three accented letters counts as three.
std::size_t characters(const std::string& s) {
    // Counts the bytes that start a UTF-8 character. An "é" is 0xC3 0xA9, and 0xA9 masked with
    // 0xC0 is 0x80, a continuation byte, so it adds one.
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
}  // namespace

bool SupportDraft::isSendable() const { return characters(trimmed(subject)) >= 3 && !trimmed(body).empty(); }

SupportCenter& SupportCenter::shared() {
    static SupportCenter center;
    return center;
}

SupportCenter::SupportCenter() : SupportCenter(Hooks{}) {}

// The empty set passed to setHooks overrides nothing and only fills the gaps the caller left.
SupportCenter::SupportCenter(Hooks hooks) : hooks_(std::move(hooks)) { setHooks({}); }

void SupportCenter::setHooks(Hooks hooks) {
    // Only a non-empty hook replaces the current one, so setHooks can be called again with just a
    // few fields set.
    auto take = [](auto& mine, auto& given) {
        if (given) mine = std::move(given);
    };
    take(hooks_.makeClient, hooks.makeClient);
    take(hooks_.supportWindowVisible, hooks.supportWindowVisible);
    take(hooks_.windowActive, hooks.windowActive);
    take(hooks_.notify, hooks.notify);
    take(hooks_.setBadge, hooks.setBadge);
    take(hooks_.showMainWindow, hooks.showMainWindow);
    take(hooks_.mainWindow, hooks.mainWindow);
    take(hooks_.snapshot, hooks.snapshot);
    take(hooks_.resizeMainWindow, hooks.resizeMainWindow);
    // The fallbacks come after the merge and fill what is still empty, so the rest of the class
    // calls hooks without testing them first.
    if (!hooks_.makeClient) hooks_.makeClient = &SupportCenter::defaultClient;
    if (!hooks_.supportWindowVisible)
        hooks_.supportWindowVisible = [] { return AppModel::shared().modal.get() == AppModal::support; };
    if (!hooks_.windowActive) hooks_.windowActive = [] { return false; };
    if (!hooks_.notify)
        hooks_.notify = [](const platform::NotificationRequest& r) { platform::Notifications::shared().add(r); };
    if (!hooks_.setBadge)
        hooks_.setBadge = [](const std::optional<std::string>& label) { DockTile::shared().setBadgeLabel(label); };
    if (!hooks_.showMainWindow) hooks_.showMainWindow = [] { return false; };
    if (!hooks_.mainWindow) hooks_.mainWindow = [] { return -1LL; };
    // The fallback still calls done, with a failure, so a caller waiting for the snapshot gets an
    // answer.
    if (!hooks_.snapshot)
        hooks_.snapshot = [](const std::string&, std::function<void(bool, std::string)> done) {
            done(false, "no support window");
        };
    if (!hooks_.resizeMainWindow) hooks_.resizeMainWindow = [](int, int) {};
}

// Timer ticks and worker answers hold a weak reference to this flag. One that runs after
// destruction finds it false or gone and returns before touching the center.
SupportCenter::~SupportCenter() { *alive_ = false; }

bool SupportCenter::isTestRun() {
    const char* v = std::getenv("AMBRELLE_APP_TEST");
    return v && std::string(v) == "1";
}

std::shared_ptr<SupportTokenStore> SupportCenter::defaultStore() {
    const char* v = std::getenv("AMBRELLE_SUPPORT_STORE");
    const std::string kind = v ? v : (isTestRun() ? "file" : "keychain");
    if (kind == "file") return std::make_shared<FileSupportTokenStore>(Paths::home() / "support-token");
    return std::make_shared<KeychainSupportTokenStore>();
}

std::shared_ptr<SupportClient> SupportCenter::defaultClient() {
    auto c = std::make_shared<SupportClient>(defaultStore(), SupportClient::defaultBase());
    c->setUserAgent("Ambrelle-Mac/" + AppInfo::version());
    return c;
}

std::shared_ptr<SupportClient> SupportCenter::client() {
    // The client is made on first use and then kept, so a makeClient hook set after that is not
    // called here.
    if (!client_) client_ = hooks_.makeClient();
    return client_;
}

void SupportCenter::start() {
    if (started_) return;
    started_ = true;
    // The saved ids must be in place before the first poll. Otherwise apply() would take replies
    // announced in an earlier run for fresh ones and overwrite the saved list.
    notified_.clear();
    if (auto stored = platform::Defaults::standard().value(notifiedKey); stored && stored->is_array())
        for (const auto& id : *stored)
            if (id.is_string()) notified_.insert(id.get<std::string>());
    poll(true);
    auto& loop = platform::MainLoop::shared();
    std::weak_ptr<bool> alive = alive_;
    timer_ = platform::Timer(loop, loop.every(pollEvery, [this, alive] {
        if (auto a = alive.lock(); a && *a) poll(true);
    }));
}

void SupportCenter::poll(bool force) {
    const double now = platform::MainLoop::shared().now();
    // lastPoll_ starts at -1e300, so the first unforced poll passes. After a poll at 100 seconds,
    // an unforced one at 160 is still refused and one at 161 goes through.
    if (!force && now - lastPoll_ <= pollSpacing) return;
    // Never registers: without a stored token there is nothing to ask about.
    if (!client()->hasToken()) {
        // Clears the badge, the unread ids and the banner. lastPoll_ is left alone, so a token
        // stored later is not held back by the spacing.
        setUnread(0, {});
        return;
    }
    lastPoll_ = now;
    // The outer optional is empty when the request failed, the inner one when the client returned
    // no answer. In both cases the current counts stay as they are.
    background<std::optional<SupportUnread>>([](SupportClient& c) { return c.unread(); },
                                             [this](std::optional<std::optional<SupportUnread>> answer) {
                                                 if (answer && *answer) apply(**answer);
                                             });
}

void SupportCenter::setUnread(std::int64_t count, const std::set<std::string>& ids) {
    unread.set(count);
    unreadIDs.set(ids);
    // A count of 3 shows as "3"; zero or less removes the badge.
    hooks_.setBadge(count >= 1 ? std::optional<std::string>(std::to_string(count)) : std::nullopt);
    if (count == 0) banner.set(std::nullopt);
}

// Saved as an array of strings, the shape start() reads back.
void SupportCenter::storeNotified() {
    platform::Defaults::standard().set(notifiedKey, nlohmann::json(std::vector<std::string>(notified_.begin(), notified_.end())));
}

void SupportCenter::apply(const SupportUnread& answer) {
    const std::set<std::string> reported(answer.tickets.begin(), answer.tickets.end());
    const bool visible = hooks_.supportWindowVisible();
    std::set<std::string> fresh;
    for (const auto& id : reported) {
        // Skips ids already announced and those whose listing from an earlier answer is still
        // under way.
        if (notified_.count(id) || announcing_.count(id)) continue;
        // The ticket on screen is not announced; it is reloaded below instead, which shows the
        // reply in place.
        if (visible && selectedID.get() == id) continue;
        fresh.insert(id);
    }
    // Published before the listing starts, because its answer checks unreadIDs to see what is
    // still unread.
    setUnread(answer.unread, reported);

    // Ids no longer unread are forgotten, so a later reply on the same ticket is announced again.
    std::erase_if(notified_, [&](const std::string& id) { return !reported.count(id); });
    storeNotified();

    if (selectedID.get() && reported.count(*selectedID.get()) && visible) open(*selectedID.get());

    if (fresh.empty()) return;
    // Each fresh id is marked announced only once its announcement went out; until then it is
    // kept out of later answers so it is not announced twice.
    announcing_.insert(fresh.begin(), fresh.end());
    // The unread answer carries only ids, so the list is fetched for the subject and time an
    // announcement needs.
    background<SupportList>([](SupportClient& c) { return c.list(); },
                            [this, fresh](std::optional<SupportList> listed) {
                                // Released on failure too. An id that was not announced is then in
                                // neither set, so the next poll that reports it tries again.
                                for (const auto& id : fresh) announcing_.erase(id);
                                if (!listed) return;
                                tickets.set(listed->tickets);
                                bool changed = false;
                                for (const auto& t : listed->tickets) {
                                    // A ticket opened while the list was loading has left
                                    // unreadIDs and is no longer news.
                                    if (!fresh.count(t.id) || !unreadIDs.get().count(t.id)) continue;
                                    announce(t);
                                    notified_.insert(t.id);
                                    changed = true;
                                }
                                if (changed) storeNotified();
                            });
}

platform::NotificationRequest SupportCenter::notification(const SupportTicket& ticket) {
    platform::NotificationRequest r;
    // The update time is part of the identifier, so a later reply on the same ticket gets a
    // different one. Ticket "7" without a time gives "support-7-".
    r.identifier = "support-" + ticket.id + "-" + ticket.updated_at.value_or("");
    r.title = Copy::Support::notificationTitle();
    r.body = ticket.subject;
    r.userInfo = {{"ticket", ticket.id}};
    return r;
}

void SupportCenter::announce(const SupportTicket& ticket) {
    // The banner is set whether or not the window has the focus. It holds one ticket, so after
    // several announcements in a row the last one stays.
    banner.set(ticket);
    // The desktop asks no permission; a reply is not pushed at a user already looking at the window.
    if (hooks_.windowActive()) {
        platform::systemLog("support: reply on " + ticket.id + " shown in the window only");
        return;
    }
    hooks_.notify(notification(ticket));
}

void SupportCenter::open(const std::string& id) {
    selectedID.set(id);
    showNew.set(false);
    // Another ticket's messages are cleared at once, while those of the same ticket stay visible
    // during a reload. The loading flag is therefore raised only when there is nothing to show.
    if (thread.get() && thread.get()->id != id) thread.set(std::nullopt);
    loadingThread.set(!thread.get().has_value());
    background<SupportTicket>([id](SupportClient& c) { return c.thread(id); },
                              [this, id](std::optional<SupportTicket> loaded) {
                                  // The user may have chosen another ticket while this one loaded;
                                  // a late answer must not replace the thread now selected.
                                  if (loaded && selectedID.get() == id) {
                                      thread.set(*loaded);
                                      threadError.set(std::nullopt);
                                      replace(*loaded);
                                      if (unreadIDs.get().count(id)) {
                                          auto ids = unreadIDs.get();
                                          ids.erase(id);
                                          // The count and the ids are separate values from the
                                          // service, so the count is held at zero in case they
                                          // disagree. Normally 3 becomes 2 and the badge follows.
                                          setUnread(std::max<std::int64_t>(0, unread.get() - 1), ids);
                                          // setUnread clears the banner only at zero; with other
                                          // tickets still unread, the one for this ticket has to
                                          // go here.
                                          if (banner.get() && banner.get()->id == id) banner.set(std::nullopt);
                                      }
                                  }
                                  loadingThread.set(false);
                              },
                              [this](const SupportError& e) { threadError.set(message(e)); });
}

std::string SupportCenter::message(const SupportError& error) {
    using K = SupportError::Kind;
    // Several kinds share a text: a server failure and a ticket not found read the same to the
    // user.
    switch (error.kind) {
        case K::invalid: return Copy::Support::missing();
        case K::server:
        case K::notFound: return Copy::Support::failed();
        case K::offline: return Copy::Support::offline();
        case K::blocked: return Copy::Support::blocked();
        case K::rateLimited: return Copy::Support::rateLimited();
        case K::tooManyOpen: return Copy::Support::tooManyOpen();
        case K::threadTooLong: return Copy::Support::threadTooLong();
        case K::tooLarge: return Copy::Support::tooLarge();
        case K::tokenUnavailable: return Copy::Support::tokenUnavailable();
        case K::tokenNotSaved: return Copy::Support::tokenNotSaved();
    }
    return Copy::Support::failed();
}

void SupportCenter::replace(const SupportTicket& ticket) {
    // The list holds summaries only, so the messages are dropped from the copy, and the row is
    // marked read because its thread was just loaded.
    SupportTicket row = ticket;
    row.unread = false;
    row.messages.reset();
    // A listed ticket keeps its position; an unlisted one goes to the front. The early return
    // keeps a replaced row from being inserted a second time.
    tickets.modify([&](std::vector<SupportTicket>& list) {
        for (auto& t : list)
            if (t.id == row.id) {
                t = row;
                return;
            }
        list.insert(list.begin(), row);
    });
}

}  // namespace ambrelle
