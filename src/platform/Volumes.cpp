/*
 * Answers questions about mounted file systems and removable drives. One half parses the kernel's
 * mount table, finds the mount that holds a path and combines it with statvfs and stat results in
 * facts. The other half works from a list of root folders under which drives appear, and judges
 * paths by their text alone, without checking that anything is mounted there. Nothing is cached,
 * so each call sees the current table and environment.
 */
#include "platform/Volumes.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/Env.hpp"

namespace fs = std::filesystem;

namespace ambrelle::platform::Volumes {

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7' && s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' &&
            s[i + 3] <= '7') {
            // "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three octal
            // digits after it is copied as it stands.
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The account database comes before the environment. An empty result makes roots leave out the
// per-user folders.
std::string userName() {
    if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    if (auto u = Env::nonEmpty("USER")) return *u;
    return "";
}

// A lone "/" is kept, so the root folder does not become an empty string.
std::string trimSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool hasOption(const std::string& list, const std::string& opt) {
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ','))
        if (item == opt) return true;
    return false;
}

}  // namespace

std::vector<Mount> mounts() {
    std::vector<Mount> out;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        std::istringstream ls(line);
        std::vector<std::string> f;
        std::string w;
        while (ls >> w) f.push_back(w);
        if (f.size() < 7) continue;
        // Zero or more optional fields precede the dash, so its place varies. In "36 35 98:0 /
        // /mnt/a rw shared:1 - ext4 /dev/sda1 rw" it is at index 7, with type and source at 8 and
        // 9.
        size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        if (dash + 2 >= f.size()) continue;
        Mount m;
        m.mountPoint = unescape(f[4]);
        m.readOnly = hasOption(f[5], "ro");
        m.fsType = f[dash + 1];
        m.source = unescape(f[dash + 2]);
        // A mount can be read-only by its own options or by those of the file system beneath it;
        // either is enough.
        if (dash + 3 < f.size() && hasOption(f[dash + 3], "ro")) m.readOnly = true;
        out.push_back(std::move(m));
    }
    return out;
}

std::optional<Mount> mountOf(const fs::path& path) {
    // Normalizing works on the text only, so symbolic links are not followed.
    const std::string p = path.lexically_normal().string();
    std::optional<Mount> best;
    size_t bestLen = 0;
    // Later entries stack over earlier ones on the same mount point.
    for (auto& m : mounts()) {
        const std::string& mp = m.mountPoint;
        // The slash test keeps "/mnt/ab" from counting as inside "/mnt/a".
        bool inside = mp == "/" || p == mp || (p.size() > mp.size() && p.compare(0, mp.size(), mp) == 0 &&
                                               p[mp.size()] == '/');
        if (!inside) continue;
        // The longest matching mount point wins, since mounts can nest: for "/mnt/a/x", "/mnt/a"
        // beats "/".
        if (!best || mp.size() >= bestLen) {
            best = m;
            bestLen = mp.size();
        }
    }
    return best;
}

std::vector<std::string> roots() {
    std::vector<std::string> out;
    // When set, the variable replaces the usual folders altogether. Relative and empty entries are
    // dropped, so the list can end up empty.
    if (auto hook = Env::get("AMBRELLE_VOLUME_ROOTS")) {
        std::stringstream ss(*hook);
        std::string item;
        while (std::getline(ss, item, ':'))
            if (!item.empty() && item[0] == '/') out.push_back(trimSlash(fs::path(item).lexically_normal().string()));
        return out;
    }
    const std::string user = userName();
    if (!user.empty()) {
        out.push_back("/media/" + user);
        out.push_back("/run/media/" + user);
    }
    out.push_back("/mnt");
    return out;
}

std::optional<std::string> nameFromPath(const fs::path& path) {
    const std::string p = path.lexically_normal().string();
    for (auto& root : roots()) {
        // Something must follow the root and its slash. With root "/mnt", "/mnt/usb/a" gives
        // "usb", while "/mnt", "/mnt/" and "/mntx" are passed over.
        if (p.size() <= root.size() + 1 || p.compare(0, root.size(), root) != 0 || p[root.size()] != '/') continue;
        std::string rest = p.substr(root.size() + 1);
        std::string name = rest.substr(0, rest.find('/'));
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

bool isDriveFolder(const fs::path& path) {
    const std::string p = trimSlash(path.lexically_normal().string());
    for (auto& root : roots()) {
        if (p.size() <= root.size() + 1 || p.compare(0, root.size(), root) != 0 || p[root.size()] != '/') continue;
        // No further slash means a direct child of the root: "/mnt/usb" is a drive folder,
        // "/mnt/usb/a" is not. Trimming first lets "/mnt/usb/" pass as well.
        if (p.find('/', root.size() + 1) == std::string::npos) return true;
    }
    return false;
}

std::string chooserStart() {
    std::error_code ec;
    for (auto& root : roots())
        if (fs::is_directory(root, ec)) return root;
    return Env::home();
}

void capabilitiesOf(const std::string& fsType, bool& supportsLinks, std::int64_t& maxFileSize) {
    // Types not listed below keep these values: links supported, and 0 for no known size limit.
    supportsLinks = true;
    maxFileSize = 0;
    if (fsType == "vfat" || fsType == "msdos" || fsType == "fat" || fsType == "umsdos") {
        supportsLinks = false;
        maxFileSize = 4294967295LL;  // FAT32: 4 GiB minus one byte
    } else if (fsType == "exfat" || fsType == "fuse.exfat" || fsType == "fuse.exfat-fuse") {
        supportsLinks = false;
    } else if (fsType == "iso9660" || fsType == "udf") {
        supportsLinks = fsType == "udf";
    }
}

Facts facts(const fs::path& existing) {
    Facts f;
    struct statvfs sv {};
    if (::statvfs(existing.c_str(), &sv) == 0) {
        f.ok = true;
        // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of
        // 4096 bytes are 4096000 bytes. Both are widened before multiplying.
        f.free = static_cast<std::int64_t>(sv.f_bavail) * static_cast<std::int64_t>(sv.f_frsize);
        f.readOnly = (sv.f_flag & ST_RDONLY) != 0;
    }
    struct stat st {};
    // The three lookups are independent: one that fails leaves its fields at their defaults, and
    // `ok` speaks for statvfs alone.
    if (::stat(existing.c_str(), &st) == 0) f.device = static_cast<std::int64_t>(st.st_dev);
    if (auto m = mountOf(existing)) {
        f.fsType = m->fsType;
        f.mountPoint = m->mountPoint;
        // The mount table can turn readOnly on but does not clear what statvfs reported.
        if (m->readOnly) f.readOnly = true;
        capabilitiesOf(m->fsType, f.supportsLinks, f.maxFileSize);
    }
    return f;
}

bool onHomeVolume(const fs::path& existing) {
    struct stat a {}, b {};
    if (::stat(existing.c_str(), &a) != 0) return false;
    if (::stat(Env::home().c_str(), &b) != 0) return false;
    // Device numbers are compared instead of mount points, so a bind mount of the home file system
    // still counts as the same volume. A path that cannot be examined answers false.
    return a.st_dev == b.st_dev;
}

}  // namespace ambrelle::platform::Volumes
