// The support center and the support panel.
#include <glib.h>

#include <algorithm>

#include "app/SiteLink.hpp"
#include "platform/Bundle.hpp"
#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::Copy::Support {

// Texts without arguments sit in a function-local static: the first call looks the English up as
// the key, and later calls return the same string by reference. The language table must therefore
// be in place before the first call; a text already held keeps its language.
const std::string& notificationTitle() {
    static const std::string v = L("Ambrelle support replied");
    return v;
}

const std::string& waitingForUs() {
    static const std::string v = L("Waiting for us");
    return v;
}
const std::string& waitingForYou() {
    static const std::string v = L("Waiting for you");
    return v;
}
const std::string& closed() {
    static const std::string v = L("Closed");
    return v;
}
// Looked up on every call because the version varies: "1.4" gives "Fixed in 1.4". An empty version
// gets a text of its own, so the sentence never ends in a bare "in".
std::string fixedIn(const std::string& version) {
    if (version.empty()) return L("Fixed");
    return LF("Fixed in %@", version);
}

// The minimum of 3 characters is written into the text, which is also the lookup key. Changing the
// number makes a new key, and translations filed under the old wording no longer match.
const std::string& missing() {
    static const std::string v = L("Subject or description incomplete; add a subject of at least 3 characters and describe what happened.");
    return v;
}
const std::string& failed() {
    static const std::string v = L("Couldn't reach support; try sending again in a moment.");
    return v;
}
// The text promises that the draft is kept and names the Send button, so its wording has to stay
// in step with the window and with the label in send().
const std::string& offline() {
    static const std::string v = L("You're offline; your draft stays in this window. Reconnect and press Send again.");
    return v;
}
const std::string& rateLimited() {
    static const std::string v = L("Request limit reached for now; try again later.");
    return v;
}
// The limit of 10 is plain text here, not an argument, so it has to be edited by hand together
// with the limit it describes.
const std::string& tooManyOpen() {
    static const std::string v = L("You've reached the limit of 10 open requests; reply in one or wait for one to close.");
    return v;
}
const std::string& threadTooLong() {
    static const std::string v = L("This thread is too long; start a new request.");
    return v;
}
const std::string& tooLarge() {
    static const std::string v = L("Your request is too large; remove a screenshot or shorten the text, then press Send again.");
    return v;
}
// For a failed read of the Keychain item; tokenNotSaved() is for a failed write. Both say nothing
// was sent, so they fit only failures that happen before the request goes out.
const std::string& tokenUnavailable() {
    static const std::string v = L("Couldn't read Ambrelle's support sign-in from the Keychain. Unlock your Mac or allow access, then try again. Nothing was sent.");
    return v;
}
const std::string& tokenNotSaved() {
    static const std::string v = L("Couldn't save Ambrelle's support sign-in to the Keychain, so nothing was sent. Try again.");
    return v;
}
// The address fills %@ after the lookup, so the translation key stays the same whatever address
// the bundle names. The finished text, address included, is then kept like the others.
const std::string& blocked() {
    static const std::string v = LF("Support is not available from this Mac. Email %@.",
                                    platform::Bundle::property("supportEmail", "support@ambrelle.app"));
    return v;
}

// Defines one function per fixed text, each with its own static, in the same form as the functions
// written out above. The English goes to L(), not to a formatter, so a percent sign in it would
// show as written. The macro is undefined after the list to keep it out of the code that follows.
#define AMBRELLE_FIXED(fn, english)              \
    const std::string& fn() {                    \
        static const std::string v = L(english); \
        return v;                                \
    }

