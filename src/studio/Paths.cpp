/*
 * Works out where the application keeps its data, lists the Pinokio homes that exist on this
 * machine, and tests whether a path touches one of them. Paths are compared as text only after
 * canonical() has followed the symbolic links in their existing part, so a folder that has not
 * been created yet can still be judged. Nothing is shared between calls: environment,
 * configuration files and volumes are read anew each time.
 */
#include "studio/Paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.hpp"
#include "platform/Env.hpp"

namespace ambrelle::Paths {

namespace fs = std::filesystem;

namespace {

// Absolute, "." and ".." removed, no trailing slash (the root stays "/").
std::string standardized(const std::string& path) {
    // An empty path stays empty here; canonical() then turns it into "/".
    if (path.empty()) return path;
    std::error_code ec;
    // A relative path is taken from the current working directory.
    fs::path p = fs::path(path).is_absolute() ? fs::path(path) : fs::absolute(path, ec);
    // This works on the text alone and follows no links: "/a/link/../b" becomes "/a/b" wherever
    // link points. It keeps a trailing slash, which the loop below strips.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, so the bytes of non-ASCII names must arrive as
    // unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// A folder called "pinokio" in any letter case is one by its name; paths themselves compare
// case-sensitively, as the file systems here do.
bool namesPinokio(const std::string& path) {
    // The slashes make whole components match: "/data/Pinokio/api" and "/data/Pinokio" count,
    // "/data/pinokio-old" does not.
    const std::string s = lower(path);
    const std::string tail = "/pinokio";
    return s.find("/pinokio/") != std::string::npos ||
           (s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0);
}

std::string userName() {
    if (auto u = platform::Env::nonEmpty("USER")) return *u;
    if (passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
    return "";
}

std::optional<std::string> configHome(const fs::path& file) {
    std::string text;
    if (!platform::readFile(file, text)) return std::nullopt;
    // With exceptions switched off, malformed text gives a discarded value, which fails the object
    // test below like any other wrong shape.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    auto it = j.find("home");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    auto h = it->get<std::string>();
    if (h.empty()) return std::nullopt;
    return h;
}

}  // namespace

fs::path home() {
    if (auto h = platform::Env::nonEmpty("AMBRELLE_HOME")) return fs::path(*h);
    return fs::path(platform::Env::xdgDataHome()) / "Ambrelle";
}

fs::path logs() { return home() / "logs"; }
fs::path outputs() { return home() / "outputs"; }
fs::path pycache() { return home() / "cache" / "pycache"; }

bool homeIsInsidePinokio() { return overlapsPinokio(home().string(), pinokioHomes()); }

std::vector<fs::path> volumeRoots() {
    std::vector<fs::path> roots;
    const std::string user = userName();
    // Without a name the joined path would be "/media/" itself, whose entries are not volumes of
    // this user.
    if (!user.empty()) {
        roots.push_back(fs::path("/media") / user);
        roots.push_back(fs::path("/run/media") / user);
    }
    roots.push_back("/mnt");
    return roots;
}

std::vector<std::string> pinokioHomes() {
    std::vector<std::string> candidates;
    if (auto h = platform::Env::nonEmpty("AMBRELLE_PINOKIO_HOME")) candidates.push_back(*h);
    const std::string userHome = platform::Env::home();
    for (const fs::path& cfg : {fs::path(userHome + "/.pinokio/config.json"),
                                fs::path(platform::Env::xdgConfigHome()) / "pinokio" / "config.json"})
        if (auto h = configHome(cfg)) candidates.push_back(*h);
    candidates.push_back(userHome + "/pinokio");
    for (const auto& root : volumeRoots()) {
        std::error_code ec;
        std::vector<std::string> names;
        // The error_code forms do not throw: a missing or unreadable root yields no names, and a
        // failure midway ends the loop with the names read so far.
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        // Directory order is unspecified; sorting keeps the result the same from call to call.
        std::sort(names.begin(), names.end());
        for (const auto& n : names) candidates.push_back((root / n / "pinokio").string());
    }
    std::vector<std::string> out;
    for (const auto& c : candidates) {
        std::error_code ec;
        if (fs::exists(c, ec)) out.push_back(c);
    }
    return out;
}

std::string canonical(const std::string& path) {
    std::string current = standardized(path);
    std::vector<std::string> tail;  // removed components, last first
    // realpath needs every component to exist, so missing ones are peeled off the end until it
    // succeeds. With /mnt/link pointing to /data, "/mnt/link/new/x" sheds "x", then "new",
    // resolves to "/data", and is rebuilt as "/data/new/x".
    while (!current.empty() && current != "/") {
        char buf[PATH_MAX];
        if (::realpath(current.c_str(), buf)) {
            std::string out = buf;
            for (auto it = tail.rbegin(); it != tail.rend(); ++it) out += "/" + *it;
            // A link that resolves to "/" would otherwise leave "//x".
            for (size_t i; (i = out.find("//")) != std::string::npos;) out.erase(i, 1);
            return out;
        }
        auto slash = current.rfind('/');
        tail.push_back(current.substr(slash + 1));
        // For "/foo" the slash is at 0 and the part before it is empty, so the root is named
        // outright.
        current = slash == 0 ? "/" : current.substr(0, slash);
    }
    std::string out = "/";
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) out += (out.size() > 1 ? "/" : "") + *it;
    return out;
}

bool overlapsPinokio(const std::string& path, const std::vector<std::string>& homes) {
    // The name is tested twice, as written and with links resolved, so both a link called pinokio
    // and a plainly named link leading into such a folder count.
    if (namesPinokio(standardized(path))) return true;
    const std::string mine = canonical(path);
    if (namesPinokio(mine)) return true;
    for (const auto& h : homes) {
        const std::string theirs = canonical(h);
        if (theirs.empty() || theirs == "/") continue;
        // Equal, inside, or around. The added slash stops partial names: for the home "/data/lib",
        // "/data/lib/x" and "/data" overlap, "/data/library" does not.
        if (mine == theirs || mine.rfind(theirs + "/", 0) == 0 || theirs.rfind(mine + "/", 0) == 0) return true;
    }
    return false;
}

}  // namespace ambrelle::Paths
