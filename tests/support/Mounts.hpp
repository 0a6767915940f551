#pragma once
// Real mounts for tests (needs root or CAP_SYS_ADMIN), and a thread that gives up root's way past
// file permissions so unreadable folders stay unreadable. Declare them after the TempDir they use,
// so they are undone before the folder is removed.
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace ambrelle::test {

class ScopedMount {
public:
    // type "bind" binds `source` onto `target`; any other type mounts that file system there.
    ScopedMount(const std::string& type, const std::filesystem::path& source, const std::filesystem::path& target,
                const std::string& options = {})
        : target_(target) {
        std::filesystem::create_directories(target);
        const bool bind = type == "bind";
        if (::mount(source.c_str(), target.c_str(), bind ? nullptr : type.c_str(), bind ? MS_BIND : 0,
                    options.empty() ? nullptr : options.c_str()) == 0) {
            mounted_ = true;
        } else {
            why_ = "cannot mount " + type + " on " + target.string() + ": " + std::strerror(errno) +
                   " (mounting needs root or CAP_SYS_ADMIN)";
        }
    }
    ~ScopedMount() {
        if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    bool ok() const { return mounted_; }
    // The mount went along when its folder was renamed: undo it there.
    void movedTo(const std::filesystem::path& p) { target_ = p; }
    const std::string& why() const { return why_; }

private:
    std::filesystem::path target_;
    bool mounted_ = false;
    std::string why_;
};

// Capabilities are per thread: this thread alone obeys file modes while the guard lives.
class ObeyFileModes {
public:
    ObeyFileModes() {
        if (::geteuid() != 0) {
            ok_ = true;
            return;
        }
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &h, saved_) != 0) return;
        __user_cap_data_struct d[2];
        std::memcpy(d, saved_, sizeof d);
        d[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        ok_ = ::syscall(SYS_capset, &h, d) == 0;
        dropped_ = ok_;
    }
    ~ObeyFileModes() {
        if (!dropped_) return;
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        ::syscall(SYS_capset, &h, saved_);
    }
    ObeyFileModes(const ObeyFileModes&) = delete;
    ObeyFileModes& operator=(const ObeyFileModes&) = delete;
    bool ok() const { return ok_; }

private:
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
    bool dropped_ = false;
};

}  // namespace ambrelle::test
