#include "support/SupportPanelChoices.hpp"

#include "text/Copy.hpp"

namespace ambrelle::SupportPanelChoices {

using K = SupportStatus::Chip::Kind;

ChipLook chip(const SupportTicket& ticket) {
    const auto c = SupportStatus::chip(ticket);
    switch (c.kind) {
        case K::waitingForUs: return {Copy::Support::waitingForUs(), "clock", Tone::muted, 1};
        case K::waitingForYou: return {Copy::Support::waitingForYou(), "arrowshape.turn.up.left.fill", Tone::pink, 1};
        case K::fixed: return {Copy::Support::fixedIn(c.version), "checkmark.seal.fill", Tone::cyan, 1};
        case K::closed: return {Copy::Support::closed(), "archivebox", Tone::muted, 0.7};
    }
    return {Copy::Support::waitingForUs(), "clock", Tone::muted, 1};
}

std::string chipName(const SupportTicket& ticket) {
    const auto c = SupportStatus::chip(ticket);
    switch (c.kind) {
        case K::waitingForUs: return "waitingForUs";
        case K::waitingForYou: return "waitingForYou";
        case K::closed: return "closed";
        case K::fixed: return "fixed(\"" + c.version + "\")";
    }
    return "waitingForUs";
}

bool showsForm(bool showNew, const std::optional<std::string>& selectedID) { return showNew || !selectedID; }

}  // namespace ambrelle::SupportPanelChoices
