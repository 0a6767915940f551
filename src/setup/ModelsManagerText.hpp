/*
 * Hands out interface texts as strings returned by value, grouped in one namespace per feature.
 * Most are fixed; the ones with variable parts either join their pieces directly or pass a format
 * through detail::fill, which puts the arguments in from left to right. Callers supply numbers and
 * units already formatted as text, except for the offer's count. The functions are inline so that
 * several source files can include the header without duplicate definitions.
 */
#pragma once
// The texts of the models lane, the first clip and the Pinokio offer, as the catalogue gives them.
#include <map>
#include <string>

namespace ambrelle::lanetext {

namespace detail {
// Fills "%@" places in order.
inline std::string fill(std::string format, std::initializer_list<std::string> args) {
    // Search position just past the last inserted text, so a "%@" inside an argument is not taken
    // for a place to fill. The format "%@ of %@" with "1%@" and "9" gives "1%@ of 9": the first
    // insertion ends at 3 and the next search starts there.
    size_t at = 0;
    for (const auto& a : args) {
        size_t p = format.find("%@", at);
        // Arguments beyond the last place are dropped; places beyond the last argument keep their
        // "%@" in the result.
        if (p == std::string::npos) break;
        format.replace(p, 2, a);
        at = p + a.size();
    }
    return format;
}
}  // namespace detail

namespace FirstClip {
inline std::string close() { return "Close"; }
inline std::string couldNotStart() { return "The clip couldn't start. Open the studio and click Generate."; }
inline std::string didNotFinish(const std::string&) { return "The video did not finish. Check the studio queue for details."; }
inline std::string doneLead() { return "Your 5-second draft is saved in the studio gallery."; }
inline std::string doneTitle() { return "Your clip is ready"; }
inline std::string failedTitle() { return "The clip didn't finish"; }
inline std::string lead() { return "Models are ready. Render a 5-second draft with this prompt:"; }
inline std::string make() { return "Render draft"; }
inline std::string prompt() {
    // Adjacent literals join into one string without a separator, so the space that ends a piece
    // is what keeps two words apart. Keep it when rewrapping the prompt.
    return "A rain-soaked night market under neon signs. A street cook flips sizzling skewers on a charcoal grill, "
           "sparks and steam rising into the light, the camera slowly pushing in past hanging lanterns. Sound: "
           "crackling grill, rain on tarps, distant chatter.";
}
inline std::string queued() { return "Queued"; }
inline std::string rendering() { return "Rendering"; }
inline std::string renderingNote() { return "The first render loads models into memory, so it takes longer than later ones."; }
inline std::string renderingTitle() { return "Rendering your clip"; }
inline std::string retry() { return "Try again"; }
inline std::string reveal() { return "Show in Finder"; }
inline std::string skip() { return "Not now"; }
inline std::string title() { return "Make your first clip"; }
inline std::string watch() { return "Watch it"; }
}  // namespace FirstClip

namespace Models {
inline std::string deferredLead() { return "Download it to make videos. You can do this later."; }
// The size is plain text, not computed, and lead() below repeats it; a change of the model's size
// has to be made in both.
inline std::string deferredTitle() { return "Video model not downloaded yet (27.5 GB)"; }
inline std::string download() { return "Download now"; }
inline std::string downloadingTitle() { return "Downloading models"; }
inline std::string failedTitle() { return "Download stopped"; }
inline std::string finishSetup() { return "Finish setup"; }
inline std::string hide() { return "Hide"; }
inline std::string incomplete() { return "Some models didn't finish downloading. Resume picks up where they stopped."; }
inline std::string lead() { return "The video model is downloading (27.5 GB).\nYou can make videos when it finishes."; }
inline std::string needsSetupLead() {
    return "Setup didn't finish, so the video model can't download yet. Finish setup and the download starts right after it.";
}
inline std::string needsSetupTitle() { return "Finish setup first"; }
inline std::string otherDownload() {
    return "Another Ambrelle download of these models is still running. Wait a moment, then choose Resume.";
}
inline std::string pause() { return "Pause"; }
inline std::string pausedLead(const std::string& n) { return detail::fill("%@ downloads left. Resume continues where you stopped.", {n}); }
inline std::string pausedTitle() { return "Download paused"; }
// Takes the bare number and adds the sign itself: "42" gives "Models 42%".
inline std::string pill(const std::string& pct) { return "Models " + pct + "%"; }
inline std::string readyTitle() { return "Models ready"; }
inline std::string resume() { return "Resume"; }
inline std::string starting() { return "Starting the download…"; }
inline std::string studioFetching() {
    return "The studio is already downloading some of these models itself. Let it finish, then choose Resume for "
           "anything still missing.";
}
}  // namespace Models

namespace Pinokio {
inline std::string offerTitle() { return "Use your Pinokio models (no download, no extra disk)"; }
inline std::string offerBody(long long count) {
    std::string n = std::to_string(count);
    // Only a count of exactly 1 takes the singular; 0 would read "0 models".
    return count == 1 ? "Pinokio has " + n + " model this app has not brought over yet. Pinokio stays unchanged and keeps working."
                      : "Pinokio has " + n + " models this app has not brought over yet. Pinokio stays unchanged and keeps working.";
}
inline std::string offerUse() { return "Use your Pinokio models"; }
inline std::string offerLater() { return "Not now"; }
inline std::string alsoBring() { return "Also bring over (optional)"; }
inline std::string keepsOriginals() { return "The selected files will be copied.\nPinokio stays unchanged and keeps working."; }
inline const std::map<std::string, std::string>& itemNames() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing. The map is const: look names up with find or at, since
    // operator[] needs a map it can insert into.
    static const std::map<std::string, std::string> names{
        {"userdata", "Characters and styles"}, {"outputs", "Renders"},
        {"uploads", "Uploads"},                {"state", "Settings and history"},
        {"h3", "Additional video tools"},      {"music", "Music tools"},
        {"cache", "Downloaded helper files"},  {"extras", "Voices, datasets and presets"},
    };
    return names;
}
}  // namespace Pinokio

namespace Setup {
inline std::string eta(const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    // The order of arguments is the order on screen: "1 GB", "27.5 GB", "10 MB/s" and "5 min" give
    // "1 GB of 27.5 GB · 10 MB/s · 5 min left".
    return detail::fill("%@ of %@ · %@ · %@ left", {a, b, c, d});
}
}  // namespace Setup

}  // namespace ambrelle::lanetext
