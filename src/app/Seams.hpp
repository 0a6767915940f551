/*
 * Gives the shell a fixed set of functions whose targets are picked at compile time. An
 * __has_include test defines a macro for a header it finds, and the function bodies switch on that
 * macro. Members of AppModel are tested with if constexpr instead, and some fallbacks lean on
 * other seams, as isInstalled() does on home(). The one target that can be swapped at run time is
 * the opener behind openExternally().
 */
#pragma once
// Calls from the shell into services other subsystems own. Each one reaches the real service
// as soon as its header (or its member of AppModel) exists, and until then does nothing, or the
// least that keeps the shell usable. Members of AppModel are probed with requires-expressions,
// which is why these are templates over the model type.
#include <concepts>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/AppModel.hpp"
#include "platform/Env.hpp"
#include "platform/Log.hpp"

#if __has_include("studio/QuitCleanup.hpp")
#include "studio/QuitCleanup.hpp"
// The macro follows from what the include path offers when a source file is compiled. Sources that
// include this header need the same include paths, or the inline functions below would have
// different bodies in one program, which C++ forbids.
#define AMBRELLE_HAVE_QUIT_CLEANUP 1
#endif
#if __has_include("studio/InstanceLock.hpp")
#include "studio/InstanceLock.hpp"
#define AMBRELLE_HAVE_INSTANCE_LOCK 1
#endif
#if __has_include("studio/Paths.hpp")
#include "studio/Paths.hpp"
#define AMBRELLE_HAVE_PATHS 1
#endif
#if __has_include("studio/RenderNotifier.hpp")
#include "studio/RenderNotifier.hpp"
#define AMBRELLE_HAVE_RENDER_NOTIFIER 1
#endif
#if __has_include("studio/RenderMonitor.hpp")
#include "studio/RenderMonitor.hpp"
#define AMBRELLE_HAVE_RENDER_MONITOR 1
#endif
#if __has_include("automation/Automation.hpp")
#include "automation/Automation.hpp"
#define AMBRELLE_HAVE_AUTOMATION 1
#endif
#if __has_include("platform/Workspace.hpp")
#include "platform/Workspace.hpp"
#define AMBRELLE_HAVE_WORKSPACE 1
#endif

#if __has_include("support/SupportCenter.hpp")
#include "support/SupportCenter.hpp"
#define AMBRELLE_HAVE_SUPPORT_CENTER 1
#endif
#if __has_include("support/SupportCodes.hpp")
#include "support/SupportCodes.hpp"
#define AMBRELLE_HAVE_SUPPORT_CODES 1
#endif
#if __has_include("updates/Updater.hpp")
#include "updates/Updater.hpp"
#define AMBRELLE_HAVE_UPDATER 1
#endif
#if __has_include("updates/UpdateAll.hpp")
#include "updates/UpdateAll.hpp"
#define AMBRELLE_HAVE_UPDATE_ALL 1
#endif
#if __has_include("updates/NoticeCenter.hpp")
#include "updates/NoticeCenter.hpp"
#define AMBRELLE_HAVE_NOTICE_CENTER 1
#endif
#if __has_include("updates/VersionRollback.hpp")
#include "updates/VersionRollback.hpp"
#define AMBRELLE_HAVE_VERSION_ROLLBACK 1
#endif
#if __has_include("reporting/Telemetry.hpp")
#include "reporting/Telemetry.hpp"
#define AMBRELLE_HAVE_TELEMETRY 1
#endif
#if __has_include("reporting/Reporter.hpp")
#include "reporting/Reporter.hpp"
#define AMBRELLE_HAVE_REPORTER 1
#endif

