/*
 * Turns tickets, drafts and form flags into the texts, symbols, flags and enum values the support
 * panel shows. Each function works from its arguments alone and keeps no state between calls, so
 * there is no order to follow. Ticket state and version checks come from SupportStatus, the code
 * sheet's body from SupportPayload, and a reply's readiness from SupportReplyDrafts. Where two
 * inputs compete, such as an error and a loaded thread, the order of the tests decides which one
 * shows.
 */
#include "support/SupportPanelChoices.hpp"

#include <glib.h>

#include <regex>

#include "support/SupportCodes.hpp"
#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::SupportPanelChoices {

using K = SupportStatus::Chip::Kind;

ChipLook chip(const SupportTicket& ticket) {
    const auto c = SupportStatus::chip(ticket);
    switch (c.kind) {
        case K::waitingForUs: return {Copy::Support::waitingForUs(), "clock", Tone::muted, 1};
        case K::waitingForYou: return {Copy::Support::waitingForYou(), "arrowshape.turn.up.left.fill", Tone::pink, 1};
        case K::fixed: return {Copy::Support::fixedIn(c.version), "checkmark.seal.fill", Tone::cyan, 1};
        case K::closed: return {Copy::Support::closed(), "archivebox", Tone::muted, 0.7};
    }
    // The switch has no default, so a compiler can warn when a Kind is added. This return covers a
    // value outside the four.
    return {Copy::Support::waitingForUs(), "clock", Tone::muted, 1};
}

std::string chipName(const SupportTicket& ticket) {
    const auto c = SupportStatus::chip(ticket);
    switch (c.kind) {
        case K::waitingForUs: return "waitingForUs";
        case K::waitingForYou: return "waitingForYou";
        case K::closed: return "closed";
        // A fixed ticket without a fixed_in still reports as fixed(""), because
        // SupportStatus::chip puts an empty version in its place.
        case K::fixed: return "fixed(\"" + c.version + "\")";
    }
    return "waitingForUs";
}

bool showsForm(bool showNew, const std::optional<std::string>& selectedID) { return showNew || !selectedID; }

ListStatus listStatus(bool loadingList, bool noTickets) {
    // Loading is tested first, so an empty list does not claim there are no tickets while the
    // answer is still on its way.
    if (loadingList) return ListStatus::loading;
    return noTickets ? ListStatus::empty : ListStatus::none;
}

bool rowUnread(const SupportTicket& ticket, const std::set<std::string>& unreadIDs) {
    return ticket.unread || unreadIDs.count(ticket.id) > 0;
}

bool rowSelected(const SupportTicket& ticket, const std::optional<std::string>& selectedID) {
    return selectedID && *selectedID == ticket.id;
}

std::optional<std::string> rowPreview(const SupportTicket& ticket) {
    if (!ticket.last_message) return std::nullopt;
    if (ticket.last_message->author == "support") return Copy::Support::supportName() + ": " + ticket.last_message->preview;
    return ticket.last_message->preview;
}

