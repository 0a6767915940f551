// Studio process, Remote Control key, models card and lane, first clip, models location.
#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::Copy {

namespace Studio {

std::string stopped(std::int32_t status) {
    return LF(
        "The studio stopped unexpectedly. Choose Resume setup to start it again. If it keeps stopping, choose Get help and send us a problem report.",
        status);
}
// Like stopped() and tookTooLong(), this tells the user to choose "Resume setup", the label in
// Setup::resume(). Renaming that button means updating all three messages.
const std::string& couldNotStart() {
    static const std::string v = L(
        "The studio could not start. Choose Resume setup to try again. If it happens again, choose Get help and send us a problem report.");
    return v;
}
const std::string& tookTooLong() {
    static const std::string v =
        L("The studio took too long to start. Quit other large apps, then choose Resume setup.");
    return v;
}
const std::string& lowDisk() {
    static const std::string v =
        L("Your Mac is almost out of space.\nFree up space before making videos or downloading models.");
    return v;
}
// Says that another attempt follows at the next launch, so it only fits an import that stays
// pending.
const std::string& importIncomplete() {
    static const std::string v = L(
        "Some files from Pinokio weren't brought over this time. Ambrelle tries again at the next launch; nothing in Pinokio was changed.");
    return v;
}
const std::string& alreadyRunning() {
    static const std::string v = L(
        "Ambrelle is already open in another window or from another copy of the app. Quit the other one, then open Ambrelle again.");
    return v;
}

}  // namespace Studio

namespace Remote {

const std::string& keyTitle() {
    static const std::string v = L("Remote Control could not start: this Mac would not keep its key");
    return v;
}
// The detail is set between two finished sentences. Pass a whole sentence with its own full stop;
// a bare fragment would run into "To fix it".
std::string keyBody(const std::string& detail) {
    return LF(
        "Ambrelle could not save Remote Control's key in your Mac's Keychain. %@ To fix it, open Keychain Access, unlock the “login” keychain, then quit and reopen Ambrelle. If it still shows this, choose Support in Ambrelle and send us this message.",
        detail);
}

}  // namespace Remote

namespace Models {

const std::string& downloadingTitle() {
    static const std::string v = L("Downloading models");
    return v;
}
// The 27.5 GB is written into the text, not measured. The same figure stands in deferredTitle()
// and in Storage::downloadNote(), so a change in model size has to be made in all three.
const std::string& lead() {
    static const std::string v = L("The video model is downloading (27.5 GB).\nYou can make videos when it finishes.");
    return v;
}
const std::string& starting() {
    static const std::string v = L("Starting the download…");
    return v;
}
const std::string& pause() {
    static const std::string v = L("Pause");
    return v;
}
// This label is quoted in pausedLead(), incomplete(), studioFetching() and otherDownload(). If it
// changes, those sentences have to change too.
const std::string& resume() {
    static const std::string v = L("Resume");
    return v;
}
const std::string& pausedTitle() {
    static const std::string v = L("Download paused");
    return v;
}
const std::string& deferredTitle() {
    static const std::string v = L("Video model not downloaded yet (27.5 GB)");
    return v;
}
const std::string& deferredLead() {
    static const std::string v = L("Download it to make videos. You can do this later.");
    return v;
}
const std::string& download() {
    static const std::string v = L("Download now");
    return v;
}
std::string pausedLead(long long count) { return LF("%@ downloads left. Resume continues where you stopped.", count); }
const std::string& failedTitle() {
    static const std::string v = L("Download stopped");
    return v;
}
const std::string& readyTitle() {
    static const std::string v = L("Models ready");
    return v;
}
const std::string& incomplete() {
    static const std::string v = L("Some models didn't finish downloading. Resume picks up where they stopped.");
    return v;
}
// Covers a download run by the studio itself, while otherDownload() covers a second Ambrelle
// download. In both cases the user is asked to wait before choosing Resume.
const std::string& studioFetching() {
    static const std::string v = L(
        "The studio is already downloading some of these models itself. Let it finish, then choose Resume for anything still missing.");
    return v;
}
const std::string& otherDownload() {
    static const std::string v =
        L("Another Ambrelle download of these models is still running. Wait a moment, then choose Resume.");
    return v;
}
const std::string& hide() {
    static const std::string v = L("Hide");
    return v;
}
const std::string& needsSetupTitle() {
    static const std::string v = L("Finish setup first");
    return v;
}
// Promises that the download starts by itself once setup is finished, so the caller has to keep
// the request and not drop it.
const std::string& needsSetupLead() {
    static const std::string v = L(
        "Setup didn't finish, so the video model can't download yet. Finish setup and the download starts right after it.");
    return v;
}
const std::string& finishSetup() {
    static const std::string v = L("Finish setup");
    return v;
}
// Takes a whole number from the caller, with no rounding or range check here. The doubled percent
// sign is the printf way to write a literal one, so keep both.
std::string pill(long long percent) { return LF("Models %@%%", percent); }

}  // namespace Models

