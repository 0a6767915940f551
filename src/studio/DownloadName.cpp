/*
 * Reserves a file name for a download by creating an empty file. claim() cuts the suggestion down
 * to its last path part, then tries that name and numbered variants until one can be created.
 */
#include "studio/DownloadName.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ambrelle::DownloadName {

std::optional<std::string> sanitize(const std::string& suggested) {
    std::string name = suggested.substr(suggested.rfind('/') + 1);  // npos + 1 == 0: the whole name
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // c_str() would end at the null character, so the file created would not match the path
    // returned.
    if (name.find('\0') != std::string::npos) return std::nullopt;
    return name;
}

std::string numbered(const std::string& name, int i) {
    size_t dot = name.rfind('.');
    // "a.tar.gz" becomes "a.tar 1.gz", while ".env" becomes ".env 1".
    if (dot == std::string::npos || dot == 0) return name + " " + std::to_string(i);
    return name.substr(0, dot) + " " + std::to_string(i) + name.substr(dot);
}

std::optional<std::filesystem::path> claim(const std::filesystem::path& folder, const std::string& suggested) {
    auto name = sanitize(suggested);
    if (!name) return std::nullopt;
    for (int i = 0; i < 10000; ++i) {
        std::filesystem::path candidate = folder / (i == 0 ? *name : numbered(*name, i));
        // O_EXCL checks and creates in one step, so two claims cannot get the same file.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Another number helps only when the name is taken.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace ambrelle::DownloadName
