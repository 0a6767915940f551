/*
 * Writes go to a uniquely named sibling that takes the target's place by rename, so a reader opens
 * either the old content or the new. Once the sibling exists, a failing step removes it and
 * reports that step's errno. The JSON writer only formats text and passes it on.
 */
#include "platform/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace ambrelle::platform {

namespace {

// Returns false so that callers can clean up, restore errno and return the call directly.
bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

std::string tempName(const std::filesystem::path& target) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::ostringstream s;
    s << "." << target.filename().string() << ".tmp-" << ::getpid() << "-" << std::hex << rng();
    // Kept in the target's folder because a rename cannot cross file systems.
    return (target.parent_path() / s.str()).string();
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, unsigned mode,
                         std::string* error) {
    const std::string tmp = tempName(target);
    // O_EXCL with the final mode: the file is never visible with looser rights.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return fail(error, "create " + tmp);
    ::fchmod(fd, static_cast<mode_t>(mode));  // the umask may have narrowed it
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // A write may take only part: 4096 of 10000 bytes leaves 5904 for the next round. An
        // interrupted call is simply repeated.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            // close() and unlink() can overwrite errno, so the write's own reason is put back for
            // the message.
            errno = e;
            return fail(error, "write " + tmp);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Before the rename, or a crash could leave the target's name on data that never reached the
    // disk.
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = e;
        return fail(error, "fsync " + tmp);
    }
    // Some file systems report a late write error only here, while the target is still untouched.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        return fail(error, "close " + tmp);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        return fail(error, "rename to " + target.string());
    }
    // A bare name such as a.json has an empty parent, which means the current folder.
    std::string dir = target.parent_path().empty() ? "." : target.parent_path().string();
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool writeJsonAtomically(const std::filesystem::path& target, const nlohmann::json& value, unsigned mode,
                         std::string* error) {
    return writeFileAtomically(target, value.dump(2) + "\n", mode, error);
}

bool readFile(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    // Tells a read error from the normal end. An empty file passes and gives empty text.
    if (in.bad()) return false;
    out = s.str();
    return true;
}

}  // namespace ambrelle::platform