namespace FirstClip {

const std::string& prompt() {
    static const std::string v = L(
        "A rain-soaked night market under neon signs. A street cook flips sizzling skewers on a charcoal grill, sparks and steam rising into the light, the camera slowly pushing in past hanging lanterns. Sound: crackling grill, rain on tarps, distant chatter.");
    return v;
}
const std::string& title() {
    static const std::string v = L("Make your first clip");
    return v;
}
// Ends in a colon to lead into prompt(). The 5-second length is fixed in this text and again in
// doneLead(), so both must match the clip that is really rendered.
const std::string& lead() {
    static const std::string v = L("Models are ready. Render a 5-second draft with this prompt:");
    return v;
}
const std::string& make() {
    static const std::string v = L("Render draft");
    return v;
}
const std::string& skip() {
    static const std::string v = L("Not now");
    return v;
}
const std::string& renderingTitle() {
    static const std::string v = L("Rendering your clip");
    return v;
}
const std::string& renderingNote() {
    static const std::string v = L("The first render loads models into memory, so it takes longer than later ones.");
    return v;
}
const std::string& queued() {
    static const std::string v = L("Queued");
    return v;
}
const std::string& rendering() {
    static const std::string v = L("Rendering");
    return v;
}
const std::string& doneTitle() {
    static const std::string v = L("Your clip is ready");
    return v;
}
const std::string& doneLead() {
    static const std::string v = L("Your 5-second draft is saved in the studio gallery.");
    return v;
}
const std::string& watch() {
    static const std::string v = L("Watch it");
    return v;
}
const std::string& reveal() {
    static const std::string v = L("Show in Finder");
    return v;
}
const std::string& close() {
    static const std::string v = L("Close");
    return v;
}
const std::string& failedTitle() {
    static const std::string v = L("The clip didn't finish");
    return v;
}
const std::string& retry() {
    static const std::string v = L("Try again");
    return v;
}
// Points to the studio's Generate button by name, as the way on when the clip can't be started
// from here. Keep it in step with the label the studio shows.
const std::string& couldNotStart() {
    static const std::string v = L("The clip couldn't start. Open the studio and click Generate.");
    return v;
}
std::string didNotFinish(const std::string& detail) {
    return LF("The video did not finish. Check the studio queue for details.", detail);
}

}  // namespace FirstClip

