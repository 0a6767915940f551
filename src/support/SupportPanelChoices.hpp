#pragma once
// What the support panel shows, decided without a display so it can be checked by table.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/SupportAttachment.hpp"
#include "support/SupportPayload.hpp"
#include "support/SupportReplyDrafts.hpp"
#include "support/SupportWire.hpp"

namespace ambrelle::SupportPanelChoices {

// The chip's colour, from the brand palette.
enum class Tone { muted, pink, cyan };

struct ChipLook {
    std::string text;
    std::string symbol;
    Tone tone = Tone::muted;
    double opacity = 1;  // of the colour, for a closed ticket dimmed
    bool operator==(const ChipLook&) const = default;
};

ChipLook chip(const SupportTicket& ticket);
// The chip as the automation folder reports it: waitingForUs, waitingForYou, closed, fixed("1.2").
std::string chipName(const SupportTicket& ticket);
// The new-request form instead of a thread: asked for, or nothing selected.
bool showsForm(bool showNew, const std::optional<std::string>& selectedID);

// A button's title and whether it can be pressed.
struct Button {
    std::string title;
    bool enabled = false;
    bool operator==(const Button&) const = default;
};

// --- Sidebar ---

// What stands above the rows: the loading mark, the empty text, or nothing.
enum class ListStatus { loading, empty, none };
ListStatus listStatus(bool loadingList, bool noTickets);
// Its own flag, or a reply the poll found.
bool rowUnread(const SupportTicket& ticket, const std::set<std::string>& unreadIDs);
bool rowSelected(const SupportTicket& ticket, const std::optional<std::string>& selectedID);
// The last message's preview, after support's name when support wrote it; none without one.
std::optional<std::string> rowPreview(const SupportTicket& ticket);
// How long ago, in words: "now", "5 minutes ago", "yesterday", "in 2 hours".
std::string relativeTime(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now);

// --- Thread ---

enum class ThreadShows { thread, error, loading };
ThreadShows threadShows(bool hasThread, bool hasError);
// A closed or fixed request, which the next message reopens.
bool showsReopenNote(const std::string& status);
enum class FixAction { none, updateNow, upToDate };
// None without a fix text; else whether the running studio still needs the fix.
FixAction fixAction(const SupportTicket& ticket, const std::optional<std::string>& runningVersion);
// The service's expected answer time, only on the request just created.
bool showsExpectation(const std::optional<std::string>& lastExpect, const std::optional<std::string>& selectedID,
                      const std::string& ticketID);
// A stored attachment name without the service's "<letters or digits>-<digits>-" prefix.
std::string attachmentName(const std::string& stored);
std::string attachmentLine(const std::vector<std::string>& stored);
// "You", or support's name.
std::string authorName(const SupportMessage& message);
// Abbreviated month, day, hour and minute with AM/PM in `zone` (empty: local time); empty when
// the time does not read.
std::string messageTime(const std::optional<std::string>& at, const std::string& zone = "");
// The composer's add button: room for one more screenshot.
bool canAddScreenshot(std::size_t held);
Button replySend(const SupportReplyDrafts& replies, const std::string& ticketID);

// --- New request form ---

// A picker only for kinds with at least two categories.
bool showsCategoryPicker(const std::string& kind);
Button formSend(bool sendable, bool sending);
bool seeWhatsSentEnabled(bool preparing, bool sending);
// Cancel goes back to a thread, so there must be one to go back to.
bool showsCancel(const std::optional<std::string>& selectedID);
// What Send does: send, show the missing-fields text, or nothing while a send is on its way.
enum class SendRule { start, missing, busy };
SendRule sendRule(bool sendable, bool sending);
// The panel's buttons driven from outside; other texts do nothing.
enum class UiAction { preview, closePreview, send, close };
std::optional<UiAction> uiAction(const std::string& text);
// The small caption above a field: upper case in the user's locale.
std::string caption(const std::string& text);

// --- Preview sheet ---

// A subject of at least 3 characters and a non-empty body, both texts in the body.
bool previewSendEnabled(const nlohmann::json& body);
// "name · 245.0 kB".
std::string attachmentCaption(const SupportAttachment& attachment);

// --- Support code sheet ---

// The body a send of this moment carries, as the sheet shows it.
std::string codePreview(const nlohmann::json& diagnostics, const std::string& code);
// None once sent: the button goes away.
std::optional<Button> codeSend(bool sending, bool sent, const std::string& code);
enum class CodeStatus { none, error, sent };
CodeStatus codeStatus(const std::optional<std::string>& error, bool sent);
// New studio facts replace the document only while nothing is being or has been sent.
bool codeTakesNewFacts(bool sending, bool sent);

// --- Top bar ---

// The unread count on the support button; none below 1.
std::optional<std::string> badgeText(std::int64_t unread);

}  // namespace ambrelle::SupportPanelChoices
