/*
 * Builds the sentences, titles and button labels of the model store. Plain texts go through L,
 * texts with values through LF, whose `%@` marks are filled in the order of the arguments, and the
 * one counted text through LP. The English wording is the lookup key, so a changed wording here
 * needs the same change in the catalogue. Some texts are parts of others or name each other's
 * labels, and those have to be changed together.
 */
#include "setup/ModelStoreText.hpp"

#include "app/Fmt.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::ModelStoreText {

std::string alreadyThere() { return L("Your models are already in this folder."); }
std::string busyRender() { return L("Wait for the render to finish, then move the models."); }
std::string busySetup() { return L("Wait for setup to finish, then move the models."); }
std::string cancel() { return L("Cancel"); }
// Starts in lower case and ends with a full stop because it is a reason to be set after the colon
// in failed(); stopped() has the same form.
std::string cannotWrite() { return L("the drive can't be written to."); }
// Opens with the file's relative path, so it reads as a full sentence alone or as the reason in
// failed().
std::string checkFailed(const std::string& rel) { return LF("%@ did not copy completely.", rel); }
std::string notRegular(const std::string& rel) {
    return LF("%@ is not a regular file (a pipe, socket or device) and can't be moved.", rel);
}
std::string unreadable(const std::string& rel) { return LF("%@ could not be read.", rel); }
std::string clash(const std::string& rel) { return LF("%@ is already on the drive and is different.", rel); }
std::string confirmMove() { return L("Move models"); }
std::string confirmTitle(const std::string& drive) { return LF("Move models to %@?", drive); }
// The drive is passed twice because the sentence names it twice. With "40 GB", "Red" and "this
// Mac" it copies 40 GB to Red, removes the models from this Mac and asks to keep Red plugged in.
std::string confirmToDrive(const std::string& size, const std::string& drive, const std::string& from) {
    return LF("Ambrelle copies %@ of models to %@, checks every file, then removes them from %@. The studio closes "
              "while they move and opens again when they are done. Keep %@ plugged in whenever Ambrelle runs.",
              size, drive, from, drive);
}
// Unlike confirmToDrive, this promises that the source copy stays. The two texts must keep
// matching what the move does in each direction.
std::string confirmBack(const std::string& size, const std::string& drive) {
    return LF("Ambrelle copies %@ of models to this Mac and checks every file. The copy on %@ stays there. You can "
              "delete it in Finder later. The studio closes while they move.",
              size, drive);
}
// Opens with the label from pinokioDownloadInstead, so the two have to change together. The
// download size is fixed in the wording and doesn't follow the real packs.
std::string downloadNote() {
    return L("Download instead gets the draft models (about 27.5 GB) on this Mac, and keeps new models on this Mac. "
             "Your models on the drive stay there. You can move models to a drive again in Settings.");
}
std::string driveMissingMove(const std::string& drive) {
    return LF("Your models are on %@, which isn't connected. Plug it in first.", drive);
}
// Promises that nothing was removed, so it fits only failures that come before the old copy is
// touched.
std::string failed(const std::string& why) {
    return LF("The models could not be moved: %@\nNothing was removed. Your models are still where they were.", why);
}
// Offers exFAT, which needsMacFormat leaves out, so the two can't stand in for each other.
std::string fileTooBig(const std::string& drive) {
    return LF("%@ can't hold files over 4 GB, and some models are bigger. Choose a drive formatted as APFS, Mac OS "
              "Extended or exFAT.",
              drive);
}
std::string freeOn(const std::string& size, const std::string& drive) { return LF("%@ free on %@.", size, drive); }
std::string help() {
    return L("Models use the most space. Keep them on an external drive to free up this Mac. Keep the drive plugged "
             "in whenever Ambrelle runs.");
}
std::string insidePinokio() { return L("Choose a folder outside Pinokio. Ambrelle never writes into Pinokio."); }
std::string insideStudio() { return L("Choose a folder outside Ambrelle's own folder."); }
// Names the button by its label, "Check again", which pinokioRelink returns; a new label there
// must be repeated here and in pinokioMissingLead.
std::string missingLead(const std::string& drive) {
    return LF("Ambrelle keeps its models on %@. Plug in the drive, then choose Check again. You can also download "
              "draft models to this Mac or open without them.",
              drive);
}
std::string missingNow(const std::string& drive) {
    return LF("%@ isn't connected. Plug it in to use your models.", drive);
}
std::string moveBack() { return L("Move back to this Mac"); }
std::string moved(const std::string& drive) { return LF("Your models are now on %@.", drive); }
// Tells of a move that succeeded and only left its old copy behind, so it must not be wrapped in
// failed().
std::string movedLeftover(const std::string& path) {
    return LF("Your models moved. The old copy at %@ could not be removed. Delete it in Finder to free the space.",
              path);
}
std::string moveToDrive() { return L("Move to another drive…"); }
std::string moving(const std::string& drive) { return LF("Moving models to %@", drive); }
std::string movingBytes(const std::string& done, const std::string& total) { return LF("%@ of %@", done, total); }
std::string movingLead(const std::string& drive) {
    return LF("Keep %@ plugged in and Ambrelle open. The studio opens again when the models are in place.", drive);
}
std::string needsMacFormat(const std::string& drive) {
    return LF("Some of your models are used from Pinokio, and %@ can't hold them that way. Choose a drive formatted "
              "as APFS or Mac OS Extended.",
              drive);
}
std::string nested() {
    return L("That folder is inside your models folder (or holds it). Pick a folder outside it.");
}
// The arguments go in as drive, free, need, which is not the parameter order: "40 GB", "12 GB" and
// "Red" give "Red has 12 GB free. The models need 40 GB."
std::string noRoom(const std::string& need, const std::string& free, const std::string& drive) {
    return LF("%@ has %@ free. The models need %@. Free up space there or choose another drive.", drive, free, need);
}
std::string pickerButton() { return L("Keep models here"); }
std::string pickerMessage() {
    return L("Choose where Ambrelle keeps its models. An external drive works. Keep it plugged in whenever Ambrelle "
             "runs.");
}
std::string readOnly(const std::string& drive) { return LF("%@ can't be written to. Choose another drive.", drive); }
std::string section() { return L("Models"); }
std::string stop() { return L("Stop"); }
std::string stopped() { return L("the move was stopped."); }
// Lower case because it stands inside a sentence, such as the `from` of confirmToDrive.
std::string thisMac() { return L("this Mac"); }
// The general form comes first and the singular last. `%lld` needs the 64-bit count, so a narrower
// type must not be passed instead.
std::string unrepairedLinks(std::int64_t count) {
    return LP("%lld model files couldn't be found on the drive.", count,
              "%lld model file couldn't be found on the drive.");
}
std::string whereNow(const std::string& drive) { return LF("Models are kept on %@.", drive); }

std::string pinokioMissingTitle(const std::string& drive) { return LF("%@ isn't connected", drive); }
// Speaks of some models only, where missingLead speaks of the whole store on the drive.
std::string pinokioMissingLead(const std::string& drive) {
    return LF("Ambrelle uses some models from %@. Plug in the drive, then choose Check again. You can also download "
              "draft models or open without them.",
              drive);
}
std::string pinokioRelink() { return L("Check again"); }
std::string pinokioDownloadInstead() { return L("Download instead"); }
std::string pinokioOpenWithout() { return L("Open without them"); }
std::string pinokioDownloadNote() { return L("Next, choose what you want to make and which models to download."); }

// Turns a byte count into the ready text that the size parameters above take.
std::string human(std::int64_t bytes) { return Fmt::bytes(bytes); }

}  // namespace ambrelle::ModelStoreText
