// The report text and its scrubbing. Hand-written scanners rather than std::regex: the text runs to
// hundreds of kilobytes and libstdc++'s recursive matcher can exhaust the stack on long runs.
#include <pwd.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

#include "platform/Env.hpp"
#include "reporting/CrashCapture.hpp"
#include "reporting/Reporter.hpp"
#include "reporting/TextBits.hpp"
#include "studio/Paths.hpp"

namespace fs = std::filesystem;

namespace ambrelle {

namespace {

// File contents pass through here because a byte limit can cut a character in half and logs may
// hold stray bytes. Bad bytes become U+FFFD; left in, they would make the later JSON dump throw.
std::string valid(std::string bytes) {
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
    gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

std::optional<std::string> head(const fs::path& file, size_t maxBytes) {
    if (maxBytes == 0) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string buf(maxBytes, '\0');
    in.read(buf.data(), static_cast<std::streamsize>(maxBytes));
    // A file shorter than the limit is not an error; the buffer shrinks to what was read.
    buf.resize(static_cast<size_t>(in.gcount()));
    return valid(std::move(buf));
}

std::optional<std::string> tail(const fs::path& file, size_t maxBytes) {
    if (maxBytes == 0) return std::nullopt;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    // Opened at its end, the file's position is its size; a failed tellg gives -1, which is
    // clamped to 0.
    auto size = static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0));
    size_t from = size > maxBytes ? size - maxBytes : 0;
    in.seekg(static_cast<std::streamoff>(from));
    std::string buf(size - from, '\0');
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // If the file shrank between measuring and reading, there is no tail at all rather than one
    // padded with zero bytes.
    if (static_cast<size_t>(in.gcount()) != buf.size()) return std::nullopt;
    if (from > 0) {
        // The first line of a cut tail is partial.
        auto nl = buf.find('\n');
        if (nl != std::string::npos) buf.erase(0, nl + 1);
    }
    return valid(std::move(buf));
}

// The last n pieces between line breaks, empty pieces counted.
std::string lastLines(const std::string& text, size_t n) {
    if (n == 0) return "";
    size_t pos = std::string::npos;
    // Each turn steps back to the previous line break. A break at the very end closes an empty
    // last piece, so "a\nb\nc\n" with n = 2 gives "c\n".
    for (size_t k = 0; k < n; ++k) {
        // The text starts with a break and nothing lies before it. Going on would wrap pos - 1 to
        // npos and search from the end again.
        if (pos == 0) return text;
        pos = text.rfind('\n', pos == std::string::npos ? pos : pos - 1);
        if (pos == std::string::npos) return text;
    }
    return text.substr(pos + 1);
}

// Matches are taken left to right without overlap, and inserted text is not searched again. An
// empty pattern would match everywhere, so it is refused.
void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size())
        out.append(text, from, at - from).append(with);
    if (from == 0) return;
    out.append(text, from);
    text = std::move(out);
}

