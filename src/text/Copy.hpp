#pragma once
// The text catalogue: every user text of the application, one namespace per screen or feature.
// The English text is the lookup key and is used character for character.
//
// A text entry is a function returning the looked-up text, computed once on first use and kept
// (Copy::Plan::title()). A function entry with arguments formats on every call; integer
// arguments fill their %@ as plain digits. Count texts choose their singular or plural form.
// Collections are built once on first use.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ambrelle::Copy {

namespace Plan {
const std::string& title();
const std::string& lead();
const std::string& install();
const std::string& installStudioOnly();
const std::string& checkAgain();
const std::string& freeOnDisk();
const std::string& needed();
const std::string& download();
// "short" is a keyword here.
std::string short_(const std::string& size);
std::string shortModels(const std::string& size);
// The looked-up text of a plan status code; an unknown code comes back unchanged.
std::string status(const std::string& code);
const std::string& inBackground();
// Plan item id -> name.
const std::map<std::string, std::string>& names();
}  // namespace Plan

namespace Setup {
const std::string& title();
const std::string& lead();
const std::string& doneTitle();
const std::string& doneLead();
const std::string& failedTitle();
const std::string& resume();
const std::string& showLog();
const std::string& stop();
const std::string& details();
std::string eta(const std::string& done, const std::string& total, const std::string& rate, const std::string& left);
// Setup step id -> title.
const std::map<std::string, std::string>& titles();
}  // namespace Setup

namespace SetupFlow {
const std::string& kicker();
const std::string& title();
const std::string& accent();
const std::string& hideDetails();
// The friendly line of a setup step for the onboarding list; none where the step shows its own detail.
std::optional<std::string> friendly(const std::string& id, const std::string& status);
// Steps the onboarding list leaves out unless they fail.
const std::set<std::string>& quiet();
}  // namespace SetupFlow

namespace Ready {
const std::string& title();
const std::string& lead();
const std::string& leadReady();
const std::string& leadLibrary();
const std::string& leadDeferred();
const std::string& cta();
}  // namespace Ready

namespace Quick {
const std::string& opening();
std::string openCurrent(const std::string& version);
const std::string& updateLater();
}  // namespace Quick

namespace Intro {
const std::string& skip();
}  // namespace Intro

namespace Welcome {
const std::string& kicker();
const std::string& title();
const std::string& accent();
const std::string& lead();
const std::string& cta();
const std::string& backTitle();
const std::string& backAccent();
// What was found in Pinokio; counts are grouped as the user's locale does.
std::string backLead(long long creations, long long loras);
}  // namespace Welcome

namespace YourMac {
const std::string& kicker();
const std::string& title();
const std::string& accent();
const std::string& chip();
const std::string& memory();
const std::string& free();
std::string summary(long long memoryGB, long long supported, long long total);
std::string needs(long long gb);
const std::string& cta();
const std::string& back();
struct Feature {
    int min;  // least memory in GB
    std::string title;
};
// In order of the memory they need.
const std::vector<Feature>& features();
}  // namespace YourMac

namespace PlanStep {
const std::string& kicker();
const std::string& title();
const std::string& accent();
const std::string& checking();
const std::string& pinokioKicker();
const std::string& pinokioTitle();
const std::string& pinokioAccent();
const std::string& creations();
const std::string& loras();
const std::string& models();
const std::string& pinokioLead();
std::string now(const std::string& size);
std::string roomLater(const std::string& size, const std::string& free);
const std::string& startStudio();
std::string background(const std::string& size);
const std::string& nothingBackground();
std::string space(const std::string& free);
const std::string& startPinokio();
const std::string& start();
const std::string& choose();
const std::string& hideChoose();
const std::string& details();
const std::string& hideDetails();
}  // namespace PlanStep

namespace LTXTerms {
const std::string& title();
const std::string& summary();
// The four use restrictions, in order.
const std::vector<std::string>& terms();
const std::string& fullLicence();
const std::string& aup();
const std::string& accept();
const std::string& saveFailed();
}  // namespace LTXTerms

namespace Studio {
std::string stopped(std::int32_t status);
const std::string& couldNotStart();
const std::string& tookTooLong();
const std::string& lowDisk();
const std::string& importIncomplete();
const std::string& alreadyRunning();
}  // namespace Studio

