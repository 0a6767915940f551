#pragma once
// One desktop notification per render that finished since the last status, with a still of the
// output, unless the user is looking at the studio or the studio's own notify setting is off.
// Main thread only; thumbnails are made on a worker thread and handed back.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "studio/FinishedJob.hpp"

namespace ambrelle {

namespace NotifyCopy {
std::string title(const FinishedJob& job);
std::string body(const FinishedJob& job);
// Trimmed, line feeds as spaces, at most `limit` characters (the last one "…" when cut).
std::optional<std::string> snippet(const std::optional<std::string>& text, int limit);
}  // namespace NotifyCopy

class RenderNotifier {
public:
    static RenderNotifier& shared();

    // What the desktop around the notifier can do; the window side is set by the UI at start-up.
    struct Hooks {
        // The main window is visible, not minimised, active and the focused window of the app.
        std::function<bool()> studioWindowFront;
        std::function<void()> bringStudioForward;
        std::function<void(const std::string& path)> showOutput;
        // Runs off the main thread: a JPEG still of the file, or none.
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> thumbnail;
        // Moves the queue count between the system badge and the drawn plate.
        std::function<void()> redrawDock;
        // The folder the studio writes into; tests point it elsewhere.
        std::function<std::filesystem::path()> home;
    };
    Hooks hooks;

    // One line per decision, for the automation interface; never trimmed.
    std::vector<std::string> log;
    // Notifications are authorised and their badges enabled.
    bool badgesAllowed = false;

    // Once at launch: listens for clicks and reads the settings.
    void start();
    // Again on every activation of the application.
    void refreshSettings();
    void announce(const std::vector<FinishedJob>& jobs, bool enabled);
    // A click on a delivered notification, with the user info it was posted with.
    void handleClick(const std::map<std::string, std::string>& userInfo);

    // The desktop asks nobody: authorisation is granted the moment it is requested, and it is
    // requested once per installation, at the first finished render.
    enum class Authorization { notDetermined, authorized };
    static Authorization authorization();

    // The made-up job of the automation interface's notification test.
    static FinishedJob testJob(const std::string& outcome, const std::string& path,
                               const std::optional<std::string>& prompt, long long nowSeconds);

private:
    void post(const std::vector<FinishedJob>& jobs, bool force);
    bool studioInView() const;
    std::filesystem::path home() const;
    bool started_ = false;
};

}  // namespace ambrelle
