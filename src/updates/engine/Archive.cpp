/*
 * Checks an update archive against its feed item and unpacks it into a new folder. verifyArchive
 * maps the file and compares length, hash and signature; extractArchive makes the staging folder
 * and hands its descriptor to unpack, which writes entry by entry relative to open folder
 * descriptors. Names pass through safeEntryName and link targets through linkStaysInside before
 * anything is written for them. extractArchive does not call verifyArchive, so the caller must run
 * that first. These functions return a reason, which is empty on success.
 */
#include "updates/engine/Archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/Crypto.hpp"

namespace ambrelle::engine {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    // The bound is inclusive, so an empty string gives one empty part and "a/" gives {"a", ""}.
    // The result therefore has at least one part, which linkStaysInside needs for its pop_back.
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string_view::npos) j = s.size();
        out.emplace_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Owns one descriptor and closes it on every return path; copying is off because two owners would
// close the same number twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Opens (creating when asked) each folder of `parts` below `root` without following any link.
int openParent(int root, const std::vector<std::string>& parts, size_t count, bool create) {
    // Works on a duplicate, since each step closes the folder it leaves and the caller's root must
    // stay open for the next entry.
    int cur = ::dup(root);
    for (size_t i = 0; i < count && cur >= 0; ++i) {
        // The result is ignored on purpose: the folder often exists already, and the openat below
        // decides whether the step worked.
        if (create) ::mkdirat(cur, parts[i].c_str(), 0755);
        // O_NOFOLLOW makes this fail on a link, so an entry "a/b" cannot be written through an "a"
        // that an earlier entry made as a link.
        int next = ::openat(cur, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(cur);
        cur = next;
    }
    // The caller owns the returned descriptor; it is -1 when a step failed.
    return cur;
}

std::string unpack(struct archive* a, int root) {
    struct archive_entry* e = nullptr;
    for (;;) {
        int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF) return "";
        // Warnings count as failures too, because only ARCHIVE_OK goes on.
        if (r != ARCHIVE_OK) return std::string("unreadable archive: ") + (archive_error_string(a) ?: "");
        const char* rawName = archive_entry_pathname(e);
        const std::string raw = rawName ? rawName : "";
        // The top folder itself ("./" of tar -C dir .) is the staging folder.
        if ((raw == "." || raw == "./") && archive_entry_filetype(e) == AE_IFDIR) continue;
        const std::string name = safeEntryName(raw);
        if (name.empty()) return std::string("refused entry name: ") + (rawName ? rawName : "");
        if (archive_entry_hardlink(e)) return "refused hard link: " + name;
        auto parts = split(name);
        const mode_t type = archive_entry_filetype(e);
        // Drops the setuid, setgid and sticky bits and write access for group and others: 04777
        // becomes 0755.
        const mode_t perm = archive_entry_perm(e) & 0755;
        if (type == AE_IFDIR) {
            // Opening all the parts with create set is what makes the folder. Its mode comes from
            // openParent, not from the archive.
            Fd d(openParent(root, parts, parts.size(), true));
            if (d.fd < 0) return "cannot make folder " + name;
            continue;
        }
        // Opens everything but the last part; the leaf is then created relative to this
        // descriptor.
        Fd parent(openParent(root, parts, parts.size() - 1, true));
        if (parent.fd < 0) return "cannot make folder for " + name;
        const std::string& leaf = parts.back();
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(e);
            // This judges the target by its text alone. extractArchive resolves the links again
            // once all entries exist.
            if (!target || !linkStaysInside(name, target)) return "refused link leaving the folder: " + name;
            if (::symlinkat(target, parent.fd, leaf.c_str()) != 0) return "cannot make link " + name;
            continue;
        }
        if (type != AE_IFREG) return "refused special file: " + name;
        // O_EXCL refuses a second entry of the same name instead of overwriting the first or
        // writing through a link. The owner keeps read and write access, so 0444 ends as 0644, and
        // the fchmod after the data sets that mode whatever the umask is.
        Fd out(::openat(parent.fd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm | 0600));
        if (out.fd < 0) return "cannot write " + name;
        const void* buf = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            r = archive_read_data_block(a, &buf, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK) return std::string("unreadable archive: ") + (archive_error_string(a) ?: "");
            const char* p = static_cast<const char*>(buf);
            while (size > 0) {
                // Each block brings its own offset, so the gaps of a sparse entry are skipped
                // rather than written. A short write continues from where it ended.
                ssize_t w = ::pwrite(out.fd, p, size, offset);
                if (w <= 0) return "cannot write " + name;
                p += w, size -= static_cast<size_t>(w), offset += w;
            }
        }
        ::fchmod(out.fd, perm | 0600);
    }
}

}  // namespace

