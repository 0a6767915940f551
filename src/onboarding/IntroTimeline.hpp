#pragma once
// When the opening sequence shows its wordmark, ends and fades, and which tunnel it flies.
#include <optional>
#include <string>

#include "onboarding/TunnelScript.hpp"

namespace ambrelle::onboarding {

struct IntroTimeline {
    double wordmarkAt = 0;  // seconds after the timeline starts
    double finishAt = 0;
    double fadeOut = 0;  // seconds the overlay takes to fade once finished
    TunnelStyle::Kind tunnel = TunnelStyle::Kind::bloom;
    bool skipHint = false;
    bool operator==(const IntroTimeline&) const = default;
};

IntroTimeline introTimeline(bool film, bool reduced);

// AMBRELLE_INTRO_DELAY as a number of seconds; absent, not a number or not above 0 gives 0.
double introDelay(const std::optional<std::string>& value);

// Ends the intro at most once, whichever of a click, a key or the timer comes first.
class IntroFinish {
public:
    // True only for the first call.
    bool finish() {
        if (gone_) return false;
        gone_ = true;
        return true;
    }
    bool gone() const { return gone_; }
    void reset() { gone_ = false; }

private:
    bool gone_ = false;
};

}  // namespace ambrelle::onboarding
