/*
 * Reads a bounded piece of a file through POSIX descriptors and turns it into valid UTF-8. Both
 * head and read open the file, collect at most maxBytes through readUpTo and hand the bytes to
 * decode; read first seeks towards the end and drops the line it cut into. A failed open, seek or
 * read gives none, as does a limit of zero or less, while an empty file gives an empty string.
 * Picking the last lines works on text already in memory.
 */
#include "support/LogTail.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ambrelle::LogTail {

namespace {

// Closes the descriptor on every return path; a failed open leaves -1, which is skipped.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::optional<std::string> readUpTo(int fd, long long maxBytes) {
    std::string out;
    std::vector<char> buf(65536);
    while (static_cast<long long>(out.size()) < maxBytes) {
        size_t want = static_cast<size_t>(std::min<long long>(maxBytes - static_cast<long long>(out.size()),
                                                              static_cast<long long>(buf.size())));
        ssize_t n = ::read(fd, buf.data(), want);
        if (n < 0) {
            // A signal that interrupts the read is no failure, so the same read is tried again.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf.data(), static_cast<size_t>(n));
    }
    return out;
}

}  // namespace

std::string decode(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    const char* p = bytes.data();
    const char* endAll = p + bytes.size();
    while (p < endAll) {
        const gchar* end = nullptr;
        // Validation stops at the first bad byte or NUL. The valid run before it is copied and
        // that one byte handled alone, so 'a', 0xFF, 'b' becomes 'a', U+FFFD, 'b', and a NUL is
        // kept.
        g_utf8_validate_len(p, static_cast<gsize>(endAll - p), &end);
        out.append(p, static_cast<size_t>(end - p));
        p = end;
        if (p >= endAll) break;
        if (*p == '\0') out.push_back('\0');
        else out += "\uFFFD";
        ++p;
    }
    return out;
}

std::optional<std::string> head(const std::filesystem::path& file, long long maxBytes) {
    if (maxBytes <= 0) return std::nullopt;
    Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return std::nullopt;
    auto bytes = readUpTo(f.fd, maxBytes);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

std::optional<std::string> read(const std::filesystem::path& file, long long maxBytes) {
    if (maxBytes <= 0) return std::nullopt;
    Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return std::nullopt;
    const off_t size = ::lseek(f.fd, 0, SEEK_END);
    if (size < 0) return std::nullopt;
    const bool inside = size > maxBytes;
    // With 100 bytes and a limit of 30, reading starts at offset 70.
    if (::lseek(f.fd, inside ? size - static_cast<off_t>(maxBytes) : 0, SEEK_SET) < 0) return std::nullopt;
    auto bytes = readUpTo(f.fd, maxBytes);
    if (!bytes) return std::nullopt;
    if (inside) {
        // Cutting before decoding also removes a character split by the seek. Without a line feed
        // the whole piece stays.
        if (auto nl = bytes->find('\n'); nl != std::string::npos) bytes->erase(0, nl + 1);
    }
    return decode(*bytes);
}

std::string lastLines(const std::string& text, int n) {
    // For "a\nb\nc" the starts are 0, 2 and 4; with n = 2 the text from offset 2 is returned,
    // "b\nc".
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(i + 1);
    if (n <= 0) return "";
    if (starts.size() <= static_cast<size_t>(n)) return text;
    return text.substr(starts[starts.size() - static_cast<size_t>(n)]);
}

}  // namespace ambrelle::LogTail
