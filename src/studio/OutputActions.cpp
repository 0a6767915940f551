/*
 * Carries out commands on the output chosen in the page by asking the page for its path, checking
 * that path and passing the result to window hooks. Reveal and preview share selectedOutput, which
 * answers through a callback because the script's result may come later. A drag brings its path
 * along, so it skips the query but not the check. Refused reveals and previews beep; a refused
 * drag does nothing.
 */
#include "studio/OutputActions.hpp"

#include <glib.h>

#include <algorithm>

#include "app/AppModel.hpp"
#include "platform/Crypto.hpp"
#include "platform/Workspace.hpp"
#include "studio/OutputPath.hpp"
#include "studio/Paths.hpp"

namespace ambrelle {

using nlohmann::json;

OutputActions& OutputActions::shared() {
    static OutputActions a;
    return a;
}

std::filesystem::path OutputActions::home() const {
    if (hooks.home) return hooks.home();
    return Paths::home();
}

void OutputActions::beep() const {
    if (hooks.beep) hooks.beep();
}

std::string OutputActions::fileUri(const std::filesystem::path& file) {
    // GLib returns null for a path it cannot convert, such as a relative one; the result is then
    // empty, and g_free accepts null.
    gchar* u = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    std::string out = u ? u : "";
    g_free(u);
    return out;
}

void OutputActions::selectedOutput(std::function<void(std::optional<std::filesystem::path>)> done) {
    if (!AppModel::shared().phase.get().is(Phase::Kind::running) || !hooks.evaluate) {
        done(std::nullopt);
        return;
    }
    hooks.evaluate(kSelectedScript, [this, done](std::optional<json> answer) {
        if (!answer || !answer->is_string()) {
            done(std::nullopt);
            return;
        }
        done(OutputPath::file(answer->get<std::string>(), home()));
    });
}

void OutputActions::revealSelected() {
    selectedOutput([this](std::optional<std::filesystem::path> file) {
        if (!file) {
            beep();
            return;
        }
        platform::Workspace::reveal({*file});
    });
}

void OutputActions::quickLookSelected() {
    // The command toggles: a second press with the preview up closes it.
    if (hooks.previewVisible && hooks.previewVisible() && quickLookUrl) {
        if (hooks.closePreview) hooks.closePreview();
        return;
    }
    selectedOutput([this](std::optional<std::filesystem::path> file) {
        if (!file || !hooks.showPreview) {
            beep();
            return;
        }
        if (!hooks.showPreview(*file)) {
            beep();
            return;
        }
        // Recorded only once the preview is up, so a failed attempt leaves the earlier file in
        // place.
        quickLookUrl = *file;
    });
}

void OutputActions::startDrag(const std::string& path, const std::optional<std::string>& image) {
    if (probe) {
        // The probe is taken out and cleared before it is called, so it serves one request and its
        // callback may set a new one without losing it.
        Probe answer = std::move(probe);
        probe = nullptr;
        auto file = OutputPath::file(path, home());
        probeBoard.clear();
        // A refused path leaves the board empty, and the report then has no types and an empty
        // file_url.
        if (file) probeBoard.emplace_back(kFileListType, fileUri(*file));
        json types = json::array();
        std::string fileUrl;
        for (const auto& [type, text] : probeBoard) {
            types.push_back(type);
            if (type == kFileListType) fileUrl = text;
        }
        answer(json{{"path", path},
                    {"accepted", file.has_value()},
                    {"types", types},
                    {"file_url", fileUrl},
                    {"has_picture", hooks.hasPicture ? hooks.hasPicture(image) : false}});
        return;
    }
    auto file = OutputPath::file(path, home());
    if (!file || !hooks.beginDrag) return;
    if (hooks.beginDrag(*file, image)) ++drags;
}

std::optional<std::string> OutputActions::dataUrlBytes(const std::optional<std::string>& dataUrl) {
    if (!dataUrl || dataUrl->rfind("data:image/", 0) != 0) return std::nullopt;
    auto comma = dataUrl->find(',');
    if (comma == std::string::npos) return std::nullopt;
    return platform::Crypto::base64Decode(std::string_view(*dataUrl).substr(comma + 1));
}

std::pair<double, double> OutputActions::dragSize(double width, double height) {
    if (width <= 0) return {160, 160};
    // The width is fixed and the height follows the proportions within limits: 1920x1080 gives
    // 160x90, 1000x100 would give 16 and is raised to 48, and a tall 100x400 is cut to 160.
    return {160, std::clamp(160 * height / width, 48.0, 160.0)};
}

}  // namespace ambrelle
