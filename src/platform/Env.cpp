#include "platform/Env.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace ambrelle::platform::Env {

std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> nonEmpty(const char* name) {
    auto v = get(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

bool is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

std::map<std::string, std::string> all() {
    std::map<std::string, std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        out.emplace(std::string(static_cast<const char*>(*e), eq), std::string(eq + 1));
    }
    return out;
}

std::string home() {
    if (auto h = nonEmpty("HOME")) return *h;
    if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

static std::string xdg(const char* var, const char* fallback) {
    auto v = nonEmpty(var);
    if (v && !v->empty() && (*v)[0] == '/') return *v;
    return home() + "/" + fallback;
}

std::string xdgDataHome() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::string xdgConfigHome() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::string xdgCacheHome() { return xdg("XDG_CACHE_HOME", ".cache"); }

}  // namespace ambrelle::platform::Env
