#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "platform/Env.hpp"
#include "support/SupportDiagnostics.hpp"

namespace ambrelle::SupportDiagnostics {

using nlohmann::json;

namespace {

struct Rule {
    GRegex* re;  // null when the pattern does not compile: the row is skipped
    const char* replacement;
};

// Optimised (JIT) patterns: without it every match re-checks the rest of the text, which makes a
// large log quadratic.
GRegex* compile(const char* pattern, int flags = 0) {
    return g_regex_new(pattern, static_cast<GRegexCompileFlags>(flags | G_REGEX_OPTIMIZE),
                       static_cast<GRegexMatchFlags>(0), nullptr);
}

const std::vector<Rule>& rules() {
    // Never destroyed: the compiled patterns live as long as the process.
    static const auto* all = new std::vector<Rule>{
        {compile("(?m)^.*(?i:prompt).*$"), "[a line mentioning a prompt was removed]"},
        // Paths under home folders (of any account), the scratch and removable-drive roots: the
        // root stays, the folder and file names go. Quoted ones may hold spaces.
        {compile("(?<=[\"'])(?:(/(?:Users|home)/[^/\"'\n]+|~)|(/tmp|/run/media|/media|/mnt)(?=/))"
                 "(/[^\"'\n]*)?(?=[\"'])"),
         nullptr},
        // Unquoted, a space followed by a name that goes on with "/" is still inside the path: a
        // folder like "My Drive" must not leave "Drive/..." behind.
        {compile("(?<![\\w.~])(?:(/(?:Users|home)/(?:[^/\\s\"']| (?=[^/\\s\"']+/))+|~)|(/tmp|/run/media|/media|/mnt)(?=/))"
                 "(/(?!<path>)(?:(?:[^\\s\"']| (?=[^/\\s\"']+/))*[^\\s\"'.,:;!?)\\]}>])?)?"),
         nullptr},
        {compile("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"), "<email>"},
        {compile("\\b[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\b"), "<id>"},
        {compile("\\b(?:ghp|gho|ghu|ghs|ghr|sk|hf)_[A-Za-z0-9_-]{12,}"), "<token>"},
        {compile("\\b[A-Za-z0-9_\\-]{40,}\\b"), "<long token>"},
    };
    return *all;
}

GRegex* errorRE() {
    static GRegex* re = [] {
        GRegex* r = compile(
            "(?i)(error|fail|exception|traceback|refus|killed|signal|abort|out of memory|\\boom\\b|crash|fatal|"
            "watchdog|cannot|could not|couldn't)");
        if (!r) std::abort();
        return r;
    }();
    return re;
}

// A home folder becomes "~", another root stays; whatever lies below either becomes "<path>".
gboolean redactPath(const GMatchInfo* info, GString* out, gpointer) {
    gchar* home = g_match_info_fetch(info, 1);
    gchar* root = g_match_info_fetch(info, 2);
    gchar* rest = g_match_info_fetch(info, 3);
    g_string_append(out, home && *home ? "~" : (root ? root : ""));
    if (rest && *rest) g_string_append(out, rest[1] ? "/<path>" : "/");
    g_free(home);
    g_free(root);
    g_free(rest);
    return FALSE;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::string valid(const std::string& text) {
    gchar* v = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = v;
    g_free(v);
    return out;
}

// A scalar that joins the character before it rather than starting one.
bool continues(gunichar c, gunichar previous) {
    return g_unichar_ismark(c) || c == 0x200D || previous == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

}  // namespace

std::string defaultHome() { return platform::Env::home(); }

std::string defaultUser() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    return g_get_user_name();
}

std::string scrub(const std::string& input, bool keepPrompts, const std::string& home, const std::string& user) {
    std::string text = valid(input);
    if (home.size() > 1) replaceAll(text, home, "~");
    const auto& rs = rules();
    for (size_t i = keepPrompts ? 1 : 0; i < rs.size(); ++i) {
        if (!rs[i].re) continue;
        gchar* out = rs[i].replacement
                         ? g_regex_replace_literal(rs[i].re, text.c_str(), static_cast<gssize>(text.size()), 0,
                                                   rs[i].replacement, static_cast<GRegexMatchFlags>(0), nullptr)
                         : g_regex_replace_eval(rs[i].re, text.c_str(), static_cast<gssize>(text.size()), 0,
                                                static_cast<GRegexMatchFlags>(0), redactPath, nullptr, nullptr);
        if (out) {
            text = out;
            g_free(out);
        }
    }
    if (user.size() > 2) replaceAll(text, user, "<user>");
    return text;
}

std::string scrub(const std::string& text) { return scrub(text, false, defaultHome(), defaultUser()); }

std::vector<std::string> recentErrors(const std::string& log) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = valid(log.substr(start, end - start));
        if (!line.empty() && g_regex_match(errorRE(), line.c_str(), static_cast<GRegexMatchFlags>(0), nullptr))
            out.push_back(std::move(line));
        start = end + 1;
    }
    if (out.size() > static_cast<size_t>(errorLines)) out.erase(out.begin(), out.end() - errorLines);
    return out;
}

std::string cut(const std::string& input) {
    const std::string text = valid(input);
    // Byte offsets where each user-perceived character starts.
    std::vector<size_t> starts;
    gunichar previous = 0;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (starts.empty() || !continues(c, previous)) starts.push_back(static_cast<size_t>(p - text.c_str()));
        previous = c;
    }
    if (starts.size() <= static_cast<size_t>(errorLineMax)) return text;
    return text.substr(0, starts[errorLineMax - 1]) + "\u2026";
}

json tidy(const json& number) {
    if (!number.is_number_float()) return number;
    const double d = number.get<double>();
    if (!std::isfinite(d)) return number;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    double back = d;
    std::from_chars(buf, res.ptr, back);
    return back;
}

std::size_t measuredSize(const json& document) {
    const std::string s = document.dump();
    // Written with each slash escaped, as the document's other readers count it.
    return s.size() + static_cast<size_t>(std::count(s.begin(), s.end(), '/'));
}

json fit(json document) {
    if (!document.is_object()) return document;
    for (;;) {
        std::size_t size;
        try {
            size = measuredSize(document);
        } catch (const json::exception&) {
            return document;
        }
        if (size <= maxBytes) return document;

        auto shorten = [&](const char* key, bool oldestFirst, auto elementOk) {
            auto it = document.find(key);
            if (it == document.end() || !it->is_array() || it->empty()) return false;
            if (!std::all_of(it->begin(), it->end(), elementOk)) return false;
            if (oldestFirst) it->erase(it->begin());
            else it->erase(it->end() - 1);
            if (it->empty()) document.erase(it);
            return true;
        };
        if (shorten("recent_errors", true, [](const json& e) { return e.is_string(); })) continue;
        if (shorten("jobs", false, [](const json& e) { return e.is_object(); })) continue;
        if (document.erase("job")) continue;
        if (document.erase("models")) continue;
        return document;
    }
}

}  // namespace ambrelle::SupportDiagnostics
