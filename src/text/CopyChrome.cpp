// Top bar, About, updates, rollback, problem reports, settings.
#include "app/SiteLink.hpp"
#include "platform/Bundle.hpp"
#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::Copy {

namespace TopBar {

const std::string& support() {
    // A function-local static is initialised once even when threads race to the first call, and
    // the returned reference stays valid until static destruction at exit. Whatever L returns on
    // that first call is what later callers see.
    static const std::string v = L("Support");
    return v;
}
const std::string& supportHelp() {
    static const std::string v = L("Ask a question or report a problem");
    return v;
}
std::string supportUnread(long long count) {
    // The plural key comes first and the singular last, with the count between them. In English, 3
    // gives "3 new replies from support" and 1 gives "1 new reply from support". Both keys need
    // %lld because the count is a long long.
    return LP("%lld new replies from support", count, "%lld new reply from support");
}

}  // namespace TopBar

namespace About {

const std::string& tagline() {
    static const std::string v = L("Your local AI studio for video, sound, songs and images.");
    return v;
}
const std::string& by() {
    // The bundle's own text serves as the lookup key here, so a changed credit line is also a
    // changed key. The second argument is the fallback credit.
    static const std::string v = L(platform::Bundle::property("aboutCredit", "Made by the Ambrelle team"));
    return v;
}
const std::string& modelLicences() {
    // The wording relies on layout: the licence links have to sit below this line.
    static const std::string v = L("View the licences below.");
    return v;
}
const std::string& site() {
    // The lambda lets the static be computed in several steps and still run only once. With an
    // "https" origin, "://" is found at index 5, so the label starts at index 8. Whatever follows
    // the scheme is kept, including a port if there is one.
    static const std::string v = [] {
        std::string o = SiteLink::origin();
        auto scheme = o.find("://");
        // Without the npos test, an origin lacking a scheme would lose its start: npos + 3 wraps
        // round to 2, and substr would drop the first two characters.
        return scheme == std::string::npos ? o : o.substr(scheme + 3);
    }();
    return v;
}
const std::string& github() {
    static const std::string v = L("View source on GitHub");
    return v;
}
const std::string& licences() {
    static const std::string v = L("Licences");
    return v;
}
const std::string& thirdParty() {
    static const std::string v = L("Third-party licences");
    return v;
}

}  // namespace About

namespace Update {

const std::string& check() {
    // The key ends in the single character "…", not three dots. Typing dots instead would make a
    // different key.
    static const std::string v = L("Check for Updates…");
    return v;
}
const std::string& renderTitle() {
    static const std::string v = L("A render is running");
    return v;
}
const std::string& renderBody() {
    // The text describes two choices, which renderWait() and renderStop() label. Keep the three in
    // step when one is reworded.
    static const std::string v = L(
        "Ambrelle restarts to install the update as soon as this render finishes. You can also stop the render and update now.");
    return v;
}
const std::string& renderWait() {
    static const std::string v = L("Update when it finishes");
    return v;
}
const std::string& renderStop() {
    static const std::string v = L("Stop the render and update now");
    return v;
}
const std::string& quitRenderTitle() {
    static const std::string v = L("Quit while a render is running?");
    return v;
}
const std::string& quitRenderBody() {
    // This is a promise to the user about quitting: the running render is lost, the waiting clips
    // are kept. A change to how the queue is stored has to be checked against it.
    static const std::string v =
        L("Quitting stops the render that is running now. Clips still waiting in the queue stay there for next time.");
    return v;
}
const std::string& quitRenderKeep() {
    static const std::string v = L("Keep rendering");
    return v;
}
const std::string& quitRenderQuit() {
    static const std::string v = L("Quit");
    return v;
}

}  // namespace Update