// Word characters as \b sees them; bytes beyond ASCII count as non-word, so a boundary is found
// (and the secret scrubbed) next to them.
bool wordAt(const std::string& t, size_t i) {
    if (i >= t.size()) return false;
    char c = t[i];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
// True where a word character meets a non-word one or an end of the text. Both sides may be past
// the end, so i may equal the size.
bool boundary(const std::string& t, size_t i) { return (i > 0 && wordAt(t, i - 1)) != wordAt(t, i); }
bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isTokenChar(char c) { return isAlpha(c) || isDigit(c) || c == '_' || c == '-'; }
bool isLocalChar(char c) { return isAlpha(c) || isDigit(c) || std::strchr("._%+-", c) != nullptr; }
bool isDomainChar(char c) { return c && (isAlpha(c) || isDigit(c) || c == '.' || c == '-'); }

// Runs `match` at every position left to right; it gives the end of a match starting there, or none.
template <class Match>
std::string replaceMatches(const std::string& t, const std::string& with, Match match) {
    // The result is built apart from the input, so boundary tests look at the original neighbours
    // and not at a placeholder just written. A match must be longer than zero, or the loop would
    // stand still.
    std::string out;
    out.reserve(t.size());
    size_t i = 0;
    while (i < t.size()) {
        if (auto end = match(i)) {
            out += with;
            i = *end;
        } else {
            out += t[i++];
        }
    }
    return out;
}

// Drops the whole line when it holds "prompt" in any case, also inside a longer word. Line breaks
// are copied as they are, so the number of lines stays the same; "\r\n" counts as two breaks
// around an empty line.
std::string dropPromptLines(const std::string& t) {
    static const std::string removed = "[a line mentioning a prompt was removed]";
    std::string out;
    out.reserve(t.size());
    size_t i = 0;
    while (true) {
        size_t end = t.find_first_of("\r\n", i);
        std::string_view line(t.data() + i, (end == std::string::npos ? t.size() : end) - i);
        std::string lower(line);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        out += lower.find("prompt") != std::string::npos ? std::string_view(removed) : line;
        if (end == std::string::npos) break;
        out += t[end];
        i = end + 1;
    }
    return out;
}

std::string dropEmails(const std::string& t) {
    std::string out;
    size_t copied = 0;  // everything before this is in out
    size_t at = 0;
    while ((at = t.find('@', at)) != std::string::npos) {
        // Walks back over the local part, but not past `copied`, so text already replaced is not
        // taken a second time.
        size_t start = at;
        while (start > copied && isLocalChar(t[start - 1])) --start;
        size_t d = at + 1, dEnd = d;
        while (dEnd < t.size() && isDomainChar(t[dEnd])) ++dEnd;
        // The greedy domain gives back characters until a dot with two letters after it follows.
        std::optional<size_t> end;
        // Tries the dots from the right and keeps at least one character before the dot. For the
        // domain "mail.site.c1" the last dot has one letter after it, so the match ends after
        // "site" and ".c1" stays. With no local part the loop does not run and nothing matches.
        for (size_t dot = dEnd; start < at && dot-- > d + 1;) {
            if (t[dot] != '.') continue;
            size_t l = dot + 1;
            while (l < t.size() && isAlpha(t[l])) ++l;
            if (l - dot - 1 >= 2) {
                end = l;
                break;
            }
        }
        if (!end) {
            // `copied` stays put, so the skipped text is copied with the next match or at the end.
            ++at;
            continue;
        }
        out.append(t, copied, start - copied).append("<email>");
        copied = at = *end;
    }
    out.append(t, copied);
    return out;
}

// Gives the position after a hyphenated 8-4-4-4-12 hex id in either letter case. Both ends must be
// word boundaries, so the same pattern inside a longer word is left alone.
std::optional<size_t> uuidAt(const std::string& t, size_t i) {
    static constexpr std::array<int, 5> groups = {8, 4, 4, 4, 12};
    if (!boundary(t, i)) return std::nullopt;
    size_t p = i;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) {
            if (p >= t.size() || t[p] != '-') return std::nullopt;
            ++p;
        }
        for (int k = 0; k < groups[g]; ++k, ++p)
            if (p >= t.size() || !isHex(t[p])) return std::nullopt;
    }
    return boundary(t, p) ? std::optional(p) : std::nullopt;
}

// Payment and AI services' secret, publishable and restricted keys, a model hub's access tokens,
// a source-hosting service's personal and OAuth tokens.
constexpr std::array<std::string_view, 6> tokenPrefixes = {"sk_", "pk_", "rk_", "hf_", "ghp_", "gho_"};

std::optional<size_t> vendorTokenAt(const std::string& t, size_t i) {
    if (!boundary(t, i)) return std::nullopt;
    for (auto prefix : tokenPrefixes) {
        if (t.compare(i, prefix.size(), prefix) != 0) continue;
        size_t p = i + prefix.size();
        while (p < t.size() && isTokenChar(t[p])) ++p;
        // The 12 characters are counted after the prefix: "sk_" with 11 more is left as it is.
        if (p - i - prefix.size() >= 12) return p;
    }
    return std::nullopt;
}

