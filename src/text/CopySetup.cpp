// Plan, setup progress and failure, onboarding setup progress, ready overlay, quick start, intro.
#include <map>
#include <optional>
#include <set>

#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::Copy {

namespace Plan {

const std::string& title() {
    static const std::string v = L("Set up your studio");
    return v;
}
const std::string& lead() {
    static const std::string v = L("Ambrelle is free.\nReview the downloads and space needed, then continue.");
    return v;
}
const std::string& install() {
    static const std::string v = L("Continue with free install");
    return v;
}
const std::string& installStudioOnly() {
    static const std::string v = L("Continue with free install");
    return v;
}
const std::string& checkAgain() {
    static const std::string v = L("Check again");
    return v;
}
const std::string& freeOnDisk() {
    static const std::string v = L("Available space");
    return v;
}
const std::string& needed() {
    static const std::string v = L("Space needed");
    return v;
}
const std::string& download() {
    static const std::string v = L("Download size");
    return v;
}
// The trailing underscore is needed because short is a C++ keyword. The text refers to the label
// in checkAgain().
std::string short_(const std::string& size) {
    return LF("There's not enough space for the studio. Free up %@, then choose Check again.", size);
}
// The milder case next to short_(): here the studio itself fits and only the models lack room, so
// the text lets the user continue.
std::string shortModels(const std::string& size) {
    return LF("The studio fits. Free up %@ before downloading models.\nContinue for free and download models later.",
              size);
}
// Turns a status code into its label. A code that isn't in the table comes back unchanged, so
// "later" gives "Download later in the studio" while an unknown "paused" gives "paused" and an
// empty code gives an empty string.
std::string status(const std::string& code) {
    // Not static, unlike the other tables, so it is rebuilt on each call and destroyed on return.
    // That is why the function returns a copy; a reference to an entry would dangle.
    const std::map<std::string, std::string> table = {
        {"have", L("Already here")},
        {"import", L("Reuse from Pinokio · no download")},
        {"download", L("Will download")},
        {"later", L("Download later in the studio")},
        {"background", L("Downloads while you look around")},
        {"stub", L("Dry run")},
    };
    auto it = table.find(code);
    return it == table.end() ? code : it->second;
}
const std::string& inBackground() {
    static const std::string v = L("Background download");
    return v;
}
// Keys must match the item ids exactly, including the "model:" prefix. Iteration is by sorted key,
// so "code" comes first and "python" last, and display order has to come from somewhere else.
const std::map<std::string, std::string>& names() {
    static const std::map<std::string, std::string> v = {
        {"python", L("Setup tools")},
        {"code", L("Ambrelle studio")},
        {"engine", L("Video tools")},
        {"model:ltx-2.5-mlx-q4", L("Video model")},
        {"model:gemma4-12b-ltx25-q4", L("Text understanding")},
        {"model:tae", L("Video previews")},
    };
    return v;
}

}  // namespace Plan

namespace Setup {

const std::string& title() {
    static const std::string v = L("Getting your studio ready");
    return v;
}
const std::string& lead() {
    static const std::string v = L("The studio opens when setup finishes.\nIf you quit, setup continues next time.");
    return v;
}
const std::string& doneTitle() {
    static const std::string v = L("Your setup");
    return v;
}
const std::string& doneLead() {
    static const std::string v = L("Setup is complete. Your files are saved on this Mac.");
    return v;
}
const std::string& failedTitle() {
    static const std::string v = L("Setup paused");
    return v;
}
const std::string& resume() {
    static const std::string v = L("Resume setup");
    return v;
}
const std::string& showLog() {
    static const std::string v = L("Open logs folder");
    return v;
}
const std::string& stop() {
    static const std::string v = L("Pause setup");
    return v;
}
const std::string& details() {
    static const std::string v = L("Setup details");
    return v;
}
// Four strings in a row, so a wrong order still compiles. Passing "1.2 GB", "27.5 GB", "40 MB/s"
// and "11 min" fits "1.2 GB of 27.5 GB · 40 MB/s · 11 min left". The word "left" is already in the
// sentence, so pass only the duration.
std::string eta(const std::string& done, const std::string& total, const std::string& rate, const std::string& left) {
    return LF("%@ of %@ · %@ · %@ left", done, total, rate, left);
}
// Two ids, "uv" and "python", share one title, so a title can't be used to find its step again.
// Keep the id for that.
const std::map<std::string, std::string>& titles() {
    static const std::map<std::string, std::string> v = {
        {"preflight", L("Your Mac")},
        {"uv", L("Setup tools")},
        {"python", L("Setup tools")},
        {"code", L("Ambrelle studio")},
        {"import", L("Your Pinokio library")},
        {"engine", L("Video tools")},
        {"models", L("Models")},
        {"ffmpeg", L("Video encoder")},
    };
    return v;
}

}  // namespace Setup

