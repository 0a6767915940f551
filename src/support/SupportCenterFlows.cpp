// The support center's window, diagnostics, reading and writing flows.
#include <glib.h>

#include <sys/stat.h>

#include <cctype>
#include <future>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "platform/Http.hpp"
#include "platform/OutsideJson.hpp"
#include "setup/AppInfo.hpp"
#include "setup/ModelStore.hpp"
#include "studio/Paths.hpp"
#include "support/SupportCenter.hpp"
#include "support/SupportCodes.hpp"
#include "support/SupportDiagnostics.hpp"
#include "support/SupportSystem.hpp"
#include "text/Copy.hpp"

namespace ambrelle {

using nlohmann::json;

// --- The window and the new-request form ---

void SupportCenter::showPanel() {
    AppModel::shared().modal.set(AppModal::support);
    hooks_.showMainWindow();
}

// The screen is stored before anything opens because openNew carries it into a fresh draft and its
// snapshot. When both a ticket and a kind are given, the ticket wins and no form opens.
void SupportCenter::openWindow(const std::optional<std::string>& ticket, const std::optional<std::string>& screen,
                               const std::optional<SupportKind>& kind) {
    showPanel();
    if (screen) draft.modify([&](SupportDraft& d) { d.screen = SupportDiagnostics::screen(*screen); });
    if (ticket) open(*ticket);
    else if (kind) openNew(*kind);
}

// Opening the form again for the same kind keeps what the user has typed. A different kind starts
// over, and of the old draft just the screen is carried across.
void SupportCenter::openNew(SupportKind kind) {
    if (draft.get().kind != kind) {
        SupportDraft fresh;
        fresh.kind = kind;
        fresh.category = SupportKinds::defaultCategory(kind);
        fresh.screen = draft.get().screen;
        draft.set(std::move(fresh));
    }
    // Every kind carries diagnostics, and each opening takes a new snapshot.
    draft.modify([&](SupportDraft& d) { d.diagnostics = true; });
    // The snapshot is built outside modify because diagnostics() itself reads the draft. It uses
    // the job and studio facts held now, and refreshLastJob below replaces it once the studio has
    // answered.
    auto frozen = diagnostics(draft.get().job);
    draft.modify([&](SupportDraft& d) { d.frozenDiagnostics = std::move(frozen); });
    showNew.set(true);
    refreshLastJob();
}

// Unlike openNew, this edits the draft in place, so subject, body and attachments stay even when
// the kind changes to bug.
void SupportCenter::openNewRequest(const std::string& category, bool withDiagnostics, const std::string& screen) {
    draft.modify([&](SupportDraft& d) {
        d.kind = SupportKind::bug;
        d.category = category;
        d.diagnostics = withDiagnostics;
        d.screen = SupportDiagnostics::screen(screen);
    });
    // Left empty without diagnostics, so that a snapshot from an earlier opening does not stay in
    // the draft.
    std::optional<json> frozen;
    if (withDiagnostics) frozen = diagnostics(draft.get().job);
    draft.modify([&](SupportDraft& d) { d.frozenDiagnostics = std::move(frozen); });
    showPanel();
    showNew.set(true);
    if (withDiagnostics) refreshLastJob();
}

// --- Diagnostics and the studio's facts ---

namespace {
// The deepest folder above `p` on the same device: where the drive is mounted.
std::filesystem::path mountOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    std::filesystem::path at = p;
    // The walk ends at the first parent on another device, or at the root, which is its own
    // parent. With /media/u/disk/models on one device and /media/u on another, it stops at
    // /media/u/disk. A path that cannot be read gives an empty result, which the caller skips.
    while (at != at.parent_path()) {
        struct stat up {};
        if (::stat(at.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        at = at.parent_path();
    }
    return at;
}

// Every path on the models drive, written out whole up to the next space or quote, becomes
// "<drive>/<path>": a drive may be mounted anywhere, outside the roots the scrub knows.
std::string withoutModelsDrive(std::string text, const std::filesystem::path& home) {
    std::error_code ec;
    const auto link = home / "models";
    // A log may spell the same place in several ways, so up to three prefixes are gathered: the
    // link's target as written, the fully resolved folder, and the mount point of its drive. When
    // models is a plain folder, read_symlink fails and the other two still apply.
    std::vector<std::string> prefixes;
    if (auto target = std::filesystem::read_symlink(link, ec); !ec) {
        // A relative link target counts from the folder that holds the link, which is home.
        if (target.is_relative()) target = home / target;
        prefixes.push_back(target.lexically_normal().string());
    }
    if (auto resolved = std::filesystem::canonical(link, ec); !ec) {
        prefixes.push_back(resolved.string());
        // The whole drive unless it is the system's own disk.
        if (auto root = mountOf(resolved); !root.empty() && root != root.parent_path()) prefixes.push_back(root.string());
    }
    for (auto p : prefixes) {
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        // An empty prefix or a bare "/" would match nearly any path in the text, so neither is
        // used.
        if (p.size() < 2) continue;
        // With the prefix /mnt/d, the text "/mnt/d/a.bin ok" matches at 0 and after is 6, where a
        // slash stands. The end moves on to 12, the space, and the result is "<drive>/<path> ok".
        // In "/mnt/data" position 6 holds an "a", so that path is left alone.
        for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at + 1)) {
            const size_t after = at + p.size();
            if (after < text.size() && text[after] != '/' && !std::isspace(static_cast<unsigned char>(text[after])) &&
                text[after] != '"' && text[after] != '\'')
                continue;  // a longer name that only begins the same
            size_t end = after;
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '"' &&
                   text[end] != '\'')
                ++end;
            text.replace(at, end - at, "<drive>/<path>");
        }
    }
    return text;
}

