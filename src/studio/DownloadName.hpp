#pragma once
// Where a download from the studio page is saved. The suggested name comes from the page or the
// server, so only its base name is used, and an existing file is never overwritten.
#include <filesystem>
#include <optional>
#include <string>

namespace ambrelle::DownloadName {

// The name to save under: the suggested name's base name (what follows its last "/"), or none
// when that must be refused: empty, ".", "..", or holding a NUL.
std::optional<std::string> sanitize(const std::string& suggested);

// The i-th name after a clash: "clip.mp4" -> "clip 2.mp4"; "notes" -> "notes 2";
// "archive.tar.gz" -> "archive.tar 2.gz"; a leading dot is not an extension (".env" -> ".env 2").
std::string numbered(const std::string& name, int i);

// Creates an empty file for the download exclusively in `folder`, trying name, "name 1.ext",
// "name 2.ext", … and returns its path; none when the name is refused or nothing could be created.
std::optional<std::filesystem::path> claim(const std::filesystem::path& folder, const std::string& suggested);

}  // namespace ambrelle::DownloadName
