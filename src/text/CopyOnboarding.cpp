// Onboarding: welcome, this Mac, plan step, the video model's licence box.
#include <vector>

#include "app/Fmt.hpp"
#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::Copy {

namespace Welcome {

// The text getters without parameters share this pattern: a function-local static is filled on the
// first call, which C++ makes safe across threads, and each later call returns a reference to that
// same string. The value is therefore fixed for the rest of the process, so whatever it depends on
// has to be ready before the first call.
const std::string& kicker() {
    static const std::string v = L("WELCOME");
    return v;
}
const std::string& title() {
    static const std::string v = L("Your AI studio.");
    return v;
}
const std::string& accent() {
    static const std::string v = L("On your Mac.");
    return v;
}
const std::string& lead() {
    static const std::string v =
        L("Make videos, sound, songs and pictures on this Mac.\nAmbrelle is free and open source.");
    return v;
}
const std::string& cta() {
    static const std::string v = L("Continue");
    return v;
}
const std::string& backTitle() {
    static const std::string v = L("Welcome back.");
    return v;
}
const std::string& backAccent() {
    static const std::string v = L("Your library is here.");
    return v;
}
// Builds the list of what was found, then joins it into one phrase for the sentence. A zero or
// negative count adds no entry. With 12 creations and 0 loras, the list holds the creations entry
// and "your models", and the phrase is those two joined by " and ".
std::string backLead(long long creations, long long loras) {
    std::vector<std::string> found;
    if (creations >= 1) found.push_back(LF("%@ creations", Fmt::count(creations)));
    if (loras >= 1) found.push_back(LF("%@ characters and styles", Fmt::count(loras)));
    // Added without a condition, so the list is never empty and back() below is valid even when
    // both counts are zero.
    found.push_back(L("your models"));
    std::string joined = found.back();
    // With a single entry, joined already holds "your models" and needs no separator.
    if (found.size() > 1) {
        joined.clear();
        // Stops one short of the end because the last entry is joined by " and " instead. Three
        // entries A, B, C give "A, B" after this loop and "A, B and C" after the next line. The
        // comma goes in front of each entry but the first.
        for (size_t i = 0; i + 1 < found.size(); ++i) joined += (i ? ", " : "") + found[i];
        joined += " and " + found.back();
    }
    return LF(
        "Found in Pinokio: %@.\nNext, review what to copy into this app.\nPinokio stays unchanged and keeps working.",
        joined);
}

}  // namespace Welcome

namespace YourMac {

const std::string& kicker() {
    static const std::string v = L("YOUR MAC");
    return v;
}
// Only half a sentence: accent() finishes it with "capabilities.", so the two have to be reworded
// together.
const std::string& title() {
    static const std::string v = L("Your Mac's");
    return v;
}
const std::string& accent() {
    static const std::string v = L("capabilities.");
    return v;
}
const std::string& chip() {
    static const std::string v = L("Chip");
    return v;
}
const std::string& memory() {
    static const std::string v = L("Memory");
    return v;
}
// Shares its name with the C library's free. Inside this namespace an unqualified free finds this
// function, not the one that releases memory.
const std::string& free() {
    static const std::string v = L("Free space");
    return v;
}
// Returns by value because the text depends on the arguments; a static here would keep the numbers
// of the first call. Equal counts choose the short sentence, which takes the memory figure alone.
// For example, 9 of 11 takes the second sentence, while 11 of 11 takes the first, as does 0 of 0.
std::string summary(long long memoryGB, long long supported, long long total) {
    if (supported == total) return LF("With %@ GB of memory, this Mac supports all listed features.", memoryGB);
    return LF("With %@ GB of memory, this Mac supports %@ of %@ listed features.", memoryGB, supported, total);
}
std::string needs(long long gb) { return LF("Needs %@ GB memory", gb); }
const std::string& cta() {
    static const std::string v = L("Continue");
    return v;
}
const std::string& back() {
    static const std::string v = L("Back");
    return v;
}
// Rows are kept in rising order of their first number: five at 16, one at 24, three at 48, one at
// 64 and one at 128. A vector keeps that order for the reader, so put a new row next to its
// equals.
const std::vector<Feature>& features() {
    static const std::vector<Feature> v = {
        {16, L("Make videos from text or pictures")},
        {16, L("Create and edit pictures")},
        {16, L("Plan films, connect shots and edit videos")},
        {16, L("Make songs with vocals")},
        {16, L("Add dialogue and sound; match speech to lip movements")},
        {24, L("Train a character (lighter settings)")},
        {48, L("Make longer videos with more detail")},
        {48, L("Make videos with your saved characters")},
        {48, L("Use the most detailed video settings")},
        {64, L("Create reusable characters from your face and voice")},
        {128, L("Use the largest supported models")},
    };
    return v;
}

}  // namespace YourMac