namespace ambrelle::seams {

// --- Updates ---
inline void updaterStart() {
#ifdef AMBRELLE_HAVE_UPDATER
    Updater::shared().start();
#endif
}
inline void updaterCheckForUpdates() {
#ifdef AMBRELLE_HAVE_UPDATER
    Updater::shared().checkForUpdates();
#endif
}
// Where the service is absent, the cast to void keeps the compiler from warning about an unused
// parameter; the same pattern returns in the seams below.
inline void updaterSetAutomatic(bool on) {
#ifdef AMBRELLE_HAVE_UPDATER
    Updater::shared().setUpdateAutomatically(on);
#else
    (void)on;
#endif
}
inline void noticeCenterStart() {
#ifdef AMBRELLE_HAVE_NOTICE_CENTER
    NoticeCenter::shared().start();
#endif
}
inline void versionRollbackInstall() {
#ifdef AMBRELLE_HAVE_VERSION_ROLLBACK
    VersionRollback::install();
#endif
}
inline void versionRollbackRequest(const std::string& tag) {
#ifdef AMBRELLE_HAVE_VERSION_ROLLBACK
    VersionRollback::shared().request(tag);
#else
    (void)tag;
#endif
}
inline void updateAllStart(bool fromStudio, bool checkAppOnly) {
#ifdef AMBRELLE_HAVE_UPDATE_ALL
    UpdateAll::shared().startUpdate(fromStudio, checkAppOnly);
#else
    (void)fromStudio, (void)checkAppOnly;
#endif
}
inline bool updateAllIsNeedsApp() {
#ifdef AMBRELLE_HAVE_UPDATE_ALL
    return UpdateAll::shared().isNeedsApp();
#else
    // Without the update service no update can be waiting for the application, so the answer is a
    // plain no.
    return false;
#endif
}
inline void updateAllNoteStudioLoaded() {
#ifdef AMBRELLE_HAVE_UPDATE_ALL
    UpdateAll::shared().noteStudioLoaded();
#endif
}

// --- Reports and analytics ---
inline void telemetryInstallHooks(std::function<bool()> enabled, std::function<std::string()> edition) {
#ifdef AMBRELLE_HAVE_TELEMETRY
    // The callables are assigned, so a later call replaces the earlier pair.
    Telemetry::isEnabled = std::move(enabled);
    Telemetry::edition = std::move(edition);
#else
    (void)enabled, (void)edition;
#endif
}
inline void telemetryLaunched(bool firstInstall, bool secondCopy) {
#ifdef AMBRELLE_HAVE_TELEMETRY
    Telemetry::launched(firstInstall, secondCopy);
#else
    (void)firstInstall, (void)secondCopy;
#endif
}
inline void reporterLaunched(bool secondCopy) {
#ifdef AMBRELLE_HAVE_REPORTER
    Reporter::shared().launched(secondCopy);
#else
    (void)secondCopy;
#endif
}

// --- Support ---
// The support panel over the main window. Until the support service exists, only the panel.
inline void supportOpenWindow(std::optional<std::string> ticket, std::optional<std::string> screen,
                              std::optional<std::string> kind) {
#ifdef AMBRELLE_HAVE_SUPPORT_CENTER
    // An absent kind stays absent and does not go through fromRaw, so the support center can tell
    // "no kind given" from a kind it was handed.
    std::optional<SupportKind> k;
    if (kind) k = SupportKind::fromRaw(*kind);
    SupportCenter::shared().openWindow(ticket, screen, k);
#else
    (void)ticket, (void)screen, (void)kind;
    // The ticket, screen and kind are dropped on this branch; the panel opens the same way
    // whatever the caller asked for.
    AppModel::shared().modal.set(AppModal::support);
#endif
}
inline void supportOpenCode(const std::string& url) {
#ifdef AMBRELLE_HAVE_SUPPORT_CENTER
    SupportCenter::shared().openCode(SupportCodes::code(url));
#else
    (void)url;
    AppModel::shared().modal.set(AppModal::support);
#endif
}
inline void supportStart() {
#ifdef AMBRELLE_HAVE_SUPPORT_CENTER
    SupportCenter::shared().start();
#endif
}
inline int supportUnread() {
#ifdef AMBRELLE_HAVE_SUPPORT_CENTER
    return SupportCenter::shared().unread.get();
#else
    return 0;
#endif
}

// The home folder when the paths module is not there yet: AMBRELLE_HOME, else the XDG data home.
inline std::filesystem::path home() {
#ifdef AMBRELLE_HAVE_PATHS
    return Paths::home();
#else
    // The variable's value is the whole home path and gets no "Ambrelle" appended; that folder
    // name is added only to the XDG data home. With AMBRELLE_HOME=/tmp/a the home is /tmp/a.
    if (auto h = platform::Env::nonEmpty("AMBRELLE_HOME")) return *h;
    return std::filesystem::path(platform::Env::xdgDataHome()) / "Ambrelle";
#endif
}
inline std::filesystem::path logs() {
#ifdef AMBRELLE_HAVE_PATHS
    return Paths::logs();
#else
    // Built on home(), so moving the home folder moves the logs too: a home of /tmp/a gives
    // /tmp/a/logs.
    return home() / "logs";
#endif
}
inline std::filesystem::path outputs() {
#ifdef AMBRELLE_HAVE_PATHS
    return Paths::outputs();
#else
    return home() / "outputs";
#endif
}

// Shows one file or folder selected in the file manager.
inline void reveal(const std::filesystem::path& p) {
#ifdef AMBRELLE_HAVE_WORKSPACE
    platform::Workspace::reveal({p});
#else
    // Without a file manager service the request leaves a line in the system log and nothing is
    // shown.
    platform::systemLog("reveal: " + p.string());
#endif
}

// Opens an address with the user's default application for it.
inline std::function<bool(const std::string&)>& openerOverride() {
    // A static inside an inline function is one object for the whole program, created at first
    // use. Callers assign through the returned reference, and nothing locks it, so the override
    // must be set before another thread opens an address.
    static std::function<bool(const std::string&)> fn;
    return fn;
}
inline bool openExternally(const std::string& uri) {
    // An empty std::function tests false, so the normal route applies until an override is set.
    // Once set, the override replaces the workspace call entirely and its answer is returned
    // unchanged.
    if (openerOverride()) return openerOverride()(uri);
#ifdef AMBRELLE_HAVE_WORKSPACE
    return platform::Workspace::openUri(uri);
#else
    platform::systemLog("open: " + uri);
    // False tells the caller that nothing was opened, although the address was logged.
    return false;
#endif
}

inline void quitCleanup() {
#ifdef AMBRELLE_HAVE_QUIT_CLEANUP
    QuitCleanup::run();
#else
    // The flag lives as long as the process, so a repeated call on the quit path does not log the
    // line a second time. This branch has no work to do, hence the constant 0.0 s.
    static bool done = false;
    if (done) return;
    done = true;
    platform::systemLog("quit cleanup took 0.0 s");
#endif
}

inline bool instanceLockAcquire() {
#ifdef AMBRELLE_HAVE_INSTANCE_LOCK
    return InstanceLock::acquire();
#else
    // Answers as if the lock had been obtained, though this branch takes none.
    return true;
#endif
}

inline void renderNotifierStart() {
#ifdef AMBRELLE_HAVE_RENDER_NOTIFIER
    RenderNotifier::shared().start();
#endif
}

inline void automationStartIfEnabled() {
#ifdef AMBRELLE_HAVE_AUTOMATION
    Automation::shared().startIfEnabled();
#endif
}

inline void renderMonitorIngest(const nlohmann::json& status) {
#ifdef AMBRELLE_HAVE_RENDER_MONITOR
    RenderMonitor::shared().ingest(status, true);
#else
    (void)status;
#endif
}

// --- Members of the central model that other subsystems add. ---

template <class M = AppModel>
void modelStart(M& m = AppModel::shared()) {
    // The probe works because m has a template type: a missing member makes the
    // requires-expression false. In an ordinary function the same expression would be a compile
    // error. Keep the model type a parameter when adding a seam of this kind.
    if constexpr (requires { m.start(); }) m.start();
}

template <class M = AppModel>
bool isInstalled(M& m = AppModel::shared()) {
    // The member counts only if its result converts to bool; otherwise the file test below
    // decides. That test asks whether install.json exists in the home folder and never reads its
    // contents.
    if constexpr (requires { { m.isInstalled() } -> std::convertible_to<bool>; }) return m.isInstalled();
    else return std::filesystem::exists(home() / "install.json");
}

template <class M = AppModel>
bool isTransitioning(M& m = AppModel::shared()) {
    if constexpr (requires { { m.isTransitioning() } -> std::convertible_to<bool>; }) {
        return m.isTransitioning();
    } else {
        using K = Phase::Kind;
        // The kind is read once, so the four comparisons judge the same value even if the phase
        // changes meanwhile. A phase outside these four counts as settled.
        auto k = m.phase.get().kind();
        return k == K::planning || k == K::settingUp || k == K::starting || k == K::movingModels;
    }
}

template <class M = AppModel>
void restartPanel(M& m = AppModel::shared()) {
    // A model without this member makes the call a silent no-op, and the caller gets no sign of
    // it. The next two seams behave alike.
    if constexpr (requires { m.restartPanel(); }) m.restartPanel();
}

template <class M = AppModel>
void reviewPinokioImport(M& m = AppModel::shared()) {
    if constexpr (requires { m.reviewPinokioImport(); }) m.reviewPinokioImport();
}

template <class M = AppModel>
void startRemoteForLux(M& m = AppModel::shared()) {
    if constexpr (requires { m.startRemoteForLux(); }) m.startRemoteForLux();
}

template <class M = AppModel>
void readyDone(M& m = AppModel::shared()) {
    // The fallback lowers the flag that shows the ready screen, so the screen can still be left
    // when the model has no handler of its own.
    if constexpr (requires { m.readyDone(); }) m.readyDone();
    else m.showReady.set(false);
}

// ok and message for the studio page.
template <class M = AppModel>
std::pair<bool, std::string> chooseModelsDrive(const std::string& path, M& m = AppModel::shared()) {
    // The requires-expression only checks that the call compiles; the drive is chosen once, on the
    // line below.
    if constexpr (requires { m.chooseModelsDrive(path); }) {
        auto r = m.chooseModelsDrive(path);
        // The model may return a pair or a struct with ok and message. Both are brought to the
        // same pair, and if constexpr compiles just the branch that fits the type.
        if constexpr (requires { r.first; r.second; }) return {r.first, r.second};
        else return {r.ok, r.message};
    } else {
        return {false, "Storage settings are not available yet."};
    }
}

// The model lane hides the studio's own model card while it downloads, pauses or needs setup.
template <class M = AppModel>
bool modelLaneBusy(M& m = AppModel::shared()) {
    auto busy = [](const auto& st) {
        using K = std::remove_cvref_t<decltype(st.kind)>;
        // The enum type is taken from the state itself, so this header need not name it. Its three
        // enumerators are not probed: renaming one of them stops the build here.
        return st.kind == K::downloading || st.kind == K::paused || st.kind == K::needsSetup;
    };
    // The lane may be held by value or through a pointer, so both spellings are tried. The pointer
    // form has no null check; the lane must exist before this is called.
    if constexpr (requires { m.models.state.get().kind; }) return busy(m.models.state.get());
    else if constexpr (requires { m.models->state.get().kind; }) return busy(m.models->state.get());
    else return false;
}

// True unless the model lane rests (hidden) and the first clip is none.
template <class M = AppModel>
bool laneOrFirstClipActive(M& m = AppModel::shared()) {
    // Both halves start at false, so a model without one of these members counts that half as
    // resting.
    bool lane = false, clip = false;
    if constexpr (requires { m.models.state.get().kind; }) {
        using K = std::remove_cvref_t<decltype(m.models.state.get().kind)>;
        // Everything but hidden counts here, which is wider than modelLaneBusy(). A lane that is
        // downloading gives true even while the first clip is none.
        lane = m.models.state.get().kind != K::hidden;
    } else if constexpr (requires { m.models->state.get().kind; }) {
        using K = std::remove_cvref_t<decltype(m.models->state.get().kind)>;
        lane = m.models->state.get().kind != K::hidden;
    }
    if constexpr (requires { m.firstClip.state.get().kind; }) {
        using K = std::remove_cvref_t<decltype(m.firstClip.state.get().kind)>;
        clip = m.firstClip.state.get().kind != K::none;
    } else if constexpr (requires { m.firstClip->state.get().kind; }) {
        using K = std::remove_cvref_t<decltype(m.firstClip->state.get().kind)>;
        clip = m.firstClip->state.get().kind != K::none;
    }
    // One active half is enough; false needs both at rest.
    return lane || clip;
}

}  // namespace ambrelle::seams

namespace ambrelle::seams {

// The onboarding steps stand before the first plan (the onboarding subsystem decides).
template <class M = AppModel>
bool onboardingActive(M& m = AppModel::shared()) {
    // A Published<bool> field already passes the first test, since its operator() makes it
    // callable like a method. The get() form serves a holder that has get() but no call operator.
    if constexpr (requires { { m.onboardingActive() } -> std::convertible_to<bool>; }) return m.onboardingActive();
    else if constexpr (requires { { m.onboardingActive.get() } -> std::convertible_to<bool>; })
        return m.onboardingActive.get();
    else return false;
}

}  // namespace ambrelle::seams
