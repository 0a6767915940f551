/*
 * Keeps several versions side by side in one folder and moves the link that selects the running
 * one. install renames a staged folder into place and calls switchTo, which replaces the link and
 * records the old version in ".previous"; rollBack reads that record and switches again.
 * confirmStarted writes a mark per version and clears out what is no longer needed, and hasStarted
 * reads the mark. All state lives on disk, so separate processes can work on the same layout.
 * Version names pass safeVersionName before they select a folder to switch to.
 */
#include "updates/engine/InstallLayout.hpp"

#include <unistd.h>

#include "platform/AtomicFile.hpp"
#include "updates/engine/Feed.hpp"

namespace ambrelle::engine {

namespace fs = std::filesystem;

namespace {

bool isRealFolder(const fs::path& p) {
    std::error_code ec;
    // Looks at the entry itself, so a link to a folder does not count as one.
    return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

}  // namespace

std::optional<InstallLayout> InstallLayout::containing(const fs::path& executable) {
    std::error_code ec;
    // Resolving links turns a path through lib/ambrelle/current/bin into the one with the real
    // version folder, so the parents can be checked by name.
    const fs::path exe = fs::weakly_canonical(executable, ec);
    if (ec) return std::nullopt;
    const fs::path bin = exe.parent_path();
    const fs::path version = bin.parent_path();
    const fs::path lib = version.parent_path();
    if (bin.filename() != "bin" || lib.filename() != "ambrelle" || lib.parent_path().filename() != "lib")
        return std::nullopt;
    InstallLayout layout(lib.parent_path().parent_path());
    if (!fs::is_symlink(layout.currentLink(), ec)) return std::nullopt;
    return layout;
}

std::optional<std::string> InstallLayout::currentVersion() const {
    std::error_code ec;
    fs::path target = fs::read_symlink(currentLink(), ec);
    // Only a bare name is accepted: a target such as "../x" or an absolute path does not name a
    // folder beside the link.
    if (ec || target.has_parent_path()) return std::nullopt;
    const std::string v = target.string();
    if (!safeVersionName(v) || !isRealFolder(libDir() / v)) return std::nullopt;
    return v;
}

std::optional<std::string> InstallLayout::previousVersion() const {
    std::string text;
    if (!platform::readFile(libDir() / ".previous", text)) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!safeVersionName(text) || !isRealFolder(libDir() / text)) return std::nullopt;
    return text;
}

std::string InstallLayout::switchTo(const std::string& version) {
    if (!safeVersionName(version) || !isRealFolder(libDir() / version)) return "no such version";
    // Read before the rename, because afterwards the link already names the new version.
    const auto before = currentVersion();
    const fs::path fresh = libDir() / ".current-new";
    std::error_code ec;
    // A crash between symlink and rename leaves this link behind, and symlink fails on an existing
    // name.
    fs::remove(fresh, ec);
    if (::symlink(version.c_str(), fresh.c_str()) != 0) return "cannot make the new link";
    // rename replaces the old link in one step, so readers find one target or the other.
    if (::rename(fresh.c_str(), currentLink().c_str()) != 0) {
        fs::remove(fresh, ec);
        return "cannot switch the current link";
    }
    // Switching from 1.1.0 to 1.2.0 records 1.1.0. Switching to the version already current leaves
    // the record alone, so it cannot end up naming the current version.
    if (before && *before != version) platform::writeFileAtomically(libDir() / ".previous", *before + "\n");
    return "";
}

std::string InstallLayout::install(const fs::path& staging, const std::string& version) {
    if (!safeVersionName(version)) return "unsafe version name";
    if (!isRealFolder(staging)) return "nothing staged";
    const fs::path dest = libDir() / version;
    std::error_code ec;
    // Must come before the clearing below, which would otherwise delete the folder in use.
    if (currentVersion() == version) return "version is already current";
    if (fs::exists(fs::symlink_status(dest, ec))) {
        // A leftover of an earlier try; never the running version (checked above).
        if (fs::is_symlink(dest, ec)) fs::remove(dest, ec);
        else fs::remove_all(dest, ec);
        if (ec) return "cannot clear the old folder of that version";
    }
    // A mark from an earlier install of the same version would make hasStarted true before the new
    // copy has run.
    fs::remove(libDir() / (".started-" + version), ec);
    // rename works only within one filesystem; stagingFor gives a folder beside the destination,
    // which meets that.
    if (::rename(staging.c_str(), dest.c_str()) != 0) return "cannot move the staged version into place";
    std::string r = switchTo(version);
    // The staging folder has already become dest, so a failed switch discards the new version and
    // the caller has to unpack it again.
    if (!r.empty()) fs::remove_all(dest, ec);
    return r;
}

std::string InstallLayout::rollBack() {
    auto prev = previousVersion();
    if (!prev) return "no previous version";
    // switchTo records the version being left, so a second rollBack returns to it.
    return switchTo(*prev);
}

bool InstallLayout::hasStarted(const std::string& version) const {
    std::error_code ec;
    return safeVersionName(version) && fs::exists(libDir() / (".started-" + version), ec);
}

void InstallLayout::confirmStarted(const std::string& version) {
    const auto cur = currentVersion();
    // Only the current version can be confirmed; a late call from a replaced one neither writes a
    // mark nor deletes anything.
    if (!cur || *cur != version) return;
    platform::writeFileAtomically(libDir() / (".started-" + version), "");
    const auto prev = previousVersion();
    std::error_code ec;
    // Gathered first and deleted after the loop, so the folder does not change while it is being
    // listed.
    std::vector<fs::path> doomed;
    for (auto it = fs::directory_iterator(libDir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The previous version is kept because rollBack needs its folder.
        if (name == "current" || name == ".previous" || name == *cur || (prev && name == *prev)) continue;
        if (name.rfind(".started-", 0) == 0) {
            // 9 is the length of ".started-", which leaves the version: ".started-1.2.0" gives
            // "1.2.0". Marks of versions that are not kept go as well.
            const std::string v = name.substr(9);
            if (v != *cur && (!prev || v != *prev)) doomed.push_back(it->path());
            continue;
        }
        if (name.rfind(".staging-", 0) == 0 || (safeVersionName(name) && isRealFolder(it->path())))
            doomed.push_back(it->path());
    }
    if (ec) return;  // a listing error: delete nothing
    for (const auto& p : doomed) fs::remove_all(p, ec);
}

}  // namespace ambrelle::engine
