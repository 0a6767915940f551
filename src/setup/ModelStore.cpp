/*
 * Works out where the model store lives, decides whether it can move to a given folder, and lists
 * its contents. The state is kept on disk: the "models" item in the home folder is either a real
 * folder or a link to one elsewhere, and location() reads it afresh on every call. check() builds
 * on that, comparing paths, then file identities, then asking the destination's volume about
 * rights, links, file size and room. Its byte counts come from Walker, which lists a tree in a
 * steady order, leniently or strictly. Most of the code only reads, but the overlap test briefly
 * creates marker files and forgetMissingDrive() replaces the link.
 */
#include "setup/ModelStore.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>

#include "platform/Volumes.hpp"
#include "setup/ModelStoreText.hpp"

namespace ambrelle::ModelStore {

namespace Vol = platform::Volumes;

// Works on the text alone and follows no links: "/a/./b/" becomes "/a/b". The root keeps its
// slash.
std::string standardized(const fs::path& p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Resolves links in the part of the path that exists and appends the rest, so it also serves a
// destination not made yet. If resolving fails, the path is used as given.
std::string canonicalPath(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    if (ec) c = p;
    return standardized(c);
}

// Empty pieces are dropped, so leading, doubled and trailing slashes make no difference: "/a//b/"
// gives "a" and "b".
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The path counts only when the store is elsewhere, and is compared as text without resolving
// links.
bool Location::operator==(const Location& o) const {
    if (kind != o.kind) return false;
    if (kind == Kind::thisMac) return true;
    return standardized(url) == standardized(o.url);
}

std::string Location::description() const {
    switch (kind) {
        case Kind::thisMac: return "thisMac";
        case Kind::drive: return "drive(" + standardized(url) + ")";
        case Kind::missing: return "missing(" + standardized(url) + ")";
    }
    return "thisMac";
}

std::string Problem::message() const {
    namespace T = ModelStoreText;
    switch (kind) {
        case Kind::readOnly: return T::readOnly(drive);
        case Kind::noRoom: return T::noRoom(human(need), human(free), drive);
        case Kind::needsMacFormat: return T::needsMacFormat(drive);
        case Kind::fileTooBig: return T::fileTooBig(drive);
        case Kind::driveMissing: return T::driveMissingMove(drive);
        case Kind::insidePinokio: return T::insidePinokio();
        case Kind::insideStudio: return T::insideStudio();
        case Kind::alreadyThere: return T::alreadyThere();
        case Kind::nested: return T::nested();
    }
    return {};
}

fs::path link(const fs::path& home) { return home / "models"; }
fs::path record(const fs::path& home) { return home / "models_location.json"; }
fs::path incoming(const fs::path& home) { return home / "models.incoming"; }

// lstat looks at the link itself, so a dangling link still counts as one.
bool isLink(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

static std::optional<std::string> readLinkText(const fs::path& p) {
    std::error_code ec;
    fs::path t = fs::read_symlink(p, ec);
    if (ec) return std::nullopt;
    return t.string();
}

// Anything other than a readable link, even nothing at all, counts as being on this Mac.
Location location(const fs::path& home) {
    const fs::path l = link(home);
    if (!isLink(l)) return Location::thisMac();
    auto text = readLinkText(l);
    if (!text) return Location::thisMac();
    fs::path t(*text);
    // A relative link is resolved from the folder that holds it, which is home.
    if (t.is_relative()) t = home / t;
    t = fs::path(standardized(t));
    std::error_code ec;
    // Follows further links. A target that is absent, unreachable or no folder falls through to
    // missing.
    if (fs::is_directory(t, ec)) return Location::drive(t);
    return Location::missing(t);
}

std::string currentName(const fs::path& home) {
    Location loc = location(home);
    if (loc.kind == Location::Kind::thisMac) return ModelStoreText::thisMac();
    return driveName(loc.url);
}

// For a missing drive this returns a path that cannot be used as a folder, so callers need to rule
// that case out first, as check() does.
fs::path source(const fs::path& home) {
    Location loc = location(home);
    if (loc.kind == Location::Kind::thisMac) return link(home);
    return loc.url;
}

// Climbs until something exists. A relative path can run out of parents, and then the root is
// returned instead of an empty path.
fs::path existingAncestor(const fs::path& p) {
    fs::path u(standardized(p));
    std::error_code ec;
    while (!u.empty() && u != u.root_path() && !fs::exists(u, ec)) u = u.parent_path();
    return u.empty() ? fs::path("/") : u;
}

// Tries the path itself first, then the mount point of its nearest existing ancestor, whose last
// component is the name. No mount, the root mount and the home volume all read as this Mac.
std::string driveName(const fs::path& p) {
    if (auto n = Vol::nameFromPath(fs::path(standardized(p)))) return *n;
    const fs::path a = existingAncestor(p);
    auto m = Vol::mountOf(fs::path(canonicalPath(a)));
    if (!m || m->mountPoint == "/" || Vol::onHomeVolume(a)) return ModelStoreText::thisMac();
    std::string name = fs::path(m->mountPoint).filename().string();
    return name.empty() ? ModelStoreText::thisMac() : name;
}

Volume volume(const fs::path& p) {
    // The folder may not exist yet, so the facts are asked of the nearest ancestor that does.
    const fs::path r(canonicalPath(existingAncestor(p)));
    Vol::Facts f = Vol::facts(r);
    Volume v;
    v.name = driveName(p);
    v.free = f.free > 0 ? f.free : 0;
    v.readOnly = f.readOnly;
    v.supportsLinks = f.supportsLinks;
    v.maxFileSize = f.maxFileSize;
    v.device = f.device;
    return v;
}

// A negative device number matches nothing, not even another negative one, so two unknown volumes
// count as different.
bool sameVolume(const fs::path& a, const fs::path& b) {
    const auto da = volume(a).device;
    return da >= 0 && da == volume(b).device;
}

// A picked folder that already has the store's name is used as it is, which avoids a second one
// inside it.
fs::path destination(const fs::path& picked) {
    fs::path p(standardized(picked));
    if (p.filename() == folderName) return p;
    return p / folderName;
}

// True when the paths are equal or either one contains the other. Both must be in the same normal
// form, since this compares text.
bool nested(const std::string& a, const std::string& b) {
    if (a == b) return true;
    auto inside = [](const std::string& x, const std::string& y) {
        // The added slash keeps "/a/bc" from counting as inside "/a/b". The root already ends in
        // one, and "//" would match nothing.
        const std::string prefix = y == "/" ? y : y + "/";
        return x.size() > prefix.size() && x.compare(0, prefix.size(), prefix) == 0;
    };
    return inside(a, b) || inside(b, a);
}

namespace {

// Inode numbers repeat across volumes, so only the pair with the device identifies an item.
struct Id {
    dev_t dev;
    ino_t ino;
    bool operator==(const Id&) const = default;
};

// stat follows links, so a link and its target have the same identity.
std::optional<Id> idOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return Id{st.st_dev, st.st_ino};
}

// The folder and every folder above it, links resolved, nearest first.
std::vector<fs::path> chain(const fs::path& p) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::path c = fs::canonical(existingAncestor(p), ec);
    if (ec) return out;
    for (;;) {
        out.push_back(c);
        if (c == c.root_path() || c.empty()) break;
        c = c.parent_path();
    }
    return out;
}

// Twelve bytes become 24 hex digits after a fixed prefix. If the random source gives less than
// that, clock and process id fill in, the 8 bytes of their mix being repeated to reach 12.
std::string randomName() {
    unsigned char b[12];
    std::string hex = ".ambrelle-store-";
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? ::read(fd, b, sizeof b) : -1;
    if (fd >= 0) ::close(fd);
    if (n != static_cast<ssize_t>(sizeof b)) {
        const auto t = std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid();
        for (size_t i = 0; i < sizeof b; ++i) b[i] = static_cast<unsigned char>(t >> ((i % 8) * 8));
    }
    static const char* digits = "0123456789abcdef";
    for (unsigned char c : b) hex += digits[c >> 4], hex += digits[c & 15];
    return hex;
}

// Does a marker dropped into `folder` show through `p` or one of the folders above it? Which
// one: 0 for `p` itself, more for its ancestors, -1 for none (or no marker could be made).
int markerShows(const fs::path& folder, const std::vector<fs::path>& above, bool pExists) {
    const std::string name = randomName();
    const fs::path marker = folder / name;
    // O_EXCL refuses a name that already exists, so the unlink below removes only the file created
    // here.
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    ::close(fd);
    int found = -1;
    for (size_t i = 0; i < above.size() && found < 0; ++i) {
        struct stat st {};
        // When the path does not exist, the first folder in the chain is already an ancestor, so
        // index 0 is reported as 1.
        if (::lstat((above[i] / name).c_str(), &st) == 0) found = pExists ? static_cast<int>(i) : static_cast<int>(i) + 1;
    }
    ::unlink(marker.c_str());
    return found;
}

}  // namespace

// Tests both directions twice, first by device and inode, then by marker files. Nothing is
// reported when the store itself cannot be found.
std::optional<Problem::Kind> overlap(const fs::path& store, const fs::path& dest) {
    const auto storeId = idOf(store);
    if (!storeId) return std::nullopt;
    std::error_code ec;
    const bool destExists = fs::is_directory(dest, ec);
    const auto destChain = chain(dest);
    // Ancestors of an absent destination start one level up: the destination would be made below.
    for (size_t i = 0; i < destChain.size(); ++i)
        if (idOf(destChain[i]) == storeId)
            return destExists && i == 0 ? Problem::Kind::alreadyThere : Problem::Kind::nested;
    if (destExists) {
        const auto destId = idOf(dest);
        const auto storeChain = chain(store);
        // Starts at 1 because the store itself was compared with the destination's chain above.
        for (size_t i = 1; i < storeChain.size(); ++i)
            if (idOf(storeChain[i]) == destId) return Problem::Kind::nested;
    }
    // The same share mounted twice shows other device numbers: a marker shows it anyway.
    const fs::path storeDir = fs::canonical(store, ec);
    if (!ec) {
        const int at = markerShows(storeDir, destChain, destExists);
        if (at == 0) return Problem::Kind::alreadyThere;
        if (at > 0) return Problem::Kind::nested;
    }
    // The reverse direction: a marker in the destination that shows through a folder above the
    // store means the store lies inside the destination. The store's own entry is removed first,
    // as the marker above has covered it.
    if (destExists) {
        const fs::path destDir = fs::canonical(dest, ec);
        auto storeChain = chain(store);
        if (!ec && !storeChain.empty()) {
            storeChain.erase(storeChain.begin());
            if (markerShows(destDir, storeChain, false) >= 0) return Problem::Kind::nested;
        }
    }
    return std::nullopt;
}

bool overlapsPinokio(const std::string& path, const std::vector<std::string>& pinokioHomes) {
    // Both spellings are tested, as a link can hide the folder name in one of them.
    const std::string s = standardized(path), c = canonicalPath(path);
    for (const std::string& x : {s, c}) {
        if (x.find("/pinokio/") != std::string::npos) return true;
        // Catches the folder itself, which has no slash after its name: "/x/pinokio" matches,
        // "/x/pinokio2" does not.
        if (x.size() >= 8 && x.compare(x.size() - 8, 8, "/pinokio") == 0) return true;
    }
    for (const auto& h : pinokioHomes) {
        // The root as a home would contain every path and so block every destination; the resolved
        // form is tested for the same reason.
        if (h.empty() || h == "/") continue;
        const std::string ch = canonicalPath(h);
        if (ch == "/") continue;
        if (nested(c, ch)) return true;
    }
    return false;
}

// Returns the first problem found, or nothing when the move can go ahead. The order matters: path
// tests come before the ones that touch the destination, and the full listing of the store comes
// late.
std::optional<Problem> check(const fs::path& dest, const fs::path& home,
                             const std::optional<std::vector<std::string>>& pinokioHomes, std::int64_t margin) {
    Location loc = location(home);
    // Must come first, as the tests below need a store that can be read.
    if (loc.kind == Location::Kind::missing) return Problem::make(Problem::Kind::driveMissing, driveName(loc.url));
    const fs::path src = source(home);
    const std::string d = canonicalPath(dest), h = canonicalPath(home), c = canonicalPath(src);
    if (c == d) return Problem::make(Problem::Kind::alreadyThere);
    if (nested(c, d)) return Problem::make(Problem::Kind::nested);
    // The identity test drops a marker into the destination: never into Pinokio.
    if (overlapsPinokio(dest.string(), pinokioHomes ? *pinokioHomes : Paths::pinokioHomes()))
        return Problem::make(Problem::Kind::insidePinokio);
    if (auto k = overlap(src, dest)) return Problem::make(*k);
    // Covers home itself and everything below it. The slash keeps a sibling such as "/u/home2" out
    // when home is "/u/home".
    if (d == h || d.rfind(h + "/", 0) == 0) return Problem::make(Problem::Kind::insideStudio);
    Volume v = volume(dest);
    // A destination still to be made needs write access in its nearest existing ancestor.
    if (v.readOnly || ::access(existingAncestor(dest).c_str(), W_OK) != 0)
        return Problem::make(Problem::Kind::readOnly, v.name);
    const auto list = entries(src);
    if (!v.supportsLinks && std::any_of(list.begin(), list.end(), [](const Entry& e) { return e.kind == Kind::link; }))
        return Problem::make(Problem::Kind::needsMacFormat, v.name);
    // A limit below 1 skips this test.
    if (v.maxFileSize >= 1 && !list.empty()) {
        std::int64_t largest = 0;
        for (auto& e : list) largest = std::max(largest, e.size);
        if (v.maxFileSize < largest) return Problem::make(Problem::Kind::fileTooBig, v.name);
    }
    // Files already at the destination with the right size cost nothing. With 10 GB in the store
    // and 4 GB of it there already, 6 GB plus the margin must be free.
    std::int64_t need = 0;
    for (auto& e : list)
        if (e.kind == Kind::file && !sameSize(dest / e.rel, e.size)) need += e.size;
    // With nothing left to copy, the margin is not asked for either, so even a full drive passes.
    if (need < 1) return std::nullopt;
    if (v.free < need + margin) return Problem::make(Problem::Kind::noRoom, v.name, need + margin, v.free);
    return std::nullopt;
}

namespace {

bool special(unsigned char t) { return t == DT_FIFO || t == DT_SOCK || t == DT_CHR || t == DT_BLK; }

// Turns a stat mode into the type codes readdir uses, so the walk can treat both sources alike.
unsigned char typeOf(mode_t m) {
    if (S_ISLNK(m)) return DT_LNK;
    if (S_ISDIR(m)) return DT_DIR;
    if (S_ISREG(m)) return DT_REG;
    if (S_ISFIFO(m)) return DT_FIFO;
    if (S_ISSOCK(m)) return DT_SOCK;
    if (S_ISCHR(m)) return DT_CHR;
    if (S_ISBLK(m)) return DT_BLK;
    return DT_UNKNOWN;
}

// One object serves the whole recursion: each level appends to the same list and shares the same
// error.
struct Walker {
    // Without sizes, stat is called only for items whose type the listing leaves unknown.
    bool sizes;
    std::vector<Entry>& out;
    // Strict: the first folder that cannot be read, or the first item that is no regular file,
    // folder or link, ends the walk here.
    bool strict = false;
    std::optional<ListingError> error;