namespace Remote {
const std::string& keyTitle();
std::string keyBody(const std::string& detail);
}  // namespace Remote

namespace Models {
const std::string& downloadingTitle();
const std::string& lead();
const std::string& starting();
const std::string& pause();
const std::string& resume();
const std::string& pausedTitle();
const std::string& deferredTitle();
const std::string& deferredLead();
const std::string& download();
std::string pausedLead(long long count);
const std::string& failedTitle();
const std::string& readyTitle();
const std::string& incomplete();
const std::string& studioFetching();
const std::string& otherDownload();
const std::string& hide();
const std::string& needsSetupTitle();
const std::string& needsSetupLead();
const std::string& finishSetup();
std::string pill(long long percent);
}  // namespace Models

namespace FirstClip {
const std::string& prompt();
const std::string& title();
const std::string& lead();
const std::string& make();
const std::string& skip();
const std::string& renderingTitle();
const std::string& renderingNote();
const std::string& queued();
const std::string& rendering();
const std::string& doneTitle();
const std::string& doneLead();
const std::string& watch();
const std::string& reveal();
const std::string& close();
const std::string& failedTitle();
const std::string& retry();
const std::string& couldNotStart();
std::string didNotFinish(const std::string& detail);
}  // namespace FirstClip

namespace Storage {
const std::string& thisMac();
const std::string& section();
std::string whereNow(const std::string& place);
std::string freeOn(const std::string& free, const std::string& drive);
const std::string& help();
const std::string& moveToDrive();
const std::string& moveBack();
const std::string& busyRender();
const std::string& busySetup();
std::string missingNow(const std::string& drive);
const std::string& pickerMessage();
const std::string& pickerButton();
std::string confirmTitle(const std::string& destination);
std::string confirmToDrive(const std::string& size, const std::string& drive, const std::string& source);
std::string confirmBack(const std::string& size, const std::string& drive);
const std::string& confirmMove();
const std::string& cancel();
std::string moving(const std::string& destination);
std::string movingLead(const std::string& destination);
std::string movingBytes(const std::string& done, const std::string& total);
const std::string& stop();
std::string moved(const std::string& destination);
std::string movedLeftover(const std::string& path);
std::string failed(const std::string& reason);
const std::string& stopped();
const std::string& cannotWrite();
std::string clash(const std::string& item);
std::string checkFailed(const std::string& item);
const std::string& insidePinokio();
const std::string& insideStudio();
const std::string& alreadyThere();
const std::string& nested();
std::string readOnly(const std::string& drive);
std::string noRoom(const std::string& need, const std::string& free, const std::string& drive);
std::string needsMacFormat(const std::string& drive);
std::string fileTooBig(const std::string& drive);
std::string driveMissingMove(const std::string& drive);
std::string setupRow(const std::string& place);
const std::string& change();
const std::string& chooseDrive();
const std::string& useThisMac();
std::string spaceSplit(const std::string& freeHere, const std::string& freeThere, const std::string& drive);
std::string missingLead(const std::string& drive);
const std::string& downloadNote();
std::string unrepairedLinks(long long count);
}  // namespace Storage

namespace Pinokio {
const std::string& offerTitle();
std::string offerBody(long long count);
const std::string& offerUse();
const std::string& offerLater();
const std::string& alsoBring();
// Optional Pinokio folder -> display name.
const std::map<std::string, std::string>& itemNames();
const std::string& keepsOriginals();
std::string missingTitle(const std::string& drive);
std::string missingLead(const std::string& drive);
const std::string& relink();
const std::string& downloadInstead();
const std::string& openWithout();
const std::string& downloadNote();
}  // namespace Pinokio