namespace PlanStep {

const std::string& kicker() {
    static const std::string v = L("SETUP");
    return v;
}
const std::string& title() {
    static const std::string v = L("Let's set up");
    return v;
}
const std::string& accent() {
    static const std::string v = L("your studio.");
    return v;
}
const std::string& checking() {
    static const std::string v = L("Checking what this Mac already has…");
    return v;
}
const std::string& pinokioKicker() {
    static const std::string v = L("YOUR LIBRARY");
    return v;
}
const std::string& pinokioTitle() {
    static const std::string v = L("Copy your");
    return v;
}
const std::string& pinokioAccent() {
    static const std::string v = L("Pinokio library.");
    return v;
}
const std::string& creations() {
    static const std::string v = L("Creations");
    return v;
}
const std::string& loras() {
    static const std::string v = L("Characters & styles");
    return v;
}
const std::string& models() {
    static const std::string v = L("Models");
    return v;
}
const std::string& pinokioLead() {
    static const std::string v = L(
        "Copy selected creations, characters, styles and models into this app.\nThe copies use almost no extra space.\nPinokio stays unchanged and keeps working.");
    return v;
}
std::string now(const std::string& size) { return LF("Download now: %@. Allow about 2–5 minutes for setup.", size); }
// Both parameters are strings, so swapping them compiles without complaint. The size of the video
// model comes first and the space still to be freed second, as in the sentence.
std::string roomLater(const std::string& size, const std::string& free) {
    return LF(
        "Download later: video model, %@. Free up %@ first.\nAllow about 10–60 minutes, depending on your connection.",
        size, free);
}
const std::string& startStudio() {
    static const std::string v = L("Continue with free install");
    return v;
}
std::string background(const std::string& size) {
    return LF("Next, choose what you want to make and which models to download.", size);
}
const std::string& nothingBackground() {
    static const std::string v = L("Download later: 0 GB. Your video models are already here.");
    return v;
}
std::string space(const std::string& free) { return LF("%@ free on this Mac.\nAmbrelle is free to use.", free); }
// Same wording as startStudio() and start(), but each keeps its own copy. Changing the label for
// every case means editing all three.
const std::string& startPinokio() {
    static const std::string v = L("Continue with free install");
    return v;
}
const std::string& start() {
    static const std::string v = L("Continue with free install");
    return v;
}
const std::string& choose() {
    static const std::string v = L("Choose what to copy");
    return v;
}
const std::string& hideChoose() {
    static const std::string v = L("Hide choices");
    return v;
}
const std::string& details() {
    static const std::string v = L("What gets installed");
    return v;
}
const std::string& hideDetails() {
    static const std::string v = L("Hide details");
    return v;
}

}  // namespace PlanStep

namespace LTXTerms {

const std::string& title() {
    static const std::string v = L("LTX-2 licence (the video model, by Lightricks)");
    return v;
}
// Ends in a colon because it leads into the entries of terms(); shown without them, the sentence
// is left hanging.
const std::string& summary() {
    static const std::string v = L(
        "Free for people and for companies under USD 10M yearly revenue. Larger companies need a paid licence from Lightricks. By using it you agree to its use restrictions:");
    return v;
}
// The entries continue the sentence of summary(), and the vector keeps them in the order written
// here.
const std::vector<std::string>& terms() {
    static const std::vector<std::string> v = {
        L("Nothing illegal, nothing that harms minors, no harassment or defamation."),
        L("No deepfakes of real people without their consent, and no content made to deceive or defraud."),
        L("Say that content is machine-generated when you publish it."),
        L("No military, weapons or surveillance-style uses, no medical advice, and no automated decisions about people's rights."),
    };
    return v;
}
const std::string& fullLicence() {
    static const std::string v = L("Read the full licence");
    return v;
}
const std::string& aup() {
    static const std::string v = L("Acceptable Use Policy");
    return v;
}
// This is the statement the user agrees to, and it names the Acceptable Use Policy by the same
// words as the label in aup(). Keep the two names the same so the user can find the document
// meant.
const std::string& accept() {
    static const std::string v = L(
        "I have read and accept the LTX-2.x Community License, including all use restrictions in its Attachment A and the Acceptable Use Policy.");
    return v;
}
// Promises another question before the first video, so a caller showing this must treat the answer
// as not yet given.
const std::string& saveFailed() {
    static const std::string v =
        L("Could not save your answer on this Mac. Ambrelle will ask once more before your first video.");
    return v;
}

}  // namespace LTXTerms

}  // namespace ambrelle::Copy