    void fail(ListingError::Why why, std::string rel) {
        // The first failure is kept, so the report names where the trouble began.
        if (!error) error = ListingError{why, std::move(rel)};
    }

    // Takes over dfd: closedir releases it, or the direct close when fdopendir fails. The prefix
    // is empty at the root and otherwise ends in a slash.
    void walk(int dfd, const std::string& prefix) {
        DIR* d = ::fdopendir(dfd);
        if (!d) {
            ::close(dfd);
            fail(ListingError::Why::unreadable, prefix);
            return;
        }
        std::vector<std::pair<std::string, unsigned char>> names;
        for (;;) {
            // readdir returns null both at the end and on failure. Only errno tells them apart, so
            // it has to be cleared before each call.
            errno = 0;
            struct dirent* de = ::readdir(d);
            if (!de) {
                if (errno != 0) fail(ListingError::Why::unreadable, prefix);
                break;
            }
            const char* n = de->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            names.emplace_back(n, de->d_type);
        }
        // A strict walk stops before a half-read folder adds anything; a lenient one goes on with
        // the names it got.
        if (strict && error) {
            ::closedir(d);
            return;
        }
        // Directory order depends on the file system; sorting makes the result the same on each
        // run.
        std::sort(names.begin(), names.end());
        // Borrowed from d, so d must stay open until the loop and the walks below it are done.
        // Each level of depth holds one descriptor.
        const int fd = ::dirfd(d);
        for (auto& [name, type] : names) {
            if (strict && error) break;
            Entry e;
            e.rel = prefix + name;
            unsigned char t = type;
            struct stat st {};
            if (t == DT_UNKNOWN || (sizes && t == DT_REG)) {
                if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    fail(ListingError::Why::unreadable, e.rel);
                    // A lenient walk still lists an item it could not examine, as a file. A strict
                    // one ends at the next pass.
                    e.kind = Kind::file;
                    out.push_back(std::move(e));
                    continue;
                }
                t = typeOf(st.st_mode);
            }
            if (strict && (special(t) || t == DT_UNKNOWN)) {
                fail(ListingError::Why::special, e.rel);
                break;
            }
            if (t == DT_LNK) {
                e.kind = Kind::link;
                char buf[4096];
                ssize_t n = ::readlinkat(fd, name.c_str(), buf, sizeof buf);
                // A full buffer may hold a cut-off target, so it is not stored.
                if (n >= 0 && static_cast<size_t>(n) < sizeof buf) e.linkTo = std::string(buf, static_cast<size_t>(n));
                out.push_back(std::move(e));
            } else if (t == DT_DIR) {
                e.kind = Kind::dir;
                // Copied because e is moved away on the next line. The folder goes in before its
                // contents, so a parent precedes its children in the list.
                std::string rel = e.rel;
                out.push_back(std::move(e));
                // O_NOFOLLOW makes the open fail if the folder was swapped for a link since it was
                // listed, which keeps the walk inside the tree.
                int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) walk(sub, rel + "/");
                else fail(ListingError::Why::unreadable, rel + "/");
            } else {
                // In a lenient walk pipes, sockets and devices end up here too, listed as files.
                e.kind = Kind::file;
                e.size = sizes ? static_cast<std::int64_t>(st.st_size) : 0;
                out.push_back(std::move(e));
            }
        }
        ::closedir(d);
    }
};

