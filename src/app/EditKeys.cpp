/*
 * Maps a Control shortcut to an edit action and cleans pasted text for a single-line field. Both
 * functions work on their arguments alone and keep no state.
 */
#include "app/EditKeys.hpp"

#include <cctype>

namespace ambrelle::EditKeys {

Action action(bool control, bool shift, bool alt, bool super, const std::string& key) {
    if (!control || shift || alt || super) return Action::none;
    if (key.size() != 1) return Action::none;
    // Lowering the case lets 'V' typed under Caps Lock match 'v'. The cast matters because tolower
    // is undefined for a negative char.
    switch (std::tolower(static_cast<unsigned char>(key[0]))) {
    case 'v': return Action::paste;
    case 'c': return Action::copy;
    case 'x': return Action::cut;
    case 'a': return Action::selectAll;
    default: return Action::none;
    }
}

std::string singleLine(const std::string& text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t b = 0, e = text.size();
    while (b < e && space(text[b])) ++b;
    while (e > b && space(text[e - 1])) --e;
    std::string out;
    // Inner line breaks vanish with nothing in their place, so "a\nb" becomes "ab"; inner tabs and
    // spaces stay.
    for (size_t i = b; i < e; ++i)
        if (text[i] != '\r' && text[i] != '\n') out += text[i];
    return out;
}

}  // namespace ambrelle::EditKeys