std::string relativeTime(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // The cast cuts toward zero, so less than a second in either direction becomes 0 and reads as
    // "now".
    const long long d = duration_cast<seconds>(now - then).count();
    const bool past = d >= 0;
    const long long a = past ? d : -d;
    struct Unit {
        long long seconds;
        const char* pastMany;
        const char* pastOne;
        const char* futureMany;
        const char* futureOne;
        const char* lastNamed;  // "yesterday": one unit, named
        const char* nextNamed;
    };
    // Largest unit first, since the loop takes the first that fits. A month counts as 30 days and
    // a year as 365, so 364 days read as 12 months.
    static const Unit units[] = {
        {31536000, "%lld years ago", "%lld year ago", "in %lld years", "in %lld year", "last year", "next year"},
        {2592000, "%lld months ago", "%lld month ago", "in %lld months", "in %lld month", "last month", "next month"},
        {604800, "%lld weeks ago", "%lld week ago", "in %lld weeks", "in %lld week", "last week", "next week"},
        {86400, "%lld days ago", "%lld day ago", "in %lld days", "in %lld day", "yesterday", "tomorrow"},
        {3600, "%lld hours ago", "%lld hour ago", "in %lld hours", "in %lld hour", nullptr, nullptr},
        {60, "%lld minutes ago", "%lld minute ago", "in %lld minutes", "in %lld minute", nullptr, nullptr},
        {1, "%lld seconds ago", "%lld second ago", "in %lld seconds", "in %lld second", nullptr, nullptr},
    };
    if (a < 1) return L("now");
    for (const auto& u : units) {
        if (a < u.seconds) continue;
        // Whole units only, rounded down: 90 seconds are 1 minute, and 47 hours are 1 day, which
        // reads "yesterday" or "tomorrow".
        const long long n = a / u.seconds;
        if (n == 1 && u.lastNamed) return L(past ? u.lastNamed : u.nextNamed);
        return past ? LP(u.pastMany, n, u.pastOne) : LP(u.futureMany, n, u.futureOne);
    }
    // Not reached in practice: from 1 second up, the last row matches.
    return L("now");
}

ThreadShows threadShows(bool hasThread, bool hasError) {
    // A loaded thread stays on screen even when an error is set as well; the error shows only when
    // there is no thread.
    if (hasThread) return ThreadShows::thread;
    return hasError ? ThreadShows::error : ThreadShows::loading;
}

bool showsReopenNote(const std::string& status) { return status == "closed" || status == "fixed"; }

FixAction fixAction(const SupportTicket& ticket, const std::optional<std::string>& runningVersion) {
    // The fix text decides, not the ticket's state. With a text but no readable number in
    // fixed_in, needsUpdate is false and the result is upToDate.
    if (!ticket.fix_text) return FixAction::none;
    return SupportStatus::needsUpdate(runningVersion, ticket.fixed_in) ? FixAction::updateNow : FixAction::upToDate;
}

bool showsExpectation(const std::optional<std::string>& lastExpect, const std::optional<std::string>& selectedID,
                      const std::string& ticketID) {
    return lastExpect && selectedID && *selectedID == ticketID;
}

std::string attachmentName(const std::string& stored) {
    // Built once, on the first call. The pattern is anchored and applied once, so
    // "ab12-1700-shot-1.png" becomes "shot-1.png", while "Shot-1.png" stays whole.
    static const std::regex prefix("^[a-z0-9]+-[0-9]+-");
    std::smatch m;
    if (std::regex_search(stored, m, prefix)) return stored.substr(static_cast<std::size_t>(m.length(0)));
    return stored;
}

std::string attachmentLine(const std::vector<std::string>& stored) {
    std::string out;
    for (const auto& s : stored) {
        if (!out.empty()) out += ", ";
        out += attachmentName(s);
    }
    return out;
}

std::string authorName(const SupportMessage& message) {
    return message.fromSupport() ? Copy::Support::supportName() : Copy::Support::you();
}

std::string messageTime(const std::optional<std::string>& at, const std::string& zone) {
    if (!at) return "";
    auto when = SupportTime::parse(*at);
    if (!when) return "";
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(when->time_since_epoch()).count();
    GTimeZone* tz = zone.empty() ? g_time_zone_new_local() : g_time_zone_new_identifier(zone.c_str());
    // GLib gives null for a zone identifier it does not know; the time is then shown in UTC.
    if (!tz) tz = g_time_zone_new_utc();
    GDateTime* utc = g_date_time_new_from_unix_utc(secs);
    // Null when the seconds lie outside what GDateTime can hold; the text then stays empty. Both
    // date objects and the zone are owned here and released below.
    GDateTime* local = utc ? g_date_time_to_timezone(utc, tz) : nullptr;
    std::string out;
    if (local) {
        if (gchar* s = g_date_time_format(local, "%b %-d, %-l:%M %p")) {
            out = s;
            g_free(s);
        }
        g_date_time_unref(local);
    }
    if (utc) g_date_time_unref(utc);
    g_time_zone_unref(tz);
    return out;
}