std::string safeEntryName(std::string_view name) {
    if (name.empty() || name[0] == '/') return "";
    std::string out;
    for (const auto& p : split(name)) {
        // Empty and "." parts vanish, so "./bin//x" becomes "bin/x", and a name made of nothing
        // else comes out empty and is refused by unpack.
        if (p.empty() || p == ".") continue;
        // Refused even where the path would stay inside, as in "a/../b".
        if (p == "..") return "";
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

bool linkStaysInside(const std::string& entry, const std::string& target) {
    if (target.empty() || target[0] == '/') return false;
    auto parts = split(entry);
    parts.pop_back();  // the link itself
    // The walk starts in the folder that holds the link. For entry "lib/a/x", target "../../y"
    // empties the list and ends at {"y"}, which is inside; "../../../y" has nothing left to pop
    // and is refused.
    std::vector<std::string> at(parts.begin(), parts.end());
    for (const auto& p : split(target)) {
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            if (at.empty()) return false;
            at.pop_back();
        } else {
            at.push_back(p);
        }
    }
    return true;
}

std::string verifyArchive(const fs::path& file, const FeedItem& item, std::string_view publicKey) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    // The size is taken from the open descriptor, so it describes the same file that is mapped
    // below.
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return "archive cannot be read";
    // Refusing lengths below 1 also keeps mmap from being asked for zero bytes, which it rejects.
    if (item.length < 1 || st.st_size != item.length) return "archive length does not match";
    auto sig = decodeSignature(item.signature);
    if (!sig || publicKey.size() != 32) return "archive signature missing";
    void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.fd, 0);
    if (map == MAP_FAILED) return "archive cannot be read";
    std::string_view bytes(static_cast<const char*>(map), static_cast<size_t>(st.st_size));
    // Collected rather than returned at once, so that the mapping is released on both outcomes.
    std::string reason;
    if (platform::Crypto::sha256Hex(bytes) != item.sha256) reason = "archive hash does not match";
    else if (!platform::Crypto::ed25519Verify(bytes, *sig, publicKey)) reason = "archive signature does not match";
    ::munmap(map, static_cast<size_t>(st.st_size));
    return reason;
}

std::string extractArchive(const fs::path& file, const fs::path& staging) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as existing. This
    // returns before any cleanup, so a folder from elsewhere is not deleted.
    if (fs::exists(fs::symlink_status(staging, ec))) return "staging folder exists";
    if (::mkdir(staging.c_str(), 0755) != 0) return "cannot make staging folder";
    Fd root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string reason = root.fd < 0 ? "cannot open staging folder" : "";
    if (reason.empty()) {
        struct archive* a = archive_read_new();
        archive_read_support_format_tar(a);
        archive_read_support_filter_gzip(a);
        archive_read_support_filter_zstd(a);
        archive_read_support_filter_none(a);
        if (archive_read_open_filename(a, file.c_str(), 1 << 16) != ARCHIVE_OK)
            reason = std::string("unreadable archive: ") + (archive_error_string(a) ?: "");
        else
            reason = unpack(a, root.fd);
        archive_read_free(a);
    }
    // Links may chain through each other; judge each by where it really resolves, all written.
    if (reason.empty()) {
        // Resolved once up front, because the link paths below are resolved too and the two must
        // be comparable.
        const fs::path root = fs::canonical(staging, ec);
        for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_symlink(ec)) continue;
            fs::path real = fs::weakly_canonical(it->path(), ec);
            auto rel = real.lexically_relative(root);
            // A relative path that begins with ".." lies outside: with root /p/s, a link resolving
            // to /p/x gives "../x".
            if (ec || rel.empty() || *rel.begin() == "..") {
                reason = "refused link leaving the folder: " + it->path().lexically_relative(staging).string();
                break;
            }
        }
        if (ec && reason.empty()) reason = "cannot check staging folder";
    }
    // Any failure after the folder was made removes it whole, so a partial unpack is not left for
    // a later step to install.
    if (!reason.empty()) fs::remove_all(staging, ec);
    return reason;
}

}  // namespace ambrelle::engine