namespace Storage {

// Lower case because it is meant to stand inside a sentence: whereNow() with this value reads
// "Models are kept on this Mac." For a label on its own, useThisMac() has the capital.
const std::string& thisMac() {
    static const std::string v = L("this Mac");
    return v;
}
const std::string& section() {
    static const std::string v = L("Models");
    return v;
}
std::string whereNow(const std::string& place) { return LF("Models are kept on %@.", place); }
std::string freeOn(const std::string& free, const std::string& drive) { return LF("%@ free on %@.", free, drive); }
const std::string& help() {
    static const std::string v = L(
        "Models use the most space. Keep them on an external drive to free up this Mac. Keep the drive plugged in whenever Ambrelle runs.");
    return v;
}
const std::string& moveToDrive() {
    static const std::string v = L("Move to another drive…");
    return v;
}
const std::string& moveBack() {
    static const std::string v = L("Move back to this Mac");
    return v;
}
const std::string& busyRender() {
    static const std::string v = L("Wait for the render to finish, then move the models.");
    return v;
}
const std::string& busySetup() {
    static const std::string v = L("Wait for setup to finish, then move the models.");
    return v;
}
// Starts with the drive name, so pass the name as it should look at the start of a sentence.
std::string missingNow(const std::string& drive) {
    return LF("%@ isn't connected. Plug it in to use your models.", drive);
}
const std::string& pickerMessage() {
    static const std::string v = L(
        "Choose where Ambrelle keeps its models. An external drive works. Keep it plugged in whenever Ambrelle runs.");
    return v;
}
const std::string& pickerButton() {
    static const std::string v = L("Keep models here");
    return v;
}
std::string confirmTitle(const std::string& destination) { return LF("Move models to %@?", destination); }
// The drive is passed twice, once as the target and once for the reminder to keep it plugged in,
// so the three parameters fill four places. The text commits the move to an order: copy, check
// every file, and only then remove from the source. Code that moves models after this question
// must keep that order.
std::string confirmToDrive(const std::string& size, const std::string& drive, const std::string& source) {
    return LF(
        "Ambrelle copies %@ of models to %@, checks every file, then removes them from %@. The studio closes while they move and opens again when they are done. Keep %@ plugged in whenever Ambrelle runs.",
        size, drive, source, drive);
}
// Differs from confirmToDrive() in what happens to the source: here the copy on the drive stays. A
// move back that deleted it would break what the user agreed to.
std::string confirmBack(const std::string& size, const std::string& drive) {
    return LF(
        "Ambrelle copies %@ of models to this Mac and checks every file. The copy on %@ stays there. You can delete it in Finder later. The studio closes while they move.",
        size, drive);
}
const std::string& confirmMove() {
    static const std::string v = L("Move models");
    return v;
}
const std::string& cancel() {
    static const std::string v = L("Cancel");
    return v;
}
std::string moving(const std::string& destination) { return LF("Moving models to %@", destination); }
// Says the studio opens again when the models are in place, which matches confirmToDrive(), where
// it is closed for the move.
std::string movingLead(const std::string& destination) {
    return LF("Keep %@ plugged in and Ambrelle open. The studio opens again when the models are in place.",
              destination);
}
std::string movingBytes(const std::string& done, const std::string& total) { return LF("%@ of %@", done, total); }
const std::string& stop() {
    static const std::string v = L("Stop");
    return v;
}
std::string moved(const std::string& destination) { return LF("Your models are now on %@.", destination); }
// For a move that worked but left the old files behind. It takes the full path, not the drive
// name, because the user has to find the folder in Finder.
std::string movedLeftover(const std::string& path) {
    return LF("Your models moved. The old copy at %@ could not be removed. Delete it in Finder to free the space.",
              path);
}
// Use this only when nothing has been removed yet, since the text says the models are still where
// they were. If the copy succeeded and only the clean-up failed, movedLeftover() is the right
// message. The reason follows a colon and ends its line, so it needs its own full stop.
std::string failed(const std::string& reason) {
    return LF("The models could not be moved: %@\nNothing was removed. Your models are still where they were.", reason);
}
// Lower case with a full stop because it is worded as a reason for failed(): "The models could not
// be moved: the move was stopped." cannotWrite() is shaped the same way.
const std::string& stopped() {
    static const std::string v = L("the move was stopped.");
    return v;
}
const std::string& cannotWrite() {
    static const std::string v = L("the drive can't be written to.");
    return v;
}
// Like checkFailed(), a whole sentence that starts with the item and ends in a full stop, so it
// also fits after the colon in failed(). An item on the drive that is identical is not a clash.
std::string clash(const std::string& item) { return LF("%@ is already on the drive and is different.", item); }
std::string checkFailed(const std::string& item) { return LF("%@ did not copy completely.", item); }
const std::string& insidePinokio() {
    static const std::string v = L("Choose a folder outside Pinokio. Ambrelle never writes into Pinokio.");
    return v;
}
const std::string& insideStudio() {
    static const std::string v = L("Choose a folder outside Ambrelle's own folder.");
    return v;
}
const std::string& alreadyThere() {
    static const std::string v = L("Your models are already in this folder.");
    return v;
}
// Covers both directions: the chosen folder lies inside the models folder, or contains it. The
// path check behind this message has to test each way; testing one would let the other through.
const std::string& nested() {
    static const std::string v = L("That folder is inside your models folder (or holds it). Pick a folder outside it.");
    return v;
}
std::string readOnly(const std::string& drive) { return LF("%@ can't be written to. Choose another drive.", drive); }
// The arguments are passed as drive, free, need because the sentence names them in that order,
// while the parameters run need, free, drive. All are strings, so a mix-up would compile and show
// the free space as the space needed.
std::string noRoom(const std::string& need, const std::string& free, const std::string& drive) {
    return LF("%@ has %@ free. The models need %@. Free up space there or choose another drive.", drive, free, need);
}
// Leaves out exFAT, which fileTooBig() accepts. exFAT can hold files over 4 GB but has no hard or
// symbolic links, so a drive can pass one of these two tests and fail the other.
std::string needsMacFormat(const std::string& drive) {
    return LF(
        "Some of your models are used from Pinokio, and %@ can't hold them that way. Choose a drive formatted as APFS or Mac OS Extended.",
        drive);
}
// The 4 GB limit is that of FAT32, where a file must stay just below that size. It concerns single
// files, so a drive with plenty of free space can still be refused, which makes this a separate
// case from noRoom().
std::string fileTooBig(const std::string& drive) {
    return LF(
        "%@ can't hold files over 4 GB, and some models are bigger. Choose a drive formatted as APFS, Mac OS Extended or exFAT.",
        drive);
}
// For a move that can't begin because the source drive is absent. missingNow() covers the same
// absence when the user only wants to use the models.
std::string driveMissingMove(const std::string& drive) {
    return LF("Your models are on %@, which isn't connected. Plug it in first.", drive);
}
std::string setupRow(const std::string& place) { return LF("Models go on %@.", place); }
const std::string& change() {
    static const std::string v = L("Change");
    return v;
}
const std::string& chooseDrive() {
    static const std::string v = L("Another drive or folder…");
    return v;
}
const std::string& useThisMac() {
    static const std::string v = L("This Mac");
    return v;
}
// The form of PlanStep::space() for when models go to another drive: it gives both free amounts
// and ends with the same last line. With "120 GB", "900 GB" and "Disk", the first amount belongs
// to this Mac and the second to Disk.
std::string spaceSplit(const std::string& freeHere, const std::string& freeThere, const std::string& drive) {
    return LF("%@ free on this Mac. %@ free on %@ for models.\nAmbrelle is free to use.", freeHere, freeThere, drive);
}
// For models kept on a drive by choice, whereas Pinokio::missingLead() speaks of some models used
// from one. Both name "Check again", so they depend on the same label.
std::string missingLead(const std::string& drive) {
    return LF(
        "Ambrelle keeps its models on %@. Plug in the drive, then choose Check again. You can also download draft models to this Mac or open without them.",
        drive);
}
// Opens with the label of Pinokio::downloadInstead(), so the two must stay the same. It also tells
// the user that new models will be kept on this Mac from then on, so the choice has to change the
// stored location as well as start a download.
const std::string& downloadNote() {
    static const std::string v = L(
        "Download instead gets the draft models (about 27.5 GB) on this Mac, and keeps new models on this Mac. Your models on the drive stay there. You can move models to a drive again in Settings.");
    return v;
}
// Passes both wordings with the count, the one for many first. A count of zero has no wording of
// its own, so callers should show this only when something is missing.
std::string unrepairedLinks(long long count) {
    return LP("%lld model files couldn't be found on the drive.", count,
              "%lld model file couldn't be found on the drive.");
}

}  // namespace Storage

}  // namespace ambrelle::Copy
