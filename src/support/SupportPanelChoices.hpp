#pragma once
// What the support panel shows, decided without a display so it can be checked by table.
#include <optional>
#include <string>

#include "support/SupportPayload.hpp"
#include "support/SupportWire.hpp"

namespace ambrelle::SupportPanelChoices {

// The chip's colour, from the brand palette.
enum class Tone { muted, pink, cyan };

struct ChipLook {
    std::string text;
    std::string symbol;
    Tone tone = Tone::muted;
    double opacity = 1;  // of the colour, for a closed ticket dimmed
    bool operator==(const ChipLook&) const = default;
};

ChipLook chip(const SupportTicket& ticket);
// The chip as the automation folder reports it: waitingForUs, waitingForYou, closed, fixed("1.2").
std::string chipName(const SupportTicket& ticket);
// The new-request form instead of a thread: asked for, or nothing selected.
bool showsForm(bool showNew, const std::optional<std::string>& selectedID);

}  // namespace ambrelle::SupportPanelChoices
