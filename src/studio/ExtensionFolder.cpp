/*
 * Picks the extension directory from two candidates, testing each on disk: first the one beside
 * the executable, then the one named at build time, which must also pass the ancestry test in
 * within().
 */
#include "studio/ExtensionFolder.hpp"

#include <sys/stat.h>

#include "platform/Bundle.hpp"

namespace ambrelle::ExtensionFolder {

namespace fs = std::filesystem;

namespace {

// Whether `dir` is `ancestor` or lies below it, by file-system identity.
bool within(fs::path dir, const fs::path& ancestor) {
    struct stat a {};
    if (::stat(ancestor.c_str(), &a) != 0) return false;
    for (;;) {
        struct stat s {};
        // Device and inode are compared rather than text, so a symbolic link or another spelling
        // of the same folder still matches. A level that cannot be read just moves the walk up.
        if (::stat(dir.c_str(), &s) == 0 && s.st_dev == a.st_dev && s.st_ino == a.st_ino) return true;
        if (!dir.has_parent_path() || dir.parent_path() == dir) return false;
        dir = dir.parent_path();
    }
}

}  // namespace

fs::path choose(const fs::path& executable, const fs::path& built) {
    std::error_code ec;
    const fs::path beside = executable.parent_path() / "webext";
    if (fs::is_directory(beside, ec)) return beside;
    if (!built.empty() && fs::is_directory(built, ec) && within(executable.parent_path(), built.parent_path()))
        return built;
    return {};
}

fs::path current() {
#ifdef AMBRELLE_WEBEXT_DIR
    const fs::path built = AMBRELLE_WEBEXT_DIR;
#else
    const fs::path built;
#endif
    return choose(platform::Bundle::executable(), built);
}

}  // namespace ambrelle::ExtensionFolder