// The same for every text inside a document, however deep (the studio's answers are bounded).
void withoutModelsDrive(json& value, const std::filesystem::path& home) {
    // Strings are replaced in place, and objects and arrays are walked value by value. Numbers,
    // booleans and null fall through unchanged.
    if (value.is_string()) value = withoutModelsDrive(value.get<std::string>(), home);
    else if (value.is_structured())
        for (auto& v : value) withoutModelsDrive(v, home);
}
}  // namespace

// The job comes in as an argument, while the screen and the studio facts are read from the draft.
// A caller must therefore store those in the draft first, and must not call this from inside
// draft.modify.
json SupportCenter::diagnostics(const std::optional<json>& job) {
    const auto& m = AppModel::shared();
    const std::string version = AppInfo::version() + " (" + AppInfo::build() + ")";
    std::optional<std::string> engine;
    if (auto it = m.results.get().find("ltx_expected"); it != m.results.get().end()) engine = it->second;
    const auto home = Paths::home();
    const auto models = ModelStore::diagnostics(home);
    std::optional<int> modelsFree;
    // The fraction is dropped, so 12.9 free becomes 12. An unknown amount stays empty and does not
    // turn into 0.
    if (models.freeGB) modelsFree = static_cast<int>(*models.freeGB);
    const auto system = SupportDiagnostics::currentSystem(version, m.runningStudioVersion(), engine,
                                                          m.runningEdition.get(), home, models.on, modelsFree);
    auto log = SupportDiagnostics::readLog(Paths::logs());
    // These are copies, so the replacements below change what goes into the document and leave the
    // draft's own facts as the studio gave them.
    std::optional<json> lastJob = job, studio = draft.get().studio;
    // The drive's paths are replaced before build() is called, so the document is put together
    // from texts that already carry the placeholder. With the models on "mac" this step is
    // skipped.
    if (models.on != "mac") {
        if (log) log = withoutModelsDrive(*log, home);
        if (lastJob) withoutModelsDrive(*lastJob, home);
        if (studio) withoutModelsDrive(*studio, home);
    }
    return SupportDiagnostics::build(system, log, lastJob, SupportDiagnostics::defaultHome(),
                                     SupportDiagnostics::defaultUser(), draft.get().screen, studio);
}

namespace {
// The studio is on this machine: no proxy, no redirects, and an answer of bounded size and time.
platform::Http::Response studioGet(const std::string& url, double seconds) {
    // The timeout and the deadline get the same value, so a studio that answers slowly cannot
    // stretch the request past it. The body limit, 4 << 20, is 4194304 bytes.
    platform::Http::Request r;
    r.url = url;
    r.timeoutSeconds = seconds;
    r.deadlineSeconds = seconds;
    r.maxBodyBytes = 4 << 20;
    r.followRedirects = false;
    r.useProxy = false;
    return platform::Http::send(r);
}

std::string studioURL(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }
}  // namespace

