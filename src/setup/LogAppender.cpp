/*
 * Keeps an appending descriptor behind a lock. fd_ turns to -1 on a failed open, a failed write or
 * close(), and nothing opens it again.
 */
#include "setup/LogAppender.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ambrelle {

LogAppender::LogAppender(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // O_APPEND: two runs writing one log at once each add whole writes at the end.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // Turns away a path that cannot seek, such as a pipe.
    if (::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

LogAppender::~LogAppender() { close(); }

void LogAppender::append(std::string_view bytes) {
    // Held for the whole loop, so a text written in several pieces is not mixed with another
    // thread's.
    std::lock_guard lk(lock_);
    if (fd_ < 0) return;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (n <= 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void LogAppender::close() {
    std::lock_guard lk(lock_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LogAppender::isOpen() const {
    std::lock_guard lk(lock_);
    return fd_ >= 0;
}

void LogAppender::appendOnce(std::string_view text, const std::filesystem::path& file) {
    LogAppender a(file);
    a.append(text);
    a.close();
}

}  // namespace ambrelle
