// The support_ operations of the automation folder: they open and drive the support panel, read
// its state and send through the same functions the panel uses.
#include <algorithm>

#include "app/AppModel.hpp"
#include "automation/Automation.hpp"
#include "automation/AutomationText.hpp"
#include "studio/DockState.hpp"
#include "support/SupportCenter.hpp"
#include "support/SupportDiagnostics.hpp"

namespace ambrelle {

using nlohmann::json;
using A = Automation;

namespace {
// A fixed chip carries its version, so version 2.1 reads fixed("2.1"). The other kinds give their
// bare name. The switch names its cases without a default, and the last return answers for a value
// outside them.
std::string chipText(const SupportTicket& t) {
    const auto chip = SupportStatus::chip(t);
    switch (chip.kind) {
        case SupportStatus::Chip::Kind::fixed: return "fixed(\"" + chip.version + "\")";
        case SupportStatus::Chip::Kind::waitingForUs: return "waitingForUs";
        case SupportStatus::Chip::Kind::waitingForYou: return "waitingForYou";
        case SupportStatus::Chip::Kind::closed: return "closed";
    }
    return "";
}
}  // namespace

void SupportCenter::replyState(json& out) const {
    // The ids are copied out and sorted so that two reads of the same state give the same text,
    // whatever order the container keeps.
    std::vector<std::string> ids(unreadIDs.get().begin(), unreadIDs.get().end());
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> rows;
    for (const auto& t : tickets.get()) rows.push_back(t.id + " " + t.status + " " + t.priority);
    const auto& th = thread.get();
    out["unread"] = unread.get();
    out["unread_ids"] = ids;
    out["tickets"] = rows;
    out["selected"] = selectedID.get().value_or("");
    // No thread and a thread without a message list both count as 0.
    out["thread_messages"] = th && th->messages ? th->messages->size() : 0;
    out["banner"] = banner.get() ? banner.get()->id : "";
    // The badge is read back from the dock itself and not worked out from the unread count, so a
    // caller can compare the two.
    out["dock_badge"] = DockTile::shared().badgeLabel().value_or("");
    out["window_id"] = hooks_.supportWindowVisible() ? hooks_.mainWindow() : -1;
    out["chip"] = th ? chipText(*th) : "";
    out["update_button"] = th ? SupportStatus::needsUpdate(runningPanelVersion(), th->fixed_in) : false;
}

// The result tells whether the op belongs here, not whether it worked: a refused snapshot path
// still returns true after its failure reply. When it returns false, reply has not been called.
// Several ops reply later, from a callback that runs after their work ends.
bool SupportCenter::automation(const json& c, std::function<void(json)> reply) {
    const auto op = A::argString(c, "op");
    if (!op) return false;
    if (*op == "support_open") {
        showPanel();
        if (auto t = A::argString(c, "ticket")) open(*t);
        reply(A::ok());
    } else if (*op == "support_state") {
        json out = json::object();
        replyState(out);
        // This looks in the token store and nowhere else, so reading the state never registers a
        // new token.
        out["has_token"] = client()->hasToken();
        reply(out);
    } else if (*op == "support_new") {
        // A known kind starts a fresh draft. Without one, or with a name fromRaw does not know,
        // the current draft stays and the fields below edit it.
        if (auto raw = A::argString(c, "kind")) {
            if (auto kind = SupportKinds::fromRaw(*raw)) {
                SupportDraft fresh;
                fresh.kind = *kind;
                fresh.category = SupportKinds::defaultCategory(*kind);
                fresh.diagnostics = true;
                draft.set(std::move(fresh));
            }
        }
        // Fields the command leaves out keep their value, so a category given here overrides the
        // default set with the kind.
        draft.modify([&](SupportDraft& d) {
            if (auto s = A::argString(c, "screen")) d.screen = SupportDiagnostics::screen(*s);
            if (c.contains("studio") && c["studio"].is_object()) d.studio = c["studio"];
            if (auto v = A::argString(c, "category")) d.category = *v;
            if (auto v = A::argString(c, "subject")) d.subject = *v;
            if (auto v = A::argString(c, "body")) d.body = *v;
            if (auto v = A::argBool(c, "diagnostics")) d.diagnostics = *v;
        });
        // The snapshot comes after the fields because diagnostics() reads the screen and the
        // studio facts from the draft. With diagnostics off, the empty value clears an older
        // snapshot.
        std::optional<json> frozen;
        if (draft.get().diagnostics) frozen = diagnostics(draft.get().job);
        draft.modify([&](SupportDraft& d) { d.frozenDiagnostics = std::move(frozen); });
        // A screenshot only from the rig's own folders: the command names the file it reads.
        if (auto attach = A::argString(c, "attach");
            attach && AutomationPaths::insideFolders(*attach, AutomationPaths::rigFolders(), true)) {
            // The loaded image replaces the whole attachment list, so repeating the command does
            // not pile up screenshots. A file that fails to load leaves the list as it was.
            if (auto shot = SupportImages::load(*attach))
                draft.modify([&](SupportDraft& d) { d.attachments = {std::move(*shot)}; });
        }
        showPanel();
        showNew.set(A::argBool(c, "show").value_or(true));
        reply(A::ok());
    } else if (*op == "support_preview_text") {
        // This is the same preparation support_send uses, so fitting and stamping happen here too
        // and the text shows the body as it would go out.
        prepareTicket([reply](Prepared p) {
            if (p.ready()) reply({{"text", SupportPayload::preview(*p.body)}});
            else reply({{"text", ""}, {"error", p.refusal}});
        });
    } else if (*op == "support_ui") {
        uiActions.emit(A::argString(c, "action").value_or(""));
        reply(A::ok());
    } else if (*op == "support_send") {
        // An outcome without a value means success. The ticket and expect fields are right because
        // send() sets both before it calls this. After a refusal or an error they still hold what
        // was there before.
        auto finish = [this, reply](std::optional<std::string> outcome) {
            showNew.set(false);
            reply({{"ok", !outcome.has_value()},
                   {"error", outcome.value_or("")},
                   {"ticket", selectedID.get().value_or("")},
                   {"expect", lastExpect.get().value_or("")}});
        };
        prepareTicket([this, finish](Prepared p) {
            if (!p.ready()) finish(p.refusal);
            else send(*p.body, finish);
        });
    } else if (*op == "support_code") {
        openCode(A::argString(c, "code"));
        reply(A::ok());
    } else if (*op == "support_code_close") {
        codeSheet.set(std::nullopt);
        reply(A::ok());
    } else if (*op == "support_select") {
        if (auto t = A::argString(c, "ticket")) open(*t);
        reply(A::ok());
    } else if (*op == "support_snapshot") {
        const std::string path = A::argString(c, "path").value_or(
            (AutomationPaths::privateFolder() / "ambrelle-support.png").string());
        // The check also covers the default path, and it comes before the hook because the hook is
        // given the path to write to.
        if (!AutomationPaths::insideFolders(path, AutomationPaths::rigFolders(), false)) {
            reply(A::failure("path outside the automation folder"));
            return true;
        }
        // The meaning of info depends on ok: the error text on failure, the size on success.
        hooks_.snapshot(path, [this, reply, path](bool ok, std::string info) {
            if (!ok) reply(A::failure(info));
            else reply({{"ok", true}, {"path", path}, {"size", info}, {"sheet", sheetOpen}});
        });
    } else if (*op == "support_reload") {
        loadList();
        reply(A::ok());
    } else if (*op == "support_poll") {
        poll(true);
        reply(A::ok());
    } else if (*op == "support_reply") {
        if (const auto sel = selectedID.get()) {
            const std::string body = A::argString(c, "body").value_or("");
            // The stored reply is read, changed and put back, so parts other than its text
            // survive. This must come before sendReply, which takes its snapshot from the same
            // store.
            replies.modify([&](SupportReplyDrafts& r) {
                auto d = r.get(*sel);
                d.text = body;
                r.set(*sel, std::move(d));
            });
            if (A::argBool(c, "send").value_or(true)) sendReply(*sel);
        }
        reply(A::ok());
    } else if (*op == "support_banner_clear") {
        banner.set(std::nullopt);
        reply(A::ok());
    } else if (*op == "support_window_size") {
        // The range test must come before the cast, since converting a double that does not fit an
        // int is undefined. It also stops NaN, for which each comparison is false. Fractions are
        // cut: 1279.9 becomes 1279.
        const double w = A::argNumber(c, "w").value_or(1280), h = A::argNumber(c, "h").value_or(800);
        // Sizes out of any screen's range are not asked of the window.
        if (w >= 1 && h >= 1 && w <= 16384 && h <= 16384) hooks_.resizeMainWindow(static_cast<int>(w), static_cast<int>(h));
        reply(A::ok());
    } else {
        return false;
    }
    return true;
}

}  // namespace ambrelle
