/*
 * Runs the installed hooks in a fixed order at quit, stopping the studio and the setup jobs side
 * by side. The studio is stopped on a detached thread that opens a shared gate; the caller stops
 * the setup jobs, then waits at the gate for a limited time and kills the studio if it stays shut.
 */
#include "studio/QuitCleanup.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Log.hpp"
#include "studio/PanelProcess.hpp"

namespace ambrelle::QuitCleanup {

namespace {

Hooks& hooks() {
    static Hooks h;
    return h;
}

bool ran = false;

struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
};

}  // namespace

void install(Hooks h) { hooks() = std::move(h); }

bool done() { return ran; }

void resetForTesting() { ran = false; }

void run() {
    if (ran) return;
    // Set before any work, so a hook that calls run() again returns at once.
    ran = true;
    const Hooks& h = hooks();
    if (h.quitRequested) h.quitRequested();
    const auto begun = std::chrono::steady_clock::now();

    PanelProcess* panel = h.panel ? h.panel() : nullptr;
    auto gate = std::make_shared<Gate>();
    if (panel) {
        // The thread may outlive run() after a timeout, so it holds its own share of the gate.
        std::thread([panel, gate] {
            panel->stopBlocking(3);
            std::lock_guard g(gate->m);
            gate->open = true;
            gate->cv.notify_all();
        }).detach();
    } else {
        gate->open = true;
    }

    if (h.stopSetupJobs) h.stopSetupJobs();

    bool stopped;
    {
        std::unique_lock g(gate->m);
        // The condition is tested before waiting, so a stop that finished during the setup jobs
        // costs no time.
        stopped = gate->cv.wait_for(g, std::chrono::duration<double>(h.waitSeconds), [&] { return gate->open; });
    }
    // A stop still waiting behind a start (the readiness loop holds the worker) must not leave the
    // studio running once the application is gone.
    if (!stopped && panel) panel->killNow();

    if (h.cleanExit) h.cleanExit();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    char line[64];
    std::snprintf(line, sizeof line, "quit cleanup took %.1f s", took);
    platform::systemLog(line);
}

}  // namespace ambrelle::QuitCleanup
