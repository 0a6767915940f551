#pragma once
// Showing files in the file manager and opening things with their default application.
// Main thread only.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ambrelle::platform::Workspace {

// Opens a URI with the default application; false when nothing could open it.
bool openUri(const std::string& uri);
// Shows the files selected in a file-manager window (org.freedesktop.FileManager1); when no file
// manager answers, opens the folder of the first file instead. `done` learns which way it went.
void reveal(const std::vector<std::filesystem::path>& files, std::function<void(bool shownSelected)> done = {});

// Tests replace what opening a URI does.
void setOpenerForTesting(std::function<bool(const std::string& uri)> opener);

}  // namespace ambrelle::platform::Workspace