namespace SetupFlow {

const std::string& kicker() {
    static const std::string v = L("INSTALLING");
    return v;
}
const std::string& title() {
    static const std::string v = L("Preparing your");
    return v;
}
// Shown as it is, never looked up.
const std::string& accent() {
    static const std::string v = "studio.";
    return v;
}
const std::string& hideDetails() {
    static const std::string v = L("Hide details");
    return v;
}
// Picks a short line for a step from its id and status, both compared exactly and with case. An
// empty optional means there is no line for that pair, so check it before use. The ids in quiet()
// are not handled here and end at the last return. Together, the five ids handled here and the
// three in quiet() cover the keys of Setup::titles().
std::optional<std::string> friendly(const std::string& id, const std::string& status) {
    const bool running = status == "running";
    const bool skip = status == "skip";
    if (id == "python" || id == "engine") {
        // Two ids share this branch, so the id is tested again for the wording. Once the step is
        // no longer running, only "skip" is told apart; any other status gives "Ready".
        if (running) return L(id == "python" ? "Preparing setup tools" : "Preparing video tools");
        return skip ? L("Already here") : L("Ready");
    }
    if (id == "code") {
        if (running) return L("Downloading the studio");
        return skip ? L("Already here") : L("Downloaded and checked");
    }
    if (id == "import") {
        if (running) return L("Copying your Pinokio library");
        // A skipped import gets the same line as a finished one, unlike the steps above, where
        // "skip" gives "Already here".
        return L("Your Pinokio models are ready. Pinokio is unchanged.");
    }
    if (id == "models") {
        if (running) return L("Checking your models");
        // Stricter than the other steps: only "ok" counts as ready. For example, "skip" returns no
        // line here.
        if (status == "ok") return L("Ready");
        return std::nullopt;
    }
    return std::nullopt;
}
// Step ids for which friendly() has no line. Taking an id out of this set without adding a branch
// there leaves that step with an empty result.
const std::set<std::string>& quiet() {
    static const std::set<std::string> v = {"preflight", "uv", "ffmpeg"};
    return v;
}

}  // namespace SetupFlow

namespace Ready {

const std::string& title() {
    static const std::string v = L("Opening your studio…");
    return v;
}
const std::string& lead() {
    static const std::string v = L("Next, choose what you want to make and which models to download.");
    return v;
}
const std::string& leadReady() {
    static const std::string v = L("Setup is complete. Loading the studio…");
    return v;
}
const std::string& leadLibrary() {
    static const std::string v = L("Your Pinokio models are ready. Loading the studio…");
    return v;
}
// Holds the same sentence as lead(), while leadReady() and leadLibrary() say the studio is
// loading. Change lead() and this one together unless the cases are meant to differ.
const std::string& leadDeferred() {
    static const std::string v = L("Next, choose what you want to make and which models to download.");
    return v;
}
const std::string& cta() {
    static const std::string v = L("Open studio");
    return v;
}

}  // namespace Ready

namespace Quick {

const std::string& opening() {
    static const std::string v = L("Opening Ambrelle…");
    return v;
}
std::string openCurrent(const std::string& version) { return LF("Open %@ now", version); }
const std::string& updateLater() {
    static const std::string v = L("The update downloads again next time.");
    return v;
}

}  // namespace Quick

namespace Intro {

const std::string& skip() {
    static const std::string v = L("Click or press any key to skip");
    return v;
}

}  // namespace Intro

}  // namespace ambrelle::Copy