std::optional<json> SupportCenter::fetchStudioPart(int port, const std::string& screen) {
    // No reserved characters are allowed through, so a screen named "a&b" becomes "a%26b" and
    // stays one query value. The escaped text belongs to the caller and is freed once the URL has
    // its own copy.
    char* q = g_uri_escape_string(screen.c_str(), nullptr, false);
    const std::string url = studioURL(port, "/panel/support-diagnostics?screen=" + std::string(q ? q : ""));
    g_free(q);
    auto answer = studioGet(url, 2);
    // No answer, another status or a body that is not an object all give an empty result, which
    // refreshLastJob takes as "nothing new" and not as an error.
    if (!answer.answered() || answer.status != 200) return std::nullopt;
    auto body = platform::parseOutsideJson(answer.body);
    if (!body.is_object()) return std::nullopt;
    return SupportDiagnostics::unwrapStudio(body);
}

std::optional<json> SupportCenter::fetchLastJob(int port) {
    auto answer = studioGet(studioURL(port, "/status"), 3);
    if (!answer.answered()) return std::nullopt;
    auto body = platform::parseOutsideJson(answer.body);
    if (!body.is_object()) return std::nullopt;
    return SupportDiagnostics::lastJob(body);
}

// Asks the running studio for fresh facts without holding up the form, then rebuilds the snapshot
// from them. The form already has a snapshot by then, so a studio that is not running costs
// nothing but the fresher facts.
void SupportCenter::refreshLastJob() {
    const int port = AppModel::shared().port.get();
    if (port < 1) return;
    // The screen is copied here so that the background work does not have to read the draft.
    const std::string screen = draft.get().screen;
    using Facts = std::pair<std::optional<json>, std::optional<json>>;
    detached<Facts>(
        [port, screen]() -> Facts {
            // Both requests run at once, so the wait is about the longer limit, 3 seconds, and not
            // the sum of 5. The lambda borrows port and screen by reference, which holds because
            // the future is finished before this function's captures go away.
            auto part = std::async(std::launch::async, [&] { return fetchStudioPart(port, screen); });
            auto job = fetchLastJob(port);
            return {part.get(), std::move(job)};
        },
        [this](Facts facts) {
            // If neither part arrived, the draft and its snapshot stay as they are. If one did,
            // the other keeps its earlier value.
            if (!facts.first && !facts.second) return;
            draft.modify([&](SupportDraft& d) {
                if (facts.first) d.studio = std::move(facts.first);
                if (facts.second) d.job = std::move(facts.second);
            });
            // The draft is read again because the user may have switched diagnostics off while the
            // requests ran. The new facts are kept in that case, but no snapshot is made.
            if (!draft.get().diagnostics) return;
            auto frozen = diagnostics(draft.get().job);
            draft.modify([&](SupportDraft& d) { d.frozenDiagnostics = std::move(frozen); });
        });
}

std::optional<std::string> SupportCenter::runningPanelVersion() const {
    return AppModel::shared().runningStudioVersion();
}

// --- The list ---

void SupportCenter::loadList() {
    // Without a token the list is emptied and no request is made, since a client call would
    // register a new token just to read an empty list. A store that cannot be read is a different
    // case: the tickets already shown stay and an error appears beside them.
    switch (client()->tokenState()) {
        case SupportClient::TokenState::missing: tickets.set({}); return;
        case SupportClient::TokenState::unavailable: listError.set(Copy::Support::tokenUnavailable()); return;
        case SupportClient::TokenState::present: break;
    }
    // The loading state is for a list with nothing in it yet. A reload over visible tickets
    // happens quietly.
    loadingList.set(tickets.get().empty());
    background<SupportList>([](SupportClient& c) { return c.list(); },
                            [this](std::optional<SupportList> listed) {
                                if (listed) {
                                    tickets.set(listed->tickets);
                                    listError.set(std::nullopt);
                                    // The ids come from the tickets' own unread flags, while the
                                    // count is the one the service sent. Both go to setUnread
                                    // together so that they change in one step.
                                    std::set<std::string> ids;
                                    for (const auto& t : listed->tickets)
                                        if (t.unread) ids.insert(t.id);
                                    setUnread(listed->unread, ids);
                                    // A selected ticket that has left the list takes its thread
                                    // with it. With "b" selected and a list of "a" and "c", the
                                    // selection is cleared here and the check below then opens
                                    // "a". A selection that is still listed is not reopened.
                                    if (const auto& sel = selectedID.get()) {
                                        bool listedNow = false;
                                        for (const auto& t : listed->tickets) listedNow = listedNow || t.id == *sel;
                                        if (!listedNow) {
                                            selectedID.set(std::nullopt);
                                            thread.set(std::nullopt);
                                        }
                                    }
                                    if (!selectedID.get() && !listed->tickets.empty()) open(listed->tickets.front().id);
                                }
                                // This stands outside the test for a list, so a call that brings
                                // none ends the loading state too.
                                loadingList.set(false);
                            },
                            [this](const SupportError& e) { listError.set(message(e)); });
}

