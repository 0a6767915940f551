#pragma once
// What the application's launcher tile shows while the studio renders, the tile itself (system
// badge, the drawn plate kept as its content picture) and the keep-awake assertion.
// Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/LauncherEntry.hpp"

namespace ambrelle {

struct RenderSnapshot;

struct DockState {
    bool progress = false;
    std::optional<int> percent;
    std::optional<std::string> badge;

    bool operator==(const DockState&) const = default;

    static DockState from(const std::optional<RenderSnapshot>& snapshot);
    // The same rule on the snapshot's fields.
    static DockState from(bool busy, std::optional<double> pct, int queued);
    static std::optional<std::string> badgeText(int queued);
};

// The drawn content of the tile: icon, optional red count pill, optional progress plate.
struct DockPlate {
    std::optional<int> percent;
    bool showsPlate = true;
    std::optional<std::string> badge;
    bool operator==(const DockPlate&) const = default;
};

class DockTile {
public:
    static DockTile& shared();

    // The system badge; the support service writes it too, the last writer wins.
    const std::optional<std::string>& badgeLabel() const { return badgeLabel_; }
    void setBadgeLabel(const std::optional<std::string>& label);
    // Whether the plate is the tile's content, and what it draws.
    bool hasContentView() const { return contentView_; }
    const DockPlate& plate() const { return plate_; }

    // What the tile should show now; a change redraws.
    const DockState& dock() const { return dock_; }
    void apply(const DockState& dock);
    // Pushes dock() to the tile: the count as the system badge when badges are allowed, else drawn.
    void redraw();
    // Whether the system badge may be used; the notifier keeps it current.
    std::function<bool()> badgesAllowed;

    // What the launcher entry was last sent.
    const platform::LauncherState& published() const { return published_; }
    // The UI repaints its picture of the plate.
    std::function<void()> onDisplay;

private:
    void display();

    DockState dock_;
    std::optional<std::string> badgeLabel_;
    bool contentView_ = false;
    DockPlate plate_;
    std::optional<platform::LauncherState> sent_;
    platform::LauncherState published_;
};

// The power assertion that keeps the computer from idle sleep while a render runs.
class KeepAwake {
public:
    static constexpr const char* kReason = "Ambrelle is rendering";
    std::uint32_t id = 0;
    void hold();
    void release();
    bool held() const { return id != 0; }
};

}  // namespace ambrelle