std::vector<Entry> list(const fs::path& root, bool sizes, bool strict, std::optional<ListingError>* error) {
    std::vector<Entry> out;
    std::error_code ec;
    // The root may itself be a link, as it is for a moved store, so it is resolved before the
    // walk; links below it are listed but not followed.
    fs::path r = fs::canonical(root, ec);
    int fd = ec ? -1 : ::open(r.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = ListingError{ListingError::Why::unreadable, ""};
        return out;
    }
    Walker w{sizes, out, strict, std::nullopt};
    w.walk(fd, "");
    // Also overwrites an error from an earlier call with nothing when the walk went well.
    if (error) *error = w.error;
    return out;
}

}  // namespace

std::string ListingError::message(const fs::path& root) const {
    // A folder's path carries a trailing slash from the walk. An empty path means the root itself,
    // which is then named in full.
    std::string item = rel;
    while (!item.empty() && item.back() == '/') item.pop_back();
    if (item.empty()) item = standardized(root);
    return why == Why::special ? ModelStoreText::notRegular(item) : ModelStoreText::unreadable(item);
}

// When error is set, the list is only what was gathered up to that point, so look at error before
// using it.
std::vector<Entry> entriesOrError(const fs::path& root, std::optional<ListingError>& error) {
    return list(root, true, true, &error);
}