// --- Sending ---

void SupportCenter::prepareTicket(std::function<void(Prepared)> done) {
    // An existing snapshot is kept, so the request carries the diagnostics the form already holds.
    // A new one is taken just when there is none.
    if (draft.get().diagnostics && !draft.get().frozenDiagnostics) {
        auto frozen = diagnostics(draft.get().job);
        draft.modify([&](SupportDraft& d) { d.frozenDiagnostics = std::move(frozen); });
    }
    // Fitting works from this copy, so typing that goes on meanwhile cannot mix two states of the
    // draft in one request.
    const SupportDraft copy = draft.get();
    std::optional<json> diag;
    if (copy.diagnostics) diag = copy.frozenDiagnostics;
    using Fitted = std::optional<std::vector<SupportAttachment>>;
    detached<Fitted>(
        [copy, diag]() -> Fitted {
            try {
                // fit() measures through this function, which builds the complete ticket for each
                // set of attachments it tries, so text and diagnostics count towards the size as
                // well. The placeholder id takes up the room of the id that is stamped on later.
                return SupportBudget::fit(copy.attachments, [&](const std::vector<SupportAttachment>& atts) {
                    return SupportPayload::ticket(copy.subject, copy.body, copy.category, diag, atts,
                                                  std::string(SupportBudget::placeholderID));
                });
            } catch (...) {
                return std::nullopt;
            }
        },
        [this, copy, diag, done = std::move(done)](Fitted fitted) {
            // An exception during fitting also ends up here as an empty result, so the user gets
            // the same message for it.
            if (!fitted) {
                done(Prepared{std::nullopt, {}, Copy::Support::tooLargeToSend()});
                return;
            }
            // Screenshots the user changed while fitting ran are theirs; only untouched ones are replaced.
            if (*fitted != copy.attachments && draft.get().attachments == copy.attachments)
                draft.modify([&](SupportDraft& d) { d.attachments = *fitted; });
            json body = SupportPayload::ticket(copy.subject, copy.body, copy.category, diag, *fitted, std::nullopt);
            json stamped;
            // The stamp is made on the draft's own submission and not on the copy, so whatever it
            // records stays with the draft for a second try. It comes last, when the body has its
            // final attachments.
            draft.modify([&](SupportDraft& d) { stamped = d.submission.stamp(std::move(body)); });
            done(Prepared{std::move(stamped), *fitted, ""});
        });
}

// A refusal ends here with its text and nothing is sent. The draft is not cleared in that case, so
// the user can shorten it and try again.
void SupportCenter::submitDraft(Outcome done) {
    prepareTicket([this, done = std::move(done)](Prepared prepared) {
        if (!prepared.ready()) {
            done(prepared.refusal);
            return;
        }
        send(*prepared.body, done);
    });
}

void SupportCenter::send(const json& body, Outcome done) {
    // The success and the error callbacks both need the one outcome function, so they share it
    // through a pointer.
    auto outcome = std::make_shared<Outcome>(std::move(done));
    background<SupportTicket>([body](SupportClient& c) { return c.createTicket(body); },
                              [this, outcome](std::optional<SupportTicket> created) {
                                  if (!created) return;
                                  // The order matters from here on. The draft is cleared only now
                                  // that the ticket exists, so a failed send keeps the user's
                                  // text. The old thread is dropped before open(), so it does not
                                  // show under the new selection. The outcome is called last
                                  // because the automation's callback reads lastExpect and
                                  // selectedID.
                                  lastExpect.set(created->expect);
                                  draft.set(SupportDraft{});
                                  replace(*created);
                                  selectedID.set(created->id);
                                  thread.set(std::nullopt);
                                  open(created->id);
                                  askNotificationsOnce();
                                  (*outcome)(std::nullopt);
                              },
                              [outcome](const SupportError& e) { (*outcome)(message(e)); });
}

void SupportCenter::askNotificationsOnce() {
    // The desktop's notification servers ask no permission: only the flag that it was asked is kept.
    if (isTestRun()) return;
    auto& defaults = platform::Defaults::standard();
    auto asked = defaults.value(askedNotificationsKey);
    // A stored value that is not a boolean counts as not asked and is overwritten below.
    if (asked && asked->is_boolean() && asked->get<bool>()) return;
    defaults.set(askedNotificationsKey, true);
}

