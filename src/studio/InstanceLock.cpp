#include "studio/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/Log.hpp"
#include "studio/Paths.hpp"

namespace ambrelle::InstanceLock {

namespace {
int fd = -1;
}

bool acquire() {
    if (fd != -1) return true;
    const auto home = Paths::home();
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    const auto file = home / ".app.lock";
    int f = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (f < 0) {
        const int err = errno;
        platform::systemLog("instance lock: cannot open " + file.string() + ": " + std::strerror(err));
        // A home this process cannot write is no home another copy could share with it: go on,
        // and let setup say what it cannot write, rather than claim another copy is open.
        if (err == EROFS || err == EACCES || err == EPERM || err == ENOSPC || err == EDQUOT) return true;
        // Otherwise going on without the lock would let two copies share one home and end each
        // other's studio.
        return false;
    }
    int r;
    do r = ::flock(f, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(f);
        return false;
    }
    fd = f;
    return true;
}

bool held() { return fd != -1; }

void releaseForTesting() {
    if (fd != -1) ::close(fd);
    fd = -1;
}

}  // namespace ambrelle::InstanceLock
