#pragma once
// The user driver of the updater's engine: in a normal user check it asks and shows progress
// the standard way; in the automatic session and in a session for the studio page it answers
// the engine itself and reports progress to the update coordinator instead of opening windows.
#include <cstdint>

#include "updates/engine/UpdateEngine.hpp"

namespace ambrelle {

class OneClickUpdateDriver {
public:
    bool installRequested = false;
    std::uint64_t expectedBytes = 0;
    std::uint64_t receivedBytes = 0;

    // The engine's driver, every step routed through this object.
    engine::EngineDriver engineDriver();

    void updateFound(const engine::FeedItem& item, std::function<void(engine::Choice)> reply);
    void readyToInstall(std::function<void(engine::Choice)> reply);

private:
    static bool autoInstall();
    // The standard windows.
    void standardFound(const engine::FeedItem& item, std::function<void(engine::Choice)> reply);
    void standardReady(std::function<void(engine::Choice)> reply);
    void waitForQuiet(std::function<void(engine::Choice)> reply);
};

}  // namespace ambrelle
