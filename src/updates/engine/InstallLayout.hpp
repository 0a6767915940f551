#pragma once
// The user-writable install: <prefix>/lib/ambrelle/<version>/{bin,lib,share/ambrelle}, the link
// <prefix>/lib/ambrelle/current naming the running version, and <prefix>/bin/ambrelle and the
// desktop entry pointing through `current`. Switching versions is one rename of a new link over
// the old one, so a crash leaves either the old or the new version current, never neither.
#include <filesystem>
#include <optional>
#include <string>

namespace ambrelle::engine {

class InstallLayout {
public:
    explicit InstallLayout(std::filesystem::path prefix) : prefix_(std::move(prefix)) {}
    // The layout an executable at <prefix>/lib/ambrelle/<version>/bin/<name> runs from, when
    // <prefix>/lib/ambrelle/current exists as a link. None for a build-tree run.
    static std::optional<InstallLayout> containing(const std::filesystem::path& executable);

    const std::filesystem::path& prefix() const { return prefix_; }
    std::filesystem::path libDir() const { return prefix_ / "lib" / "ambrelle"; }
    std::filesystem::path currentLink() const { return libDir() / "current"; }
    std::filesystem::path launcher() const { return prefix_ / "bin" / "ambrelle"; }
    std::filesystem::path stagingFor(const std::string& version) const { return libDir() / (".staging-" + version); }
    std::filesystem::path relaunchHelper() const { return libDir() / "current" / "bin" / "ambrelle-relaunch"; }

    // The version `current` names, when it is a link to a folder beside it.
    std::optional<std::string> currentVersion() const;
    // The version that was current before the last switch, while its folder exists.
    std::optional<std::string> previousVersion() const;

    // Moves a staging folder into place as <version>/ and makes it current. Empty on success, else
    // the reason; on failure `current` is unchanged.
    std::string install(const std::filesystem::path& staging, const std::string& version);
    // Makes `version` (a folder beside `current`) current. Empty on success.
    std::string switchTo(const std::string& version);
    // Back to the previous version. Empty on success.
    std::string rollBack();
    // After `version` started once: keeps it and the version before it, removes older version
    // folders and stale staging folders. Never removes the folder `current` names.
    void confirmStarted(const std::string& version);
    // Whether `version` has started once since it was installed (confirmStarted writes the mark).
    bool hasStarted(const std::string& version) const;

private:
    std::filesystem::path prefix_;
};

}  // namespace ambrelle::engine
