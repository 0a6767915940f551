/*
 * Lets finished English sentences from the setup script be shown translated. receive() decodes an
 * announcement, rebuilds the English sentence from template and arguments, and stores both under
 * that sentence. localized() later finds the sentence, translates the template and puts the same
 * arguments back. An announcement must therefore arrive before its text is looked up; otherwise
 * only the start-failure pattern or a plain lookup can translate it.
 */
#include "text/SetupText.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/Crypto.hpp"
#include "text/Lookup.hpp"

namespace ambrelle {

namespace {

constexpr std::string_view kPrefix = "@@i18n ";
constexpr std::string_view kPlaceholder = "%@";
constexpr std::string_view kStartFailHead = "Could not start setup (error ";
constexpr std::string_view kStartFailTail = ").";

size_t countPlaceholders(std::string_view s) {
    size_t n = 0;
    for (size_t at = s.find(kPlaceholder); at != std::string_view::npos; at = s.find(kPlaceholder, at + 2)) ++n;
    return n;
}

// Left to right, each %@ takes the next argument; the arguments are copied, never interpreted.
std::string fill(std::string_view tmpl, const std::vector<std::string>& args) {
    std::string out;
    size_t next = 0, from = 0;
    for (size_t at = tmpl.find(kPlaceholder); at != std::string_view::npos; at = tmpl.find(kPlaceholder, from)) {
        out.append(tmpl.substr(from, at - from));
        if (next < args.size()) out += args[next++];
        from = at + 2;
    }
    out.append(tmpl.substr(from));
    return out;
}

}  // namespace

// Lead bytes C0 and C1 could only begin overlong forms and F5 upward would exceed the Unicode
// range, so both are refused at once. The remaining overlong forms show only after decoding: E0 80
// 80 gives 0, below the 0x800 that three bytes must reach. C3 A9 passes, giving (3 << 6) | 0x29 =
// 0xE9.
bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        else return false;
        // Checked before the continuation bytes are read, so a sequence cut off at the end never
        // reads beyond the view.
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

void SetupText::receive(const std::string& line) {
    std::string_view rest(line);
    if (!rest.starts_with(kPrefix)) return;
    rest.remove_prefix(kPrefix.size());

    std::vector<std::string> fields;
    for (;;) {
        // Base64 contains no spaces, so a single space is enough to separate the fields. One bad
        // field drops the whole line, and nothing is stored.
        size_t sp = rest.find(' ');
        auto decoded = platform::Crypto::base64Decode(rest.substr(0, sp));
        if (!decoded || !isValidUtf8(*decoded)) return;
        fields.push_back(std::move(*decoded));
        if (sp == std::string_view::npos) break;
        rest.remove_prefix(sp + 1);
    }
    if (fields.empty()) return;

    std::string tmpl = std::move(fields.front());
    std::vector<std::string> args(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
    // With unequal counts, fill() would leave a gap or lose an argument, and the rebuilt key
    // wouldn't match the sentence shown.
    if (countPlaceholders(tmpl) != args.size()) return;
    // Only %@ may appear: "%%", "%d" and the like would be read differently once translated.
    std::string bare;
    size_t from = 0;
    for (size_t at = tmpl.find(kPlaceholder); at != std::string::npos; at = tmpl.find(kPlaceholder, from)) {
        bare.append(tmpl, from, at - from);
        from = at + 2;
    }
    bare.append(tmpl, from);
    if (bare.find('%') != std::string::npos) return;

    // "Step %@ of %@" with "3" and "7" is stored under "Step 3 of 7". Announcing the same sentence
    // again replaces its entry.
    std::string key = fill(tmpl, args);
    // Clears everything once 512 entries are held, so the map never grows past kMaxHints.
    // Sentences announced earlier then fall back to the other lookups.
    if (hints_.size() > kMaxHints - 1) hints_.clear();
    hints_[std::move(key)] = {std::move(tmpl), std::move(args)};
}

std::string SetupText::localized(const std::string& text) const {
    if (auto it = hints_.find(text); it != hints_.end()) return LF(it->second.first, it->second.second);

    std::string_view v(text);
    // The length must exceed head and tail together, so the two can't overlap and at least one
    // character is left between them.
    if (v.size() > kStartFailHead.size() + kStartFailTail.size() && v.starts_with(kStartFailHead) &&
        v.ends_with(kStartFailTail)) {
        std::string_view num = v.substr(kStartFailHead.size(), v.size() - kStartFailHead.size() - kStartFailTail.size());
        bool plus = !num.empty() && num.front() == '+';
        std::string_view body = plus ? num.substr(1) : num;
        std::int32_t n = 0;
        // from_chars takes an optional "-" and digits only; the "+" is ours to strip.
        if (!body.empty() && !(plus && body.front() == '-')) {
            auto r = std::from_chars(body.data(), body.data() + body.size(), n);
            if (r.ec == std::errc() && r.ptr == body.data() + body.size())
                return LF("Could not start setup (error %@).", std::to_string(n));
        }
    }
    return L(text);
}

}  // namespace ambrelle
