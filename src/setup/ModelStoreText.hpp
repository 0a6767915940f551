/*
 * Declares one function for each text the model store shows, from the folder picker to the
 * missing-drive screen. Parameters are put into the sentence as they are, so sizes must be
 * formatted first, for which human() serves, and a drive is given by the name the user should
 * read.
 */
#pragma once
// The store's texts, each looked up in the catalogue by its English wording.
#include <cstdint>
#include <string>

namespace ambrelle::ModelStoreText {

std::string alreadyThere();
std::string busyRender();
std::string busySetup();
std::string cancel();
std::string cannotWrite();
std::string checkFailed(const std::string& rel);
std::string clash(const std::string& rel);
std::string confirmMove();
std::string confirmTitle(const std::string& drive);
// `drive` is the destination and `from` the source; both are strings, so swapping them compiles
// and reverses the meaning.
std::string confirmToDrive(const std::string& size, const std::string& drive, const std::string& from);
std::string confirmBack(const std::string& size, const std::string& drive);
std::string downloadNote();
std::string driveMissingMove(const std::string& drive);
// `why` is shown after a colon and should bring its own full stop, as cannotWrite() and stopped()
// do.
std::string failed(const std::string& why);
std::string fileTooBig(const std::string& drive);
std::string freeOn(const std::string& size, const std::string& drive);
std::string help();
std::string insidePinokio();
std::string insideStudio();
std::string missingLead(const std::string& drive);
std::string missingNow(const std::string& drive);
std::string moveBack();
std::string moved(const std::string& drive);
// Takes the path of the old copy, not a drive name.
std::string movedLeftover(const std::string& path);
std::string moveToDrive();
std::string moving(const std::string& drive);
std::string movingBytes(const std::string& done, const std::string& total);
std::string movingLead(const std::string& drive);
std::string needsMacFormat(const std::string& drive);
std::string nested();
std::string notRegular(const std::string& rel);
std::string unreadable(const std::string& rel);
// What is needed comes before what is free; the compiler can't catch a swap.
std::string noRoom(const std::string& need, const std::string& free, const std::string& drive);
std::string pickerButton();
std::string pickerMessage();
std::string readOnly(const std::string& drive);
std::string section();
std::string stop();
std::string stopped();
std::string thisMac();
// Takes the number itself, not a text, because the wording depends on it.
std::string unrepairedLinks(std::int64_t count);
std::string whereNow(const std::string& drive);

// Links-missing screen texts shared with the Pinokio library.
std::string pinokioMissingTitle(const std::string& drive);
std::string pinokioMissingLead(const std::string& drive);
std::string pinokioRelink();
std::string pinokioDownloadInstead();
std::string pinokioOpenWithout();
std::string pinokioDownloadNote();

// Bytes in decimal megabytes and gigabytes.
std::string human(std::int64_t bytes);

}  // namespace ambrelle::ModelStoreText
