#pragma once
// Native commands on the output selected in the studio's page (reveal, preview) and the file
// drag that the page's "drag" message starts. Every path from the page goes through
// OutputPath::file before anything is shown, previewed or dragged. Main thread only.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ambrelle {

class OutputActions {
public:
    static OutputActions& shared();

    // The window side, set by the UI at start-up; an unset hook counts as "cannot".
    struct Hooks {
        // Runs a script in the studio page; the answer, or none on an error.
        std::function<void(const std::string& script, std::function<void(std::optional<nlohmann::json>)>)> evaluate;
        std::function<void()> beep;
        // The preview window.
        std::function<bool()> previewVisible;
        std::function<void()> closePreview;
        // Shows (or reloads) the preview of the file; false when the page view has no window.
        std::function<bool(const std::filesystem::path&)> showPreview;
        // Starts a real file drag from the page view; false when it has no window.
        std::function<bool(const std::filesystem::path& file, const std::optional<std::string>& image)> beginDrag;
        // Whether a data URL holds a picture.
        std::function<bool(const std::optional<std::string>& dataUrl)> hasPicture;
        std::function<std::filesystem::path()> home;
    };
    Hooks hooks;

    static constexpr const char* kSelectedScript =
        "(typeof activePath === 'string' && activePath) ? activePath : null";
    static constexpr const char* kProbeBoard = "app.ambrelle.dragprobe";
    static constexpr const char* kFileListType = "text/uri-list";

    // Native file drags started since launch; only grows.
    int drags = 0;
    // The file the preview shows; kept until the next preview replaces it.
    std::optional<std::filesystem::path> quickLookUrl;
    // One-shot: the next drag request is answered with a report instead of a drag.
    using Probe = std::function<void(const nlohmann::json& report)>;
    Probe probe;
    // The in-process board the probe writes what a drag would carry to: (type, text) pairs.
    std::vector<std::pair<std::string, std::string>> probeBoard;

    void selectedOutput(std::function<void(std::optional<std::filesystem::path>)> done);
    void revealSelected();
    void quickLookSelected();
    // The page's "drag" message.
    void startDrag(const std::string& path, const std::optional<std::string>& image);

    // The bytes of a "data:image/…;base64," URL, strictly decoded; none otherwise.
    static std::optional<std::string> dataUrlBytes(const std::optional<std::string>& dataUrl);
    // Width and height of the drag picture for a picture of the given size.
    static std::pair<double, double> dragSize(double width, double height);
    static std::string fileUri(const std::filesystem::path& file);

private:
    std::filesystem::path home() const;
    void beep() const;
};

}  // namespace ambrelle
