#pragma once
// The one channel between the studio page and native code: the scripts injected into every
// page load, the dispatch of the page's "ambrelle" messages, and the native operations that run
// functions of the page. Messages count only from the studio's main frame at
// http://127.0.0.1:<AppModel.port>; the web-process extension reports the sending frame.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ambrelle {

class StudioPage;

class StudioBridge {
public:
    static StudioBridge& shared();
    StudioBridge();

    int drags = 0;  // native file drags started since launch
    std::optional<std::string> remoteKeyProblem;
    // Set by the automation interface: the next drag is answered with a report instead.
    std::function<void(const nlohmann::json&)> probe;

    // Where each message type goes. Defaults reach the owning services; tests replace them.
    struct Outlets {
        std::function<void(const nlohmann::json& status)> status;
        std::function<void()> checkUpdate;
        std::function<void(bool enabled)> setAutomaticUpdates;
        std::function<void()> updateAll;
        std::function<void(const std::string& tag)> versionSwitch;
        std::function<void(std::optional<std::string> kind, std::string screen)> openSupport;
        std::function<void()> startRemote;
        std::function<std::pair<bool, std::string>(const std::string& path)> modelsDrive;
        std::function<void()> modelStorage;
        std::function<void(const std::string& path, std::optional<std::string> image, StudioPage& page)> drag;
        std::function<void()> beep;
        // The support panel's own actions ("send", "preview", …).
        std::function<void(const std::string& object)> supportUI;
        // Activates the application (TestRun.activate in the background test mode).
        std::function<void()> activate;
    };
    Outlets outlets;

    // Script texts.
    static const std::string& pageScript();
    static const std::string& appChromeScript();
    static const std::string& generateJS();
    static const std::string& stopJS();
    static std::string remoteKeyScript(const std::string& problem);
    static std::string openOnVideoScript(const std::string& token);
    static std::string showOutputScript(const std::string& path);
    // Made once per application run.
    static const std::string& runToken();

    // pageScript, appChromeScript, then the key script while a key problem is set.
    std::vector<std::string> pageScripts() const;
    void install(StudioPage& page);
    void setOpensOnVideo(bool on, StudioPage& page);

    // The origin rule: main frame, http, host 127.0.0.1, the studio's port (above 0).
    static bool accepts(bool mainFrame, const std::string& frameUri, int port);
    // The longest message heard; the largest carries a small drag picture.
    static constexpr size_t maxMessageBytes = 4 << 20;
    // A message as the extension relays it: the frame it came from and its body as JSON text.
    void receive(bool mainFrame, const std::string& frameUri, const std::string& bodyJson, StudioPage& page);
    // A message already accepted.
    void dispatch(const nlohmann::json& body, StudioPage& page);

    void generate();
    void stop();
    void showOutput(const std::string& path);
    void bringStudioForward();

private:
    bool opensOnVideo_ = false;
};

}  // namespace ambrelle