namespace Support {
// Title of the desktop notification for a new support reply.
const std::string& notificationTitle();
// Status chip.
const std::string& waitingForUs();
const std::string& waitingForYou();
const std::string& closed();
// "Fixed" for an empty version.
std::string fixedIn(const std::string& version);
// Failures of the support service.
const std::string& missing();
const std::string& failed();
const std::string& offline();
// Names the support address (the bundle's "supportEmail").
const std::string& blocked();
const std::string& rateLimited();
const std::string& tooManyOpen();
const std::string& threadTooLong();
const std::string& tooLarge();
const std::string& tokenUnavailable();
const std::string& tokenNotSaved();
const std::string& tooLargeToSend();
const std::string& codeInvalid();
const std::string& codeUnknown();

// The support panel.
const std::string& menu();
std::string menuUnread(long long count);
const std::string& title();
const std::string& listEmpty();
const std::string& haveCode();
const std::string& category();
const std::string& subject();
const std::string& diagnostics();
const std::string& diagnosticsHelp();
const std::string& seeWhatsSent();
const std::string& addScreenshot();
const std::string& screenshotHelp();
const std::string& remove();
const std::string& cancel();
const std::string& send();
const std::string& sending();
const std::string& close();
const std::string& previewTitle();
const std::string& previewLead();
const std::string& replyPlaceholder();
const std::string& reopenNote();
const std::string& updateNow();
const std::string& upToDate();
const std::string& you();
const std::string& bannerTitle();
const std::string& bannerOpen();
const std::string& bannerLater();
const std::string& privacy();
const std::string& reportLink();
const std::string& getHelp();
const std::string& codeTitle();
const std::string& codeLead();
const std::string& codeField();
const std::string& codePlaceholder();
const std::string& codeSent();
const std::string& askTitle();
const std::string& askHint();
const std::string& bugTitle();
const std::string& bugHint();
const std::string& featureTitle();
const std::string& featureHint();
// The author of support's messages: the vendor, a middle dot, the product. Never looked up.
const std::string& supportName();
std::string privacyURL();

// By request kind: "question", "bug" or "feature" (SupportKinds::raw).
const std::string& title(const std::string& kind);
const std::string& hint(const std::string& kind);
// A symbol name, never looked up.
std::string icon(const std::string& kind);
std::string subjectPlaceholder(const std::string& kind);
std::string bodyLabel(const std::string& kind);
std::string bodyPlaceholder(const std::string& kind);
// The category keys a kind offers, in catalogue order: none for a feature request.
std::vector<std::pair<std::string, std::string>> categoriesOf(const std::string& kind);

// Category key and display name, in the order the pickers show them.
const std::vector<std::pair<std::string, std::string>>& categories();
// The row's name, else the key with each word capitalised.
std::string categoryName(const std::string& key);
}  // namespace Support

namespace TopBar {
const std::string& support();
const std::string& supportHelp();
std::string supportUnread(long long count);
}  // namespace TopBar

namespace About {
const std::string& tagline();
// The credit line naming the maker: the bundle property "aboutCredit".
const std::string& by();
const std::string& modelLicences();
// The maker's web address as a link label (the site's host), not looked up.
const std::string& site();
const std::string& github();
const std::string& licences();
const std::string& thirdParty();
}  // namespace About

namespace Update {
const std::string& check();
const std::string& renderTitle();
const std::string& renderBody();
const std::string& renderWait();
const std::string& renderStop();
const std::string& quitRenderTitle();
const std::string& quitRenderBody();
const std::string& quitRenderKeep();
const std::string& quitRenderQuit();
}  // namespace Update

namespace Rollback {
std::string line(const std::string& version);
const std::string& toLatest();
const std::string& unavailable();
const std::string& offline();
const std::string& needsApp();
std::string failed(const std::string& version);
}  // namespace Rollback

namespace Reports {
const std::string& toggle();
const std::string& toggleHelp();
const std::string& menu();
const std::string& sheetTitle();
const std::string& sheetLead();
const std::string& noteLabel();
const std::string& previewLabel();
const std::string& send();
const std::string& cancel();
const std::string& sent();
const std::string& queued();
}  // namespace Reports

namespace Settings {
const std::string& statsTitle();
const std::string& statsHelp();
const std::string& reports();
const std::string& updates();
const std::string& updateRepair();
const std::string& updateAutomatically();
const std::string& updateAutomaticallyHelp();
const std::string& update();
const std::string& whatsNew();
std::string updateAvailable(const std::string& version);
const std::string& beta();
const std::string& betaHelp();
}  // namespace Settings

}  // namespace ambrelle::Copy
