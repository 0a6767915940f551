#pragma once
// Where the studio's models are. The home folder's `models` entry is either a real folder (the
// models are on this computer) or a symbolic link to a folder on a drive; nothing else records the
// place. Every function reads the file system on the caller's thread and keeps no state.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "studio/Paths.hpp"

namespace ambrelle::ModelStore {

namespace fs = std::filesystem;

inline constexpr const char* folderName = "Ambrelle Models";
inline constexpr std::int64_t margin = 1000000000;

struct Location {
    enum class Kind { thisMac, drive, missing };
    Kind kind = Kind::thisMac;
    fs::path url;  // drive and missing: the link's target

    static Location thisMac() { return {}; }
    static Location drive(fs::path u) { return {Kind::drive, std::move(u)}; }
    static Location missing(fs::path u) { return {Kind::missing, std::move(u)}; }
    bool operator==(const Location& o) const;
    // "thisMac", "drive(<path>)", "missing(<path>)".
    std::string description() const;
};

struct Volume {
    std::string name;
    std::int64_t free = 0;
    bool readOnly = false;
    bool supportsLinks = true;
    std::int64_t maxFileSize = 0;
    std::int64_t device = -1;
    bool operator==(const Volume&) const = default;
};

struct Problem {
    enum class Kind { readOnly, noRoom, needsMacFormat, fileTooBig, driveMissing, insidePinokio, insideStudio,
                      alreadyThere, nested };
    Kind kind = Kind::nested;
    std::string drive;
    std::int64_t need = 0;
    std::int64_t free = 0;

    static Problem make(Kind k, std::string drive = {}, std::int64_t need = 0, std::int64_t free = 0) {
        Problem p;
        p.kind = k;
        p.drive = std::move(drive);
        p.need = need;
        p.free = free;
        return p;
    }
    std::string message() const;
    bool operator==(const Problem&) const = default;
};

enum class Kind { dir, file, link };

struct Entry {
    std::string rel;
    Kind kind = Kind::file;
    std::int64_t size = 0;
    std::optional<std::string> linkTo;
    bool operator==(const Entry&) const = default;
};

fs::path link(const fs::path& home);
fs::path record(const fs::path& home);
fs::path incoming(const fs::path& home);

Location location(const fs::path& home = Paths::home());
std::string currentName(const fs::path& home = Paths::home());
fs::path source(const fs::path& home);
bool isLink(const fs::path& p);
fs::path existingAncestor(const fs::path& p);
std::string driveName(const fs::path& p);
Volume volume(const fs::path& p);
bool sameVolume(const fs::path& a, const fs::path& b);
fs::path destination(const fs::path& picked);
std::optional<Problem> check(const fs::path& dest, const fs::path& home,
                             const std::optional<std::vector<std::string>>& pinokioHomes = std::nullopt,
                             std::int64_t margin = ModelStore::margin);
bool nested(const std::string& a, const std::string& b);
// The store and `dest` are one folder reached by two paths (a bind mount, a file system or share
// mounted twice): alreadyThere; one holds the other: nested. Paths are not compared: the (device,
// inode) of each folder above either is, and a marker file dropped into each must not show
// through the other or the folders above it.
std::optional<Problem::Kind> overlap(const fs::path& store, const fs::path& dest);

// Everything below a folder, a folder before what it holds, names sorted within a folder.
std::vector<Entry> entries(const fs::path& root);
// The same without file sizes (cheaper; sizes are 0).
std::vector<Entry> entriesWithoutSizes(const fs::path& root);
// Why a strict listing stopped: a folder or item that could not be read, or an item that is no
// regular file, folder or link (a pipe, socket or device would hang or corrupt a copy).
struct ListingError {
    enum class Why { unreadable, special };
    Why why = Why::unreadable;
    std::string rel;  // "" for the root itself; folders end in "/"
    std::string message(const fs::path& root) const;
    bool operator==(const ListingError&) const = default;
};
// The listing a move trusts: complete, or `error` says where it stopped.
std::vector<Entry> entriesOrError(const fs::path& root, std::optional<ListingError>& error);
std::int64_t size(const fs::path& root);
bool containsLinks(const fs::path& root);
bool sameSize(const fs::path& p, std::int64_t size);
std::int64_t bytesToCopy(const fs::path& from, const fs::path& to);
std::string relativePath(const std::vector<std::string>& from, const std::vector<std::string>& to);

struct Diagnostics {
    std::string on;
    std::optional<std::int64_t> freeGB;
};
Diagnostics diagnostics(const fs::path& home);
// Only for a missing drive: an empty `models` folder replaces the link. Throws fs::filesystem_error.
void forgetMissingDrive(const fs::path& home);
std::string human(std::int64_t bytes);

// Paths compared as the file system names them: links resolved where they exist, the rest kept,
// "." and ".." and doubled slashes gone. Case is kept: Linux file systems tell case apart.
std::string canonicalPath(const fs::path& p);
// The path's components, without empty ones.
std::vector<std::string> components(const std::string& path);
// Standardized absolute text of a path (no trailing slash except for "/").
std::string standardized(const fs::path& p);
// True when the path or one of the Pinokio homes lies inside the other, or it names a pinokio folder.
bool overlapsPinokio(const std::string& path, const std::vector<std::string>& pinokioHomes);

}  // namespace ambrelle::ModelStore