namespace Rollback {

// Returned by value and built on each call, since a static would freeze the first version passed
// in. In English, "1.4.2" gives "You're on 1.4.2 (rolled back)".
std::string line(const std::string& version) { return LF("You're on %@ (rolled back)", version); }
const std::string& toLatest() {
    static const std::string v = L("Update to latest");
    return v;
}
const std::string& unavailable() {
    static const std::string v = L("That version is not available to go back to. Ambrelle kept the version you have.");
    return v;
}
const std::string& offline() {
    static const std::string v =
        L("Ambrelle could not reach the list of earlier versions. Check your connection and try again.");
    return v;
}
const std::string& needsApp() {
    static const std::string v = L("That version needs a newer Ambrelle app. Update the app first.");
    return v;
}
std::string failed(const std::string& version) {
    return LF("Version %@ could not start on this Mac, so Ambrelle went back to the latest version.", version);
}

}  // namespace Rollback

namespace Reports {

const std::string& toggle() {
    static const std::string v = L("Send problem reports");
    return v;
}
const std::string& toggleHelp() {
    // States the default, the events that lead to a report and what is removed from it, so it must
    // change together with the reporting behaviour. sheetLead() repeats the list of removed items
    // and has to agree.
    static const std::string v = L(
        "Off by default. When on, Ambrelle sends the error and last log lines after an app crash, studio stop or setup failure. It first removes your home folder path, user name, e-mail addresses, tokens and every log line mentioning a prompt. No files, images or videos are sent.");
    return v;
}
const std::string& menu() {
    static const std::string v = L("Send problem report…");
    return v;
}
const std::string& sheetTitle() {
    static const std::string v = L("Send a problem report");
    return v;
}
const std::string& sheetLead() {
    // Names the Send button by its label, so renaming send() means rewording this text as well. It
    // also tells the user that the preview is the exact text of the report.
    static const std::string v = L(
        "Review the exact text below. Your home folder path, user name, e-mail addresses, tokens and every log line mentioning a prompt are removed. No files, images or videos. This report waits until you click Send.");
    return v;
}
const std::string& noteLabel() {
    static const std::string v = L("What happened? (optional)");
    return v;
}
const std::string& previewLabel() {
    static const std::string v = L("What will be sent");
    return v;
}
const std::string& send() {
    static const std::string v = L("Send");
    return v;
}
const std::string& cancel() {
    static const std::string v = L("Cancel");
    return v;
}
const std::string& sent() {
    static const std::string v = L("Sent. Thank you.");
    return v;
}
const std::string& queued() {
    static const std::string v =
        L("Couldn't send yet. Your report is saved and will send automatically when you're back online.");
    return v;
}

}  // namespace Reports

namespace Settings {

const std::string& statsTitle() {
    static const std::string v = L("Share anonymous usage stats");
    return v;
}
const std::string& statsHelp() {
    // The word "only" makes this a complete list. Any further value added to the usage stats has
    // to be named here too.
    static const std::string v = L(
        "Sends only chip, memory, macOS version, engine, render times and failures. Never prompts, files, names or e-mail.");
    return v;
}
const std::string& reports() {
    static const std::string v = L("Problem reports");
    return v;
}
const std::string& updates() {
    static const std::string v = L("Updates");
    return v;
}
const std::string& updateRepair() {
    // Directs the user to a control called Update, which is the text of update(). The two must
    // keep the same word, in translations as well.
    static const std::string v =
        L("Automatic updates are off. Open Settings and choose Update to repair this installation.");
    return v;
}
const std::string& updateAutomatically() {
    static const std::string v = L("Update automatically");
    return v;
}
const std::string& updateAutomaticallyHelp() {
    static const std::string v = L("Applies to Studio and the Mac app. When off, choose when to update.");
    return v;
}
const std::string& update() {
    static const std::string v = L("Update");
    return v;
}
const std::string& whatsNew() {
    static const std::string v = L("What's new");
    return v;
}
// The version fills %@ inside the parentheses, so "2.0" reads "Update available (2.0)" in English.
// An empty version would leave bare parentheses.
std::string updateAvailable(const std::string& version) { return LF("Update available (%@)", version); }
const std::string& beta() {
    static const std::string v = L("Get beta updates");
    return v;
}
const std::string& betaHelp() {
    static const std::string v = L("Beta updates arrive earlier and may be rougher.");
    return v;
}

}  // namespace Settings

}  // namespace ambrelle::Copy