// Failures are not reported here: an unreadable root gives the same empty list as an empty folder.
std::vector<Entry> entries(const fs::path& root) { return list(root, true, false, nullptr); }
std::vector<Entry> entriesWithoutSizes(const fs::path& root) { return list(root, false, false, nullptr); }

std::int64_t size(const fs::path& root) {
    std::int64_t total = 0;
    for (auto& e : entries(root)) total += e.size;
    return total;
}

bool containsLinks(const fs::path& root) {
    for (auto& e : entriesWithoutSizes(root))
        if (e.kind == Kind::link) return true;
    return false;
}

// Compares the size, not the content. A link does not count, even when it leads to a file of the
// right size.
bool sameSize(const fs::path& p, std::int64_t size) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && static_cast<std::int64_t>(st.st_size) == size;
}

// The same sum check() uses for its room test, without the margin.
std::int64_t bytesToCopy(const fs::path& from, const fs::path& to) {
    std::int64_t need = 0;
    for (auto& e : entries(from))
        if (e.kind == Kind::file && !sameSize(to / e.rel, e.size)) need += e.size;
    return need;
}

// Climbs from the end of "from" to the shared part, then descends. From a, b, c to a, d this gives
// "../../d"; equal paths give ".".
std::string relativePath(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    std::string out;
    for (size_t i = common; i < from.size(); ++i) out += out.empty() ? ".." : "/..";
    for (size_t i = common; i < to.size(); ++i) out += (out.empty() ? "" : "/") + to[i];
    return out.empty() ? "." : out;
}

Diagnostics diagnostics(const fs::path& home) {
    Location loc = location(home);
    switch (loc.kind) {
        case Location::Kind::thisMac: return {"mac", std::nullopt};
        case Location::Kind::missing: return {"drive_missing", std::nullopt};
        // Free room in whole units of 10^9 bytes, rounded down: 1,999,999,999 bytes give 1.
        case Location::Kind::drive: return {"drive", volume(loc.url).free / 1000000000};
    }
    return {"mac", std::nullopt};
}

// Acts only on a link whose target is missing, so a working store is left alone. The link has to
// go before a folder can take its name, and removing it leaves the target untouched. Failures in
// those two steps throw, while the record is deleted last and its failure ignored.
void forgetMissingDrive(const fs::path& home) {
    if (location(home).kind != Location::Kind::missing) return;
    fs::remove(link(home));
    fs::create_directories(link(home));
    std::error_code ec;
    fs::remove(record(home), ec);
}

std::string human(std::int64_t bytes) { return ModelStoreText::human(bytes); }

}  // namespace ambrelle::ModelStore
