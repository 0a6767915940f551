// The support center.
#include "platform/Bundle.hpp"
#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::Copy::Support {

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
std::string fixedIn(const std::string& version) {
    if (version.empty()) return L("Fixed");
    return LF("Fixed in %@", version);
}

const std::string& missing() {
    static const std::string v = L("Subject or description incomplete; add a subject of at least 3 characters and describe what happened.");
    return v;
}
const std::string& failed() {
    static const std::string v = L("Couldn't reach support; try sending again in a moment.");
    return v;
}
const std::string& offline() {
    static const std::string v = L("You're offline; your draft stays in this window. Reconnect and press Send again.");
    return v;
}
const std::string& rateLimited() {
    static const std::string v = L("Request limit reached for now; try again later.");
    return v;
}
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
const std::string& tokenUnavailable() {
    static const std::string v = L("Couldn't read Ambrelle's support sign-in from the Keychain. Unlock your Mac or allow access, then try again. Nothing was sent.");
    return v;
}
const std::string& tokenNotSaved() {
    static const std::string v = L("Couldn't save Ambrelle's support sign-in to the Keychain, so nothing was sent. Try again.");
    return v;
}
const std::string& blocked() {
    static const std::string v = LF("Support is not available from this Mac. Email %@.",
                                    platform::Bundle::property("supportEmail", "support@ambrelle.app"));
    return v;
}

}  // namespace ambrelle::Copy::Support
