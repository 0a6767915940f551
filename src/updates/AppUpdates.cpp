/*
 * Connects the updater, the update coordinator, the release channel and the notice centre, and
 * offers them to the application as free functions. start() fills the Updater's hooks, joins the
 * channel to UpdateAll and only then starts the Updater. The remaining functions forward to those
 * shared objects, and registerOps() does the same for automation commands. This namespace keeps no
 * state of its own.
 */
#include "updates/AppUpdates.hpp"

#include "automation/Automation.hpp"
#include "platform/Defaults.hpp"
#include "studio/StudioBridge.hpp"
#include "updates/NoticeCenter.hpp"
#include "updates/RemoteChannelCoordinator.hpp"
#include "updates/UpdateAll.hpp"
#include "updates/UpdatePreferences.hpp"
#include "updates/Updater.hpp"

namespace ambrelle::AppUpdates {

namespace {

// The studio's release channel is the coordinator's studio lane; it reports back through it.
void joinChannel() {
    // The wiring runs both ways: ch.hooks lets the coordinator call into UpdateAll, and lane lets
    // UpdateAll question the coordinator. These lambdas capture no object and look up the shared
    // instance on each call, so there is no stored pointer to go stale.
    auto& ch = RemoteChannelCoordinator::shared();
    ch.hooks.recompute = [] { UpdateAll::shared().recompute(); };
    ch.hooks.noteSwitching = [] { UpdateAll::shared().noteSwitching(); };
    ch.hooks.noteFailed = [](const std::string& m) { UpdateAll::shared().noteFailed(m); };
    ch.hooks.clearWaitingIfAborted = [] { UpdateAll::shared().clearWaitingIfAborted(); };
    ch.hooks.automatic = [] { return UpdatePreferences::automatic(); };
    ch.hooks.askedGrace = [] { return Updater::askedGrace(); };
    auto& lane = UpdateAll::shared().channel;
    // Passes on only whether a URL is set, not the URL itself.
    lane.hasURL = [] { return RemoteChannelCoordinator::shared().url().has_value(); };
    lane.pinnedTag = [] { return RemoteChannelCoordinator::shared().pinnedTag(); };
    lane.latestTag = [] { return RemoteChannelCoordinator::shared().latestTag(); };
    lane.isWaitingForIdle = [] { return RemoteChannelCoordinator::shared().isWaitingForIdle(); };
    lane.refreshNow = [](bool manual, std::function<void(UpdateAll::Channel::Result)> done) {
        // done is copied into the inner callback because the outcome may arrive after this lambda
        // has returned.
        RemoteChannelCoordinator::shared().refreshNow(manual, [done](RemoteChannel::Outcome o) {
            using K = RemoteChannel::Outcome::Kind;
            using O = UpdateAll::Channel::Outcome;
            UpdateAll::Channel::Result r;
            // Translates the channel's outcome into UpdateAll's own type, so neither side needs
            // the other's enum. Only accepted fills in tag and only rejected fills in reason;
            // offline and unchanged leave both at their defaults. A new Kind needs a case here, or
            // it goes out with the default outcome.
            switch (o.kind) {
                case K::accepted: r.outcome = O::accepted, r.tag = o.tag; break;
                case K::rejected:
                    r.outcome = O::rejected;
                    // These two reasons get their spelling here, whatever rawValue() would give;
                    // all others use rawValue(). Code that compares the reason text depends on
                    // these exact strings.
                    r.reason = o.reason == RemoteChannel::Reason::appTooOld     ? "appTooOld"
                               : o.reason == RemoteChannel::Reason::quarantined ? "quarantined"
                                                                                : RemoteChannel::rawValue(o.reason);
                    break;
                case K::offline: r.outcome = O::offline; break;
                case K::unchanged: r.outcome = O::unchanged; break;
            }
            // Calling an empty std::function throws, so a caller that wants no answer may pass
            // none.
            if (done) done(r);
        });
    };
}

}  // namespace

void start(Shell shell) {
    auto& u = Updater::shared();
    // Both callbacks are moved out of shell, which must not be used for them afterwards.
    u.hooks.quit = std::move(shell.quit);
    u.hooks.cleanUpForQuit = std::move(shell.cleanUpForQuit);
    u.hooks.stopRender = [] { StudioBridge::shared().stop(); };
    u.hooks.showBanner = [](const std::string& v) { NoticeCenter::shared().showUpdate(v); };
    u.hooks.clearBanner = [] { NoticeCenter::shared().clearUpdateBanner(); };
    u.hooks.switchStudioIfNeeded = [] { RemoteChannelCoordinator::shared().switchIfNeeded(false); };
    joinChannel();
    // Must stay last: the Updater may use its hooks as soon as it runs, and an unset one could not
    // stop the render, show the banner or quit.
    u.start();
}

void checkForUpdates() { Updater::shared().checkForUpdates(); }
void setAutomatic(bool on) { Updater::shared().setUpdateAutomatically(on); }
bool automatic() { return UpdatePreferences::automatic(); }
bool savedAutomatic() { return UpdatePreferences::saved(); }
bool beta() { return Updater::shared().beta(); }
void setBeta(bool on) { Updater::shared().setBeta(on); }
void updateAll(bool fromStudio, bool checkAppOnly) { UpdateAll::shared().startUpdate(fromStudio, checkAppOnly); }
bool needsApp() { return UpdateAll::shared().isNeedsApp(); }
void noteStudioLoaded() { UpdateAll::shared().noteStudioLoaded(); }
// Returns a copy of the value at this moment; later changes to the target do not show in it.
std::optional<std::string> target() { return UpdateAll::shared().target.get(); }
void recordLandedUpdate(const std::string& kind, const std::string& version) {
    UpdateAll::shared().recordLandedUpdate(kind, version);
}
void terminationReply(std::function<void(bool)> reply) { Updater::shared().terminationReply(std::move(reply)); }

void registerOps(Automation& a) {
    // The ok says only that the check was asked for and carries nothing of what it found. A client
    // reads the state through update_status.
    a.registerOp("update", [](const nlohmann::json&, Automation::Reply r) {
        Updater::shared().checkForUpdates();
        r(Automation::ok());
    });
    a.registerOp("update_all", [](const nlohmann::json&, Automation::Reply r) {
        Updater::shared().checkForUpdates();
        r(Automation::ok());
    });
    a.registerOp("update_background", [](const nlohmann::json&, Automation::Reply r) {
        Updater::shared().checkInBackground();
        r(Automation::ok());
    });
    // Puts three separate status reports into one reply and asks for no check itself, so a client
    // can call it repeatedly to follow progress.
    a.registerOp("update_status", [](const nlohmann::json&, Automation::Reply r) {
        r({{"ok", true},
           {"updater", Updater::shared().status()},
           {"notice", NoticeCenter::shared().status()},
           {"update_all", UpdateAll::shared().status()}});
    });
}

}  // namespace ambrelle::AppUpdates
