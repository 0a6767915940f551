#pragma once
// Progress and count on the application's launcher icon (docks and panels that follow the
// com.canonical.Unity.LauncherEntry signal). Main thread only.
#include <cstdint>
#include <optional>
#include <string>

namespace ambrelle::platform {

struct LauncherState {
    std::optional<double> progress;  // 0…1, none hides the bar
    std::optional<std::int64_t> count;  // none hides the count
    bool operator==(const LauncherState&) const = default;
};

namespace LauncherEntry {

constexpr const char* kAppUri = "application://ambrelle.desktop";
constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/ambrelle";

// Sends the whole state; false when there is no session bus.
bool update(const LauncherState& state);

}  // namespace LauncherEntry
}  // namespace ambrelle::platform