// Some of these texts depend on each other: codeInvalid describes the same shape that
// codePlaceholder shows, S- and then eight characters, and bannerTitle shares its key with
// notificationTitle(), so one translation serves both.
AMBRELLE_FIXED(tooLargeToSend, "Too large to send, even with the screenshots shrunk. Remove a screenshot or shorten the text. Nothing was sent.")
AMBRELLE_FIXED(codeInvalid, "That code doesn't look right. It starts with S- followed by 8 letters and numbers.")
AMBRELLE_FIXED(codeUnknown, "This code is not valid any more. Reply to Support's email and ask for a new one.")
AMBRELLE_FIXED(menu, "Support\u2026")
AMBRELLE_FIXED(title, "Support")
AMBRELLE_FIXED(listEmpty, "No requests yet.")
AMBRELLE_FIXED(haveCode, "Have a code from Support?")
AMBRELLE_FIXED(category, "Category")
AMBRELLE_FIXED(subject, "Subject")
AMBRELLE_FIXED(diagnostics, "Include diagnostics so we can help faster (recommended)")
AMBRELLE_FIXED(diagnosticsHelp, "Your Ambrelle version, Mac, memory and free disk, which models are installed, your last 10 jobs (model, size, length, how long they took, how they ended) and recent error lines. Never your prompts, pictures, videos, file names, folder paths.")
AMBRELLE_FIXED(seeWhatsSent, "See what's sent")
AMBRELLE_FIXED(addScreenshot, "Add screenshot\u2026")
AMBRELLE_FIXED(screenshotHelp, "Up to 3 PNG or JPEG screenshots. Large ones are shrunk to fit.")
AMBRELLE_FIXED(remove, "Remove")
AMBRELLE_FIXED(cancel, "Cancel")
AMBRELLE_FIXED(send, "Send")
AMBRELLE_FIXED(sending, "Sending\u2026")
AMBRELLE_FIXED(close, "Close")
AMBRELLE_FIXED(previewTitle, "What will be sent")
AMBRELLE_FIXED(previewLead, "Review the information below before sending. Screenshots appear above.")
AMBRELLE_FIXED(replyPlaceholder, "Write a reply\u2026")
AMBRELLE_FIXED(reopenNote, "A new message reopens this request.")
AMBRELLE_FIXED(updateNow, "Update now")
AMBRELLE_FIXED(upToDate, "Ambrelle is up to date")
AMBRELLE_FIXED(you, "You")
AMBRELLE_FIXED(bannerTitle, "Ambrelle support replied")
AMBRELLE_FIXED(bannerOpen, "Open")
AMBRELLE_FIXED(bannerLater, "Later")
AMBRELLE_FIXED(privacy, "Privacy")
AMBRELLE_FIXED(reportLink, "Send a problem report instead")
AMBRELLE_FIXED(getHelp, "Get help")
AMBRELLE_FIXED(codeTitle, "Send my diagnostics")
AMBRELLE_FIXED(codeLead, "Support asked for details about your Mac to answer your email. This sends the information below to that request, nothing else.")
AMBRELLE_FIXED(codeField, "Code from Support")
AMBRELLE_FIXED(codePlaceholder, "S-XXXXXXXX")
AMBRELLE_FIXED(codeSent, "Sent. Support can see your diagnostics now.")
AMBRELLE_FIXED(askTitle, "Ask a question")
AMBRELLE_FIXED(askHint, "How something works, or where to find it.")
AMBRELLE_FIXED(bugTitle, "Report a bug")
AMBRELLE_FIXED(bugHint, "Something broke or looks wrong. Tell us what happened.")
AMBRELLE_FIXED(featureTitle, "Request a feature")
AMBRELLE_FIXED(featureHint, "An idea you would use. It goes on the feature list.")
#undef AMBRELLE_FIXED

std::string menuUnread(long long count) { return LP("%lld new replies", count, "%lld new reply"); }

// Put together from the bundle's vendor name and a fixed suffix without passing through L(), so it
// reads the same in every language.
const std::string& supportName() {
    static const std::string v = platform::Bundle::property("vendorName", "Support") + " \u00B7 Ambrelle";
    return v;
}

std::string privacyURL() { return SiteLink::url("/privacy/#support", "privacy", "support-window"); }