bool canAddScreenshot(std::size_t held) { return held < SupportBudget::maxImages; }

Button replySend(const SupportReplyDrafts& replies, const std::string& ticketID) {
    return {replies.isSending(ticketID) ? Copy::Support::sending() : Copy::Support::send(), replies.canSend(ticketID)};
}

bool showsCategoryPicker(const std::string& kind) { return Copy::Support::categoriesOf(kind).size() >= 2; }

Button formSend(bool sendable, bool sending) {
    return {sending ? Copy::Support::sending() : Copy::Support::send(), sendable && !sending};
}

bool seeWhatsSentEnabled(bool preparing, bool sending) { return !preparing && !sending; }

bool showsCancel(const std::optional<std::string>& selectedID) { return selectedID.has_value(); }

SendRule sendRule(bool sendable, bool sending) {
    // Missing fields are reported even while a send is running, so busy is returned only for a
    // form that is complete.
    if (!sendable) return SendRule::missing;
    return sending ? SendRule::busy : SendRule::start;
}

std::optional<UiAction> uiAction(const std::string& text) {
    if (text == "preview") return UiAction::preview;
    if (text == "close_preview") return UiAction::closePreview;
    if (text == "send") return UiAction::send;
    if (text == "close") return UiAction::close;
    return std::nullopt;
}

std::string caption(const std::string& text) {
    gchar* up = g_utf8_strup(text.c_str(), -1);
    std::string out = up ? up : text;
    g_free(up);
    return out;
}

bool previewSendEnabled(const nlohmann::json& body) {
    // A missing key, a value that is not a string and a body that is not an object all read as
    // empty, so the check does not throw.
    auto text = [&](const char* key) -> std::string {
        if (!body.is_object()) return "";
        auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : "";
    };
    const std::string subject = text("subject");
    // Counts characters, not bytes: "éé" takes 4 bytes but is 2 characters, too short to send.
    // g_utf8_strlen needs valid UTF-8, so other input falls back to its byte count.
    const auto chars = g_utf8_validate(subject.data(), static_cast<gssize>(subject.size()), nullptr)
                           ? g_utf8_strlen(subject.c_str(), static_cast<gssize>(subject.size()))
                           : static_cast<glong>(subject.size());
    return chars >= 3 && !text("body").empty();
}

std::string attachmentCaption(const SupportAttachment& attachment) {
    gchar* size = g_format_size(static_cast<guint64>(attachment.data.size()));
    std::string out = attachment.name + " \u00B7 " + size;
    g_free(size);
    return out;
}

std::string codePreview(const nlohmann::json& diagnostics, const std::string& code) {
    // A code that normalize does not accept is left out of the body, so the preview then shows the
    // diagnostics alone.
    return SupportPayload::preview(SupportPayload::diagnostics(diagnostics, SupportCodes::normalize(code)));
}

std::optional<Button> codeSend(bool sending, bool sent, const std::string& code) {
    if (sent) return std::nullopt;
    // Uses the same normalize as codePreview, so the button is enabled only when the preview
    // carries a code.
    return Button{sending ? Copy::Support::sending() : Copy::Support::send(),
                  !sending && SupportCodes::normalize(code).has_value()};
}

CodeStatus codeStatus(const std::optional<std::string>& error, bool sent) {
    // An error wins over an earlier success.
    if (error) return CodeStatus::error;
    return sent ? CodeStatus::sent : CodeStatus::none;
}

bool codeTakesNewFacts(bool sending, bool sent) { return !sending && !sent; }

std::optional<std::string> badgeText(std::int64_t unread) {
    if (unread < 1) return std::nullopt;
    // Singular and plural share one format, as the badge is only the number.
    return LP("%lld", unread, "%lld");
}

}  // namespace ambrelle::SupportPanelChoices
