/*
 * Measures bracket depth over the raw text in one pass, and hands the text to the parser only when
 * that depth stays within the limit.
 */
#include "platform/OutsideJson.hpp"

namespace ambrelle::platform {

bool jsonDepthWithin(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > maxDepth) return false;
            break;
        case ']':
        case '}':
            // A stray closer leaves the depth at 0 instead of wrapping the unsigned count.
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return true;
}

nlohmann::json parseOutsideJson(std::string_view text, std::size_t maxDepth) {
    if (!jsonDepthWithin(text, maxDepth)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace ambrelle::platform
