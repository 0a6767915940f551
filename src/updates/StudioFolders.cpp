#include "updates/StudioFolders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ambrelle::StudioFolders {

namespace {

// Deeper than any studio release; a tree past it is left alone rather than walked with ever more open folders.
constexpr int maxDepth = 64;

struct Node {
    std::string name;
    dev_t dev = 0;
    ino_t ino = 0;
    bool folder = false;
    std::vector<Node> children;
};

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// The entries of the folder open at `fd`, without "." and ".."; false on any error while listing.
bool listAt(int fd, std::vector<std::string>& out) {
    // A fresh descriptor of the same folder: its own read position, closed with the stream.
    int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return false;
    DIR* d = ::fdopendir(own);
    if (!d) {
        ::close(own);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            ok = errno == 0;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        out.emplace_back(e->d_name);
    }
    ::closedir(d);
    return ok;
}

// Opens `name` inside `parent` as a folder, without following a link, and only while it is still
// the folder that was looked at.
int openSame(int parent, const std::string& name, dev_t dev, ino_t ino) {
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != dev || st.st_ino != ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything below the folder `node` (open at `fd`); false when any part cannot be listed or
// looked at, lies on another file system, or lies too deep.
bool survey(int fd, Node& node, int depth) {
    if (depth > maxDepth) return false;
    std::vector<std::string> names;
    if (!listAt(fd, names)) return false;
    for (auto& n : names) {
        struct stat st;
        if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        Node child{n, st.st_dev, st.st_ino, S_ISDIR(st.st_mode), {}};
        if (child.folder) {
            if (st.st_dev != node.dev) return false;  // a mount inside: not ours to empty
            Fd sub(openSame(fd, n, st.st_dev, st.st_ino));
            if (!sub.ok() || !survey(sub.get(), child, depth + 1)) return false;
        }
        node.children.push_back(std::move(child));
    }
    return true;
}

// Removes what the survey found, deepest first; links are removed as links. True when the
// folder itself is gone.
bool removeSurveyed(int parent, const Node& node) {
    Fd fd(openSame(parent, node.name, node.dev, node.ino));
    if (!fd.ok()) return false;
    for (const auto& c : node.children) {
        if (c.folder) removeSurveyed(fd.get(), c);
        else ::unlinkat(fd.get(), c.name.c_str(), 0);
    }
    return ::unlinkat(parent, node.name.c_str(), AT_REMOVEDIR) == 0;
}

bool plainName(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

}  // namespace

Pruned prune(const std::filesystem::path& folder,
             const std::function<std::vector<std::string>(const std::vector<std::string>&)>& choose) {
    Pruned out;
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok()) return out;
    struct stat top;
    if (::fstat(dir.get(), &top) != 0) return out;
    std::vector<std::string> names;
    if (!listAt(dir.get(), names)) return out;
    out.listed = true;
    for (const auto& name : choose(names)) {
        if (!plainName(name)) continue;
        struct stat st;
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) || st.st_dev != top.st_dev) continue;
        Node node{name, st.st_dev, st.st_ino, true, {}};
        Fd sub(openSame(dir.get(), name, st.st_dev, st.st_ino));
        if (!sub.ok() || !survey(sub.get(), node, 0)) continue;
        if (removeSurveyed(dir.get(), node)) out.removed.push_back(name);
    }
    return out;
}

}  // namespace ambrelle::StudioFolders
