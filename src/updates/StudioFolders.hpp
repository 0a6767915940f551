#pragma once
// Removal of old studio version folders inside the home's app folder. The folder is treated as
// hostile: it is opened once and everything is reached relative to it, nothing is followed
// through a link, a folder is removed only while it is still the one that was looked at
// (device and inode), mounts below it are never entered, and a listing that fails stops the
// removal before anything is deleted.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ambrelle::StudioFolders {

struct Pruned {
    bool listed = false;               // the folder could be opened and listed whole
    std::vector<std::string> removed;  // names removed completely
};

// Lists `folder`, asks `choose` which names may go, and removes each chosen name that is a real
// folder (not a link) directly inside it, on the same file system. Blocking: worker threads only.
Pruned prune(const std::filesystem::path& folder,
             const std::function<std::vector<std::string>(const std::vector<std::string>&)>& choose);

}  // namespace ambrelle::StudioFolders
