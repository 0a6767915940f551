// Where a rig may make the application read and write files.
#include <sys/stat.h>

#include <set>
#include <utility>

#include "automation/Automation.hpp"
#include "automation/AutomationText.hpp"
#include "studio/Paths.hpp"

namespace ambrelle::AutomationPaths {

namespace fs = std::filesystem;

// Built anew on each call, since the automation folder is present only once it has been set.
// Asking for the private folder creates it if nothing has before.
std::vector<fs::path> rigFolders() {
    std::vector<fs::path> out;
    if (const auto& dir = Automation::shared().dir()) out.push_back(*dir);
    if (auto p = privateFolder(); !p.empty()) out.push_back(p);
    out.push_back(Paths::home());
    return out;
}

// With the root /home/u/rig, writing /home/u/rig/out/a.png climbs from out to rig and matches;
// /home/u/rig2/a.png never does, though its text begins alike.
bool insideFolders(const fs::path& path, const std::vector<fs::path>& roots, bool forReading) {
    if (path.empty() || path.filename().empty()) return false;
    std::set<std::pair<dev_t, ino_t>> allowed;
    for (const auto& r : roots) {
        struct stat st {};
        if (!r.empty() && ::stat(r.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) allowed.insert({st.st_dev, st.st_ino});
    }
    if (allowed.empty()) return false;
    std::error_code ec;
    fs::path folder;
    if (forReading) {
        fs::path file = fs::canonical(path, ec);
        struct stat st {};
        if (ec || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        folder = file.parent_path();
    } else {
        struct stat st {};
        // lstat looks at a link itself, so one is refused even when it points to a regular file. A
        // failing lstat means a new file and is let through to the folder check.
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
        folder = fs::canonical(fs::absolute(path, ec).parent_path(), ec);
        if (ec) return false;
    }
    // The resolved folder and each one above it, up to the root.
    for (fs::path f = folder;; f = f.parent_path()) {
        struct stat st {};
        if (::stat(f.c_str(), &st) != 0) return false;
        if (allowed.count({st.st_dev, st.st_ino})) return true;
        // The root is its own parent, which ends the climb.
        if (f == f.parent_path()) return false;
    }
}

}  // namespace ambrelle::AutomationPaths
