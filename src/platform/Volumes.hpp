#pragma once
// Mounted volumes: where removable drives appear, what a file system can hold and how much room
// it has. Drives are the mount points under /media/<user>/, /run/media/<user>/ and /mnt/
// (AMBRELLE_VOLUME_ROOTS, a colon-separated list, replaces those roots for tests).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ambrelle::platform::Volumes {

struct Mount {
    std::string mountPoint;
    std::string fsType;
    std::string source;
    bool readOnly = false;
};

// The mount table of this process (/proc/self/mountinfo), in table order.
std::vector<Mount> mounts();
// The mount that holds a path: the longest mount point at or above it (the path is taken as given).
std::optional<Mount> mountOf(const std::filesystem::path& path);

// The folders whose children are drives, each without a trailing "/".
std::vector<std::string> roots();
// The drive a path names by its place alone, also when the drive is unplugged: the component
// right below a volume root ("/media/me/T7/models" names "T7").
std::optional<std::string> nameFromPath(const std::filesystem::path& path);
// The path is exactly a drive's folder (a volume root plus one component).
bool isDriveFolder(const std::filesystem::path& path);
// The first existing volume root, for folder choosers; the home folder when none exists.
std::string chooserStart();

struct Facts {
    bool ok = false;  // statvfs worked
    std::int64_t free = 0;
    bool readOnly = false;
    bool supportsLinks = true;
    std::int64_t maxFileSize = 0;  // 0: no limit known
    std::int64_t device = -1;
    std::string fsType;
    std::string mountPoint;
};

// Facts of the volume that holds an existing path.
Facts facts(const std::filesystem::path& existing);
// Capabilities known from a file-system type: links, and the largest file (0 = no limit known).
void capabilitiesOf(const std::string& fsType, bool& supportsLinks, std::int64_t& maxFileSize);
// The path lies on the file system of the user's home folder ("this computer").
bool onHomeVolume(const std::filesystem::path& existing);

}  // namespace ambrelle::platform::Volumes
