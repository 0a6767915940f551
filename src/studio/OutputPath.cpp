/*
 * Tests the path as text first, then resolves it on disk and compares the real location with the
 * real outputs and uploads folders.
 */
#include "studio/OutputPath.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace ambrelle::OutputPath {

namespace {

std::optional<std::string> realPath(const std::string& p) {
    std::unique_ptr<char, decltype(&std::free)> r(::realpath(p.c_str(), nullptr), &std::free);
    if (!r) return std::nullopt;
    return std::string(r.get());
}

bool startsWith(const std::string& s, const std::string& prefix) {
    // The size must be strictly greater, so a folder does not count as lying inside itself.
    return s.size() > prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The closing slash keeps "/h/outputs-old/a" from matching the folder "/h/outputs".
std::string withSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

}  // namespace

std::optional<std::filesystem::path> file(const std::string& path, const std::filesystem::path& home) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    // System calls stop at a NUL, so the file reached would differ from the text checked.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    for (const auto& part : std::filesystem::path(path)) {
        if (part == "..") return std::nullopt;
    }
    const std::string lexical = std::filesystem::path(path).lexically_normal().string();
    const std::string homeLexical = withSlash(home.lexically_normal().string());
    if (!startsWith(lexical, homeLexical)) return std::nullopt;

    // Lexically inside home is not enough: resolve links and accept only the studio's folders.
    auto real = realPath(lexical);
    if (!real) return std::nullopt;
    struct stat st{};
    if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    for (const char* folder : {"outputs", "uploads"}) {
        // The folder is resolved too, because home may itself lie behind a link; one that does not
        // exist is passed over.
        auto root = realPath((home / folder).string());
        if (root && startsWith(*real, withSlash(*root))) return std::filesystem::path(*real);
    }
    return std::nullopt;
}

}  // namespace ambrelle::OutputPath
