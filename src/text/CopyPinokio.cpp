// Pinokio offer, import card and missing drive.
#include <map>

#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::Copy {

namespace Pinokio {

const std::string& offerTitle() {
    static const std::string v = L("Use your Pinokio models (no download, no extra disk)");
    return v;
}
// Passes the wording for many, the count, and then the wording for one. The two sentences must
// stay alike apart from "models" and "model", and both need %lld to match the long long count.
std::string offerBody(long long count) {
    return LP("Pinokio has %lld models this app has not brought over yet. Pinokio stays unchanged and keeps working.",
              count,
              "Pinokio has %lld model this app has not brought over yet. Pinokio stays unchanged and keeps working.");
}
const std::string& offerUse() {
    static const std::string v = L("Use your Pinokio models");
    return v;
}
const std::string& offerLater() {
    static const std::string v = L("Not now");
    return v;
}
const std::string& alsoBring() {
    static const std::string v = L("Also bring over (optional)");
    return v;
}
// Texts by item id. The map is const, so operator[] won't compile on it: use find for an id that
// may be absent, since at throws. Iteration follows the sorted keys, from "cache" to "userdata",
// not the order written here.
const std::map<std::string, std::string>& itemNames() {
    static const std::map<std::string, std::string> v = {
        {"userdata", L("Characters and styles")},
        {"outputs", L("Renders")},
        {"uploads", L("Uploads")},
        {"state", L("Settings and history")},
        {"h3", L("Additional video tools")},
        {"music", L("Music tools")},
        {"cache", L("Downloaded helper files")},
        {"extras", L("Voices, datasets and presets")},
    };
    return v;
}
const std::string& keepsOriginals() {
    static const std::string v = L("The selected files will be copied.\nPinokio stays unchanged and keeps working.");
    return v;
}
std::string missingTitle(const std::string& drive) { return LF("%@ isn't connected", drive); }
// Names a button by its label, "Check again", which is the text of relink(). Change one and the
// other has to follow, or the user is told to choose something that isn't there.
std::string missingLead(const std::string& drive) {
    return LF(
        "Ambrelle uses some models from %@. Plug in the drive, then choose Check again. You can also download draft models or open without them.",
        drive);
}
const std::string& relink() {
    static const std::string v = L("Check again");
    return v;
}
const std::string& downloadInstead() {
    static const std::string v = L("Download instead");
    return v;
}
const std::string& openWithout() {
    static const std::string v = L("Open without them");
    return v;
}
// The same sentence is also kept in Ready::lead() and Ready::leadDeferred(), so a new wording has
// to be made in each.
const std::string& downloadNote() {
    static const std::string v = L("Next, choose what you want to make and which models to download.");
    return v;
}

}  // namespace Pinokio

}  // namespace ambrelle::Copy