// Overloads the title() without arguments, which names the window. "question" and "feature" are
// matched exactly; "bug" and every other value, the empty string included, fall through to the bug
// text. The other functions that take a kind and return one text use the same fallback, so a new
// kind needs a branch in each of them.
const std::string& title(const std::string& kind) {
    if (kind == "question") return askTitle();
    if (kind == "feature") return featureTitle();
    return bugTitle();
}
const std::string& hint(const std::string& kind) {
    if (kind == "question") return askHint();
    if (kind == "feature") return featureHint();
    return bugHint();
}
// These are symbol names, not user texts, so they must not go through the lookup.
std::string icon(const std::string& kind) {
    if (kind == "question") return "questionmark.bubble";
    if (kind == "feature") return "lightbulb";
    return "ladybug";
}
std::string subjectPlaceholder(const std::string& kind) {
    if (kind == "question") return L("Example: Where do my finished clips go?");
    if (kind == "feature") return L("Example: Batch export to a folder");
    // A plain text, not a format: one percent sign.
    return L("Example: Render stops at 40%");
}
std::string bodyLabel(const std::string& kind) {
    if (kind == "question") return L("Your question");
    if (kind == "feature") return L("What would you like, and why?");
    return L("What happened?");
}
std::string bodyPlaceholder(const std::string& kind) {
    if (kind == "question") return L("Ask it the way you would ask a friend.");
    if (kind == "feature") return L("Describe what you want to be able to do.");
    return L("What did you try, what did you expect, and what happened?");
}

// Pairs of a fixed key and its translated label. Code compares the keys, which stay the same in
// every language; only the labels are for display. The row order is also the order in which
// categoriesOf() returns its choices.
const std::vector<std::pair<std::string, std::string>>& categories() {
    static const std::vector<std::pair<std::string, std::string>> v = {
        {"bug", L("Bug or error")},
        {"render", L("Render problem")},
        {"install", L("Installation or setup")},
        {"update", L("Updates")},
        {"models", L("Models and downloads")},
        {"licence", L("Licence")},
        {"billing", L("Billing or refund")},
        {"feature", L("Feature request")},
        {"account", L("Account")},
        {"other", L("Other")},
    };
    return v;
}

// Picks the categories that belong to one kind of request. "feature" and unknown kinds select no
// keys and give an empty list, so a caller must be ready for having nothing to choose from.
std::vector<std::pair<std::string, std::string>> categoriesOf(const std::string& kind) {
    std::vector<std::string> keys;
    // A category added to categories() stays out of both lists until its key is named here as
    // well.
    if (kind == "question") keys = {"licence", "billing", "account", "other"};
    else if (kind == "bug") keys = {"bug", "render", "install", "update", "models"};
    std::vector<std::pair<std::string, std::string>> out;
    if (keys.empty()) return out;
    // Walking the full table instead of the keys keeps the table's order and takes the labels from
    // one place. A key without a row is skipped silently.
    for (const auto& row : categories())
        if (std::find(keys.begin(), keys.end(), row.first) != keys.end()) out.push_back(row);
    return out;
}

// A known key gives its translated label. An unknown key is made readable instead of being
// dropped: each run of letters and digits gets a capital first and lower case after, so
// "needs_INFO" becomes "Needs_Info".
std::string categoryName(const std::string& key) {
    for (const auto& row : categories())
        if (row.first == key) return row.second;
    // The GLib calls below require valid UTF-8 and could step past the end on a broken sequence,
    // so invalid bytes are returned untouched. Validation with a length also refuses embedded
    // NULs, so the loop's stop at NUL is the real end of the key.
    if (!g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)) return key;
    std::string out;
    bool start = true;
    for (const char* p = key.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        gunichar shown = start ? g_unichar_totitle(c) : g_unichar_tolower(c);
        // Anything that is neither letter nor digit starts a new word. A digit counts as part of
        // the word, so "3D" becomes "3d".
        start = !g_unichar_isalnum(c);
        // g_unichar_to_utf8 writes at most 6 bytes and no terminator, which is why the returned
        // length is passed to append.
        char buf[8];
        out.append(buf, static_cast<size_t>(g_unichar_to_utf8(shown, buf)));
    }
    return out;
}

}  // namespace ambrelle::Copy::Support