std::optional<size_t> longRunAt(const std::string& t, size_t i) {
    if (!isTokenChar(t[i]) || !boundary(t, i)) return std::nullopt;
    size_t end = i;
    while (end < t.size() && isTokenChar(t[end])) ++end;
    // The run may end in hyphens, which are no word characters, so the end moves back to a
    // boundary while at least 40 characters remain. 42 letters and three hyphens match up to the
    // 42nd letter, and the hyphens stay.
    for (size_t e = end; e >= i + 40; --e)
        if (boundary(t, e)) return e;
    return std::nullopt;
}

// The password database comes first, USER second. Empty when neither has a name, and scrub() then
// skips the name.
std::string userName() {
    if (auto* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    return platform::Env::get("USER").value_or("");
}


}  // namespace

std::string Reporter::scrub(const std::string& text) { return scrub(text, platform::Env::home(), userName()); }

// The steps run in a fixed order. The home folder goes first because it often contains the user
// name, and replacing the name earlier would keep the home path from matching.
std::string Reporter::scrub(const std::string& text, const std::string& home, const std::string& user) {
    std::string t = text;
    // A home of "/" would turn every slash into "~".
    if (home.size() > 1) replaceAll(t, home, "~");
    // Names of one or two letters are skipped, as they would match inside ordinary words.
    if (user.size() >= 3) replaceAll(t, user, "<user>");
    t = dropPromptLines(t);
    t = dropEmails(t);
    // The matcher reads t while the new text is built, and t is assigned after the pass ends. The
    // narrower patterns come before the long run, so a vendor token of 40 or more characters is
    // labelled "<token>".
    t = replaceMatches(t, "<id>", [&](size_t i) { return uuidAt(t, i); });
    t = replaceMatches(t, "<token>", [&](size_t i) { return vendorTokenAt(t, i); });
    t = replaceMatches(t, "<long token>", [&](size_t i) { return longRunAt(t, i); });
    return t;
}

std::optional<std::string> Reporter::latestCrashLog() {
    std::error_code ec;
    std::optional<fs::path> best;
    fs::file_time_type bestTime = fs::file_time_type::min();
    for (fs::directory_iterator it(CrashCapture::folder(), ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        auto ext = it->path().extension().string();
        if (!name.starts_with("Ambrelle") || (ext != ".ips" && ext != ".crash")) continue;
        std::error_code tec;
        auto when = fs::last_write_time(it->path(), tec);
        // A file whose time cannot be read ranks as oldest, yet is still chosen when it is the
        // only one.
        if (tec) when = fs::file_time_type::min();
        if (!best || when > bestTime) best = it->path(), bestTime = when;
    }
    if (!best) return std::nullopt;
    // Reads from the start, because our own crash files begin with the signal, build and time.
    return head(*best, headBytes);
}

// Files that cannot be read are left out without a note, so a report can be made from the summary
// alone.
std::string Reporter::buildText(const std::string& summary, bool includeCrashLog) {
    std::vector<std::string> parts{"summary: " + summary};
    if (auto record = head(Paths::home() / "install.json", headBytes)) parts.push_back("--- install.json\n" + *record);
    for (const char* log : {"setup.log", "models.log", "panel.log", "timings.jsonl"})
        if (auto text = tail(Paths::logs() / log, tailBytes))
            parts.push_back(std::string("--- ") + log + " (last 300 lines)\n" + lastLines(*text, linesKept));
    if (includeCrashLog)
        if (auto crash = latestCrashLog()) parts.push_back("--- crash report\n" + *crash);
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "\n\n" : "") + parts[i];
    // Scrubs the joined text before limiting it, so this cut cannot split a token and leave a
    // piece too short to match.
    return reporting::utf8SuffixBytes(scrub(joined), maxText);
}

}  // namespace ambrelle
