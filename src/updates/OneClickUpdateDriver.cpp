/*
 * Answers the update engine's callbacks, choosing between asking the user and deciding alone.
 * engineDriver() binds the engine's steps to this object; a found update goes through
 * updateFound() and, once downloaded, readyToInstall(), with installRequested carrying the consent
 * from the first to the second. An automatic session follows the preference and waits for a quiet
 * studio, a studio session installs without asking and reports progress to UpdateAll, and other
 * sessions use the updater's question windows. This object must outlive the engine driver it
 * returns, which holds its pointer.
 */
#include "updates/OneClickUpdateDriver.hpp"

#include <algorithm>

#include "app/AppModel.hpp"
#include "platform/Env.hpp"
#include "platform/MainLoop.hpp"
#include "updates/UpdateAll.hpp"
#include "updates/UpdateMirror.hpp"
#include "updates/UpdatePreferences.hpp"
#include "updates/Updater.hpp"

namespace ambrelle {

using engine::Choice;

bool OneClickUpdateDriver::autoInstall() {
    return platform::Env::is("AMBRELLE_APP_TEST", "1") && platform::Env::is("AMBRELLE_UPDATE_AUTO_INSTALL", "1");
}

engine::EngineDriver OneClickUpdateDriver::engineDriver() {
    engine::EngineDriver d;
    // u is a reference to the shared updater, so the lambdas that capture it by reference stay
    // valid after this function returns.
    auto& u = Updater::shared();
    d.showUserInitiatedCheck = [] {};
    d.showUpdateFound = [this](const engine::FeedItem& item, std::function<void(Choice)> reply) {
        updateFound(item, std::move(reply));
    };
    d.downloadStarted = [this, &u] {
        expectedBytes = receivedBytes = 0;
        if (u.inStudioSession) UpdateAll::shared().noteDownloading(0.0);
    };
    d.expectedLength = [this](std::uint64_t n) { expectedBytes = n; };
    d.receivedData = [this, &u](std::uint64_t n) {
        receivedBytes += n;
        if (!u.inStudioSession || UpdateMirror::shared().current()) return;
        // With no length known the progress is reported without a fraction, which also avoids a
        // division by zero. Otherwise 50 of 200 bytes gives 0.25, and bytes beyond the announced
        // length are held at 1.0.
        if (expectedBytes == 0) return UpdateAll::shared().noteDownloading(std::nullopt);
        UpdateAll::shared().noteDownloading(std::min(1.0, double(receivedBytes) / double(expectedBytes)));
    };
    d.extractionStarted = [&u] {
        if (u.inStudioSession) UpdateAll::shared().noteDownloading(1.0);
    };
    d.showNoUpdate = [&u](const engine::EngineError&, std::function<void()> ack) {
        if (u.inStudioSession) return ack();
        UpdateAll::shared().upToDateReply(
            [&u, ack] {
                u.ask("Ambrelle is up to date.", "The studio or the app is still being brought up to date.", "", "OK",
                      [ack](bool) { ack(); });
            },
            [&u, ack] {
                u.ask("You're up to date!", "Ambrelle is the newest version available.", "", "OK",
                      [ack](bool) { ack(); });
            });
    };
    // The updater shows failures itself.
    d.showError = [](const engine::EngineError&, std::function<void()> ack) { ack(); };
    d.readyToInstall = [this](std::function<void(Choice)> reply) { readyToInstall(std::move(reply)); };
    d.installing = [&u] {
        if (u.inStudioSession) UpdateAll::shared().noteSwitching();
    };
    d.dismissInstallation = [this] { expectedBytes = receivedBytes = 0; };
    return d;
}

void OneClickUpdateDriver::updateFound(const engine::FeedItem& item, std::function<void(Choice)> reply) {
    auto& u = Updater::shared();
    installRequested = false;
    // The order matters: an automatic session decides before a window can open for an installable
    // item, and information-only items skip these shortcuts to reach the window below.
    if (u.automaticSession && !item.informationOnly())
        return reply(UpdatePreferences::automatic() ? Choice::install : Choice::dismiss);
    if (u.inStudioSession && !item.informationOnly()) {
        installRequested = true;
        UpdateAll::shared().noteDownloading(std::nullopt);
        return reply(Choice::install);
    }
    if (autoInstall() && !item.informationOnly()) {
        installRequested = true;
        return reply(Choice::install);
    }
    // The flag is copied out because item is a reference that may be gone when the user answers.
    standardFound(item, [this, info = item.informationOnly(), reply](Choice c) {
        installRequested = c == Choice::install && !info;
        reply(c);
    });
}

void OneClickUpdateDriver::readyToInstall(std::function<void(Choice)> reply) {
    auto& u = Updater::shared();
    if (u.automaticSession) return waitForQuiet(std::move(reply));
    if (u.inStudioSession) return reply(Choice::install);
    // The engine is answered straight away below, so this window's reply must not reach it a
    // second time; Later has no effect.
    if (installRequested) {
        // The install waits for a quiet studio; the window's install button stops a render now.
        standardReady([](Choice c) {
            if (c == Choice::install) Updater::shared().stopRenderAndInstall();
        });
        return reply(Choice::install);
    }
    standardReady(std::move(reply));
}

// The preference is read on each round and once more when the studio is quiet, so turning
// automatic updates off during the wait ends in a dismissal. A busy studio is asked again after 2
// seconds, and the reply is given once, at the end.
void OneClickUpdateDriver::waitForQuiet(std::function<void(Choice)> reply) {
    if (!UpdatePreferences::automatic()) return reply(Choice::dismiss);
    AppModel::shared().quiesceStudio([this, reply](bool quiet) {
        if (quiet) return reply(UpdatePreferences::automatic() ? Choice::install : Choice::dismiss);
        platform::MainLoop::shared().after(2, [this, reply] { waitForQuiet(reply); });
    });
}

void OneClickUpdateDriver::standardFound(const engine::FeedItem& item, std::function<void(Choice)> reply) {
    if (item.informationOnly()) {
        Updater::shared().ask("Ambrelle " + item.version + " is available",
                              "Read what is new on the Ambrelle site.", "", "OK",
                              [reply](bool) { reply(Choice::dismiss); });
        return;
    }
    Updater::shared().ask("Ambrelle " + item.version + " is available",
                          "Install it now? Ambrelle restarts to finish the update.", "Not now", "Install",
                          [reply](bool second) { reply(second ? Choice::install : Choice::dismiss); });
}

void OneClickUpdateDriver::standardReady(std::function<void(Choice)> reply) {
    Updater::shared().ask("The update is ready to install", "Ambrelle restarts to finish the update.", "Later",
                          "Install and restart", [reply](bool second) { reply(second ? Choice::install : Choice::dismiss); });
}

}  // namespace ambrelle
