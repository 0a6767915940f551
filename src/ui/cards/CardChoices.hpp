/*
 * Turns a snapshot of the clip and model-lane states into titles, pill text, progress values and
 * button lists, using functions that keep no state of their own. For the background card, the
 * first clip comes before the lane: cardTitle and cardBody look at the lane only when the clip's
 * kind is none, while cardPill and cardShowsMiniMark go by a downloading lane first. The Pinokio
 * helpers work on the found items and the set of chosen ids, and return new values instead of
 * changing their input.
 */
#pragma once
// What the background card, the Pinokio library card and the Pinokio offer card show and do,
// without a toolkit: the views draw exactly this.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AppTypes.hpp"
#include "app/Fmt.hpp"
#include "setup/FirstClip.hpp"
#include "setup/ModelsManager.hpp"
#include "text/Copy.hpp"

namespace ambrelle::cards {

// ---- Background card ----

enum class CardAction { make, dismiss, watch, reveal, pause, start, finishSetup };

// The action is a value and not a callback, so buttons can be compared with == and the view
// decides how to carry them out.
struct CardButton {
    std::string title;
    CardAction action;
    bool primary;
    bool operator==(const CardButton&) const = default;
};

// What the expanded card holds below its title row.
struct CardBody {
    // Here failed belongs to the first clip and laneFailed to the model lane; nothing leaves the
    // card with its title row alone.
    enum class Kind { nothing, offer, submitting, rendering, done, failed, downloading, paused, needsSetup, laneFailed };
    Kind kind = Kind::nothing;
    std::optional<std::string> lead;  // the wrapping text (or the warning text of a failure)
    std::optional<double> bar;        // a gradient bar at this fraction
    std::optional<std::string> line;  // the mono progress line (rendering label, download line)
    std::optional<std::string> note;  // rendering note
    std::vector<CardButton> buttons;
};

// The meaning of clip.text depends on the clip's kind: a progress label while rendering, the
// reason after a failure. The missing count matters only for a paused lane that is not deferred.
struct CardInput {
    FirstClip::State clip;
    ModelsManager::State lane;
    bool deferred = false;
    ByteProgress bytes;
    size_t missing = 0;
};

// The card goes away only when both sides have nothing to show; a clip offer keeps it visible with
// a hidden lane, and so does a ready lane without a clip.
inline bool cardVisible(const CardInput& in) {
    return !(in.lane.is(ModelsManager::State::Kind::hidden) && in.clip.is(FirstClip::State::Kind::none));
}

inline std::string cardTitle(const CardInput& in) {
    using C = FirstClip::State::Kind;
    using L = ModelsManager::State::Kind;
    // Each clip kind except none returns at once, so a clip that failed during a download is
    // titled as a failure and the download goes unmentioned.
    switch (in.clip.kind) {
        case C::failed: return Copy::FirstClip::failedTitle();
        case C::done: return Copy::FirstClip::doneTitle();
        case C::rendering:
        case C::submitting: return Copy::FirstClip::renderingTitle();
        case C::offer: return Copy::FirstClip::title();
        case C::none: break;
    }
    switch (in.lane.kind) {
        case L::hidden:
        case L::ready: return Copy::Models::readyTitle();
        case L::downloading: return Copy::Models::downloadingTitle();
        // Deferred and paused share one lane kind; the flag alone tells them apart, here and in
        // cardBody.
        case L::paused: return in.deferred ? Copy::Models::deferredTitle() : Copy::Models::pausedTitle();
        case L::needsSetup: return Copy::Models::needsSetupTitle();
        case L::failed: return Copy::Models::failedTitle();
    }
    // Reached only if the kind holds a value outside the enumerators handled above.
    return Copy::Models::readyTitle();
}

inline std::string cardPill(const CardInput& in) {
    // The percentage wins over any clip title while the lane downloads. Without a known total
    // there is nothing to divide by, so the title is used instead.
    if (in.lane.is(ModelsManager::State::Kind::downloading) && in.bytes.total > 0) {
        const double pct = static_cast<double>(in.bytes.done) * 100 / static_cast<double>(in.bytes.total);
        // Cut and not rounded, so the pill can't read 100 early: 1 of 3 bytes gives 33, and 999 of
        // 1000 gives 99.
        return Copy::Models::pill(static_cast<long long>(std::trunc(pct)));
    }
    return cardTitle(in);
}

// The tunnel strip: only while the lane downloads and no first clip is shown.
inline bool cardShowsTunnel(const CardInput& in) {
    return in.lane.is(ModelsManager::State::Kind::downloading) && in.clip.is(FirstClip::State::Kind::none);
}

// Unlike the tunnel, the mark also shows when a clip is on the card.
inline bool cardShowsMiniMark(const CardInput& in) { return in.lane.is(ModelsManager::State::Kind::downloading); }

inline double downloadFraction(const ByteProgress& b) {
    // An unknown or zero total counts as no progress and avoids a division by zero. The result is
    // not limited to 1, so a caller that draws it must clamp it.
    if (b.total < 1) return 0;
    return static_cast<double>(b.done) / static_cast<double>(b.total);
}

inline std::string downloadLine(const ByteProgress& b) {
    if (b.total < 1) return Copy::Models::starting();
    // A rate of zero gives an ellipsis in place of a speed, and the time left becomes infinity,
    // which Fmt::duration is given as it is. With 400 of 1000 bytes done at 200 a second, the time
    // left is 600 / 200 = 3 seconds.
    const std::string rate = b.rate > 0 ? Fmt::bytes(static_cast<std::int64_t>(b.rate)) + "/s" : "…";
    const double left = b.rate > 0 ? static_cast<double>(b.total - b.done) / b.rate : std::numeric_limits<double>::infinity();
    return Copy::Setup::eta(Fmt::bytes(b.done), Fmt::bytes(b.total), rate, Fmt::duration(left));
}

inline CardBody cardBody(const CardInput& in) {
    using C = FirstClip::State::Kind;
    using L = ModelsManager::State::Kind;
    using K = CardBody::Kind;
    CardBody b;
    // Each kind fills only the fields it needs, and the view skips the empty ones. Buttons appear
    // in list order, with the primary one first where there are several.
    switch (in.clip.kind) {
        case C::offer:
            b.kind = K::offer;
            b.lead = Copy::FirstClip::lead();
            b.buttons = {{Copy::FirstClip::make(), CardAction::make, true}, {Copy::FirstClip::skip(), CardAction::dismiss, false}};
            return b;
        // No text or bar yet; the view draws its animated mark on seeing this kind.
        case C::submitting: b.kind = K::submitting; return b;
        case C::rendering:
            b.kind = K::rendering;
            b.bar = in.clip.progress;
            b.line = in.clip.text;
            b.note = Copy::FirstClip::renderingNote();
            return b;
        case C::done:
            b.kind = K::done;
            b.lead = Copy::FirstClip::doneLead();
            b.buttons = {{Copy::FirstClip::watch(), CardAction::watch, true},
                         {Copy::FirstClip::reveal(), CardAction::reveal, false},
                         {Copy::FirstClip::close(), CardAction::dismiss, false}};
            return b;
        case C::failed:
            b.kind = K::failed;
            // The failure text serves as the lead, and retry uses the same make action as the
            // first offer.
            b.lead = in.clip.text;
            b.buttons = {{Copy::FirstClip::retry(), CardAction::make, true}, {Copy::FirstClip::close(), CardAction::dismiss, false}};
            return b;
        case C::none: break;
    }
    switch (in.lane.kind) {
        case L::hidden:
        // The untouched body has kind nothing, so a ready lane shows its title and no buttons.
        case L::ready: return b;
        case L::downloading:
            b.kind = K::downloading;
            b.lead = Copy::Models::lead();
            // Bar and line come from the same byte counts, so at a total of zero the bar is empty
            // while the line gives the starting text.
            b.bar = downloadFraction(in.bytes);
            b.line = downloadLine(in.bytes);
            b.buttons = {{Copy::Models::pause(), CardAction::pause, false}};
            return b;
        case L::paused:
            b.kind = K::paused;
            // Deferred models get their own lead and a download button; a plain pause states how
            // many are missing and offers to resume. Both buttons run the same start action.
            b.lead = in.deferred ? Copy::Models::deferredLead() : Copy::Models::pausedLead(static_cast<long long>(in.missing));
            b.buttons = {{in.deferred ? Copy::Models::download() : Copy::Models::resume(), CardAction::start, true}};
            return b;
        case L::needsSetup:
            b.kind = K::needsSetup;
            b.lead = Copy::Models::needsSetupLead();
            b.buttons = {{Copy::Models::finishSetup(), CardAction::finishSetup, true}};
            return b;
        case L::failed:
            b.kind = K::laneFailed;
            b.lead = in.lane.text;
            // A failed lane is tried again with the same action that resumes a paused one.
            b.buttons = {{Copy::Models::resume(), CardAction::start, true}};
            return b;
    }
    return b;
}

// The prompt as the offer quotes it.
inline std::string quotedPrompt() { return "\u201C" + FirstClip::prompt() + "\u201D"; }

// ---- Pinokio library card ----

inline constexpr const char* pinokioCardToggle = "Copy my Pinokio library";
inline constexpr const char* pinokioSameDrive = "To copy this library, Ambrelle and Pinokio must be on the same drive.";

// The id is the key that toggledItems adds or removes; the name is only for display.
struct ItemToggle {
    std::string id;
    std::string name;
    bool on;
    bool operator==(const ItemToggle&) const = default;
};

// One toggle per found item other than "models", in the plan's order.
inline std::vector<ItemToggle> pinokioToggles(const std::vector<PinokioItem>& items, const std::set<std::string>& chosen) {
    std::vector<ItemToggle> out;
    const auto& names = Copy::Pinokio::itemNames();
    for (const auto& i : items) {
        // Models get no toggle here, even when their id is in the chosen set.
        if (i.id == "models") continue;
        auto n = names.find(i.id);
        // An id without an entry in itemNames falls back to the item's own label. With items
        // models, a and b and only b chosen, the result is a off, then b on.
        out.push_back({i.id, n != names.end() ? n->second : i.label, chosen.count(i.id) > 0});
    }
    return out;
}

// Takes the set by value and returns the changed copy, so the caller must store the result.
// Turning on an id already present, or off one that is absent, changes nothing.
inline std::set<std::string> toggledItems(std::set<std::string> chosen, const std::string& id, bool on) {
    if (on) chosen.insert(id);
    else chosen.erase(id);
    return chosen;
}

// The drive matters only once the copy is switched on, so the hint stays away until then.
inline bool pinokioShowsSameDrive(bool usePinokio, bool sameVolume) { return usePinokio && !sameVolume; }

}  // namespace ambrelle::cards