void SupportCenter::sendReply(const std::optional<std::string>& id) {
    const std::optional<std::string> ticket = id ? id : selectedID.get();
    if (!ticket) return;
    std::optional<SupportReplySnapshot> snapshot;
    // begin() decides whether there is anything to send, and without a snapshot the call ends with
    // no error shown. From here on the snapshot is what gets sent, so later typing does not change
    // this reply.
    replies.modify([&](SupportReplyDrafts& r) { snapshot = r.begin(*ticket); });
    if (!snapshot) return;
    replyErrors.modify([&](std::map<std::string, std::string>& e) { e.erase(*ticket); });
    const std::string tid = *ticket;
    using Fitted = std::optional<std::vector<SupportAttachment>>;
    detached<Fitted>(
        [snap = *snapshot]() -> Fitted {
            try {
                return SupportBudget::fit(snap.attachments, [&](const std::vector<SupportAttachment>& atts) {
                    return SupportPayload::message(snap.text, atts, std::string(SupportBudget::placeholderID));
                });
            } catch (...) {
                return std::nullopt;
            }
        },
        [this, snap = *snapshot, tid](Fitted fitted) mutable {
            if (!fitted) {
                // A snapshot that was begun has to be closed with finish(): false here and in the
                // error callback, true once the service has taken the reply.
                replies.modify([&](SupportReplyDrafts& r) { r.finish(snap, false); });
                replyErrors.modify([&](std::map<std::string, std::string>& e) { e[tid] = Copy::Support::tooLargeToSend(); });
                return;
            }
            json stamped;
            // The fitted attachments are stored and the body stamped in one change, so the stamp
            // belongs to a body built from exactly those attachments.
            replies.modify([&](SupportReplyDrafts& r) {
                r.useFitted(snap, *fitted);
                stamped = r.stamp(SupportPayload::message(snap.text, *fitted, std::nullopt), tid);
            });
            background<SupportTicket>(
                [tid, stamped](SupportClient& c) { return c.reply(tid, stamped); },
                [this, snap, tid](std::optional<SupportTicket> updated) {
                    if (!updated) return;
                    replies.modify([&](SupportReplyDrafts& r) { r.finish(snap, true); });
                    replace(*updated);
                    // The user may have moved to another ticket while the reply was under way. The
                    // thread is reloaded only if this one is still selected, so their view does
                    // not jump back.
                    if (selectedID.get() == tid) open(tid);
                },
                [this, snap, tid](const SupportError& e) {
                    replies.modify([&](SupportReplyDrafts& r) { r.finish(snap, false); });
                    replyErrors.modify([&](std::map<std::string, std::string>& m) { m[tid] = message(e); });
                });
        });
}

// --- Support codes ---

void SupportCenter::openCode(const std::optional<std::string>& code) {
    openWindow(std::nullopt, "support", std::nullopt);
    // The sheet gets a value even when no code was given, because a missing value is what closes
    // it in support_code_close.
    codeSheet.set(code.value_or(""));
    refreshLastJob();
}

json SupportCenter::codeDiagnostics() { return diagnostics(draft.get().job); }

void SupportCenter::sendCode(const std::string& code, const json& diagnosticsDocument, Outcome done) {
    // A code that cannot be normalized ends here with its message, before any request. What is
    // sent is the normalized form, not the text as typed.
    const auto normalized = SupportCodes::normalize(code);
    if (!normalized) {
        done(Copy::Support::codeInvalid());
        return;
    }
    auto outcome = std::make_shared<Outcome>(std::move(done));
    background<SupportDiagnosticsReceipt>(
        [code = *normalized, diagnosticsDocument](SupportClient& c) { return c.sendDiagnostics(code, diagnosticsDocument); },
        [outcome](std::optional<SupportDiagnosticsReceipt> receipt) {
            if (receipt) (*outcome)(std::nullopt);
        },
        [outcome](const SupportError& e) {
            (*outcome)(e.kind == SupportError::Kind::notFound ? Copy::Support::codeUnknown() : message(e));
        });
}

// --- Screenshots ---

bool SupportCenter::addScreenshot(const std::filesystem::path& file) {
    // The count is tested before the file is read, so a full draft costs no loading: at maxCount
    // attachments the next one is refused. A file that will not load also returns false and leaves
    // the draft unchanged.
    if (draft.get().attachments.size() >= SupportImages::maxCount) return false;
    auto shot = SupportImages::load(file);
    if (!shot) return false;
    draft.modify([&](SupportDraft& d) { d.attachments.push_back(std::move(*shot)); });
    return true;
}

}  // namespace ambrelle
