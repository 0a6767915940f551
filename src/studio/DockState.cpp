/*
 * Turns a render snapshot into a progress bar and a count for the launcher. DockTile::apply()
 * drops unchanged states, redraw() decides whether badge or plate carries the count, and display()
 * sends the result on. KeepAwake stands apart and holds at most one assertion.
 */
#include "studio/DockState.hpp"

#include <cmath>

#include "platform/Inhibit.hpp"
#include "studio/RenderMonitor.hpp"

namespace ambrelle {

// 0 gives no badge, 99 gives "99" and 100 gives "99+".
std::optional<std::string> DockState::badgeText(int queued) {
    if (queued < 1) return std::nullopt;
    if (queued >= 100) return std::string("99+");
    return std::to_string(queued);
}

DockState DockState::from(bool busy, std::optional<double> pct, int queued) {
    DockState d;
    d.progress = busy;
    // Rounded down, so 0.999 shows 99 and not an early 100.
    if (busy && pct) d.percent = static_cast<int>(std::floor(*pct * 100));
    d.badge = badgeText(queued);
    return d;
}

DockState DockState::from(const std::optional<RenderSnapshot>& snapshot) {
    if (!snapshot) return DockState();
    return from(snapshot->busy, snapshot->pct, snapshot->queued);
}

DockTile& DockTile::shared() {
    static DockTile t;
    return t;
}

void DockTile::setBadgeLabel(const std::optional<std::string>& label) {
    badgeLabel_ = label;
    display();
}

void DockTile::apply(const DockState& dock) {
    // A change in badgesAllowed alone does not get past this check; it needs a direct redraw().
    if (dock == dock_) return;
    dock_ = dock;
    redraw();
}

void DockTile::redraw() {
    const DockState& dock = dock_;
    const bool allowed = badgesAllowed && badgesAllowed();
    const std::optional<std::string> wanted = allowed ? dock.badge : std::nullopt;
    if (wanted != badgeLabel_) badgeLabel_ = wanted;
    plate_.percent = dock.percent;
    plate_.showsPlate = dock.progress;
    plate_.badge = allowed ? std::nullopt : dock.badge;
    contentView_ = plate_.showsPlate || plate_.badge.has_value();
    display();
}

void DockTile::display() {
    // The launcher shows what the plate would: the bar while it is up, and the count from
    // whichever of badge or plate carries it.
    platform::LauncherState s;
    if (contentView_ && plate_.showsPlate) s.progress = plate_.percent ? *plate_.percent / 100.0 : 0.0;
    std::optional<std::string> count = badgeLabel_;
    if (!count && contentView_) count = plate_.badge;
    if (count) {
        try {
            // stoll() would read "99+" as 99, so that label is mapped by hand. A label that does
            // not start with a number throws and leaves the count unset.
            s.count = *count == "99+" ? 100 : std::stoll(*count);
        } catch (...) {
        }
    }
    published_ = s;
    if (!sent_ || *sent_ != s) {
        // Remembered only on success, so a failed update is tried again at the next display().
        if (platform::LauncherEntry::update(s)) sent_ = s;
    }
    if (onDisplay) onDisplay();
}

void KeepAwake::hold() {
    // Holds do not stack: however many calls came before, one release() ends the assertion.
    if (id != 0) return;
    id = platform::Inhibit::hold(kReason);
}

void KeepAwake::release() {
    if (id == 0) return;
    platform::Inhibit::release(id);
    id = 0;
}

}  // namespace ambrelle
