#include "setup/ModelStoreMove.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Fmt.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Log.hpp"
#include "setup/ModelStoreText.hpp"

namespace ambrelle::ModelStore {

namespace {

using json = nlohmann::json;

[[noreturn]] void throwErrno(const std::string& what, const fs::path& p, int err = errno) {
    throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

// Closes on scope exit.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

std::vector<char>& buffer(int which) {
    thread_local std::vector<char> bufs[2];
    auto& b = bufs[which];
    if (b.size() != static_cast<size_t>(copyChunk)) b.resize(static_cast<size_t>(copyChunk));
    return b;
}

// Reads until the buffer is full or the file ends; -1 on error.
ssize_t readFull(int fd, char* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

bool writeFull(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool somethingAt(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

void syncFolder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string stripRoot(const std::string& path, const std::string& root) {
    if (path == root) return "";
    const std::string prefix = root == "/" ? root : root + "/";
    if (path.rfind(prefix, 0) == 0) return path.substr(prefix.size());
    return {};
}

bool writeRecord(const fs::path& home, const fs::path& dest, const fs::path& from) {
    json r = {{"path", standardized(dest)},
              {"drive", driveName(dest)},
              {"previous_path", standardized(from)},
              {"moved_at", Fmt::isoNowUTC()}};
    // A name that is not UTF-8 is written with replacement characters rather than failing the move.
    return platform::writeFileAtomically(record(home), r.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

// Journal paths: text when it is UTF-8, else {"hex": the bytes}, so every name can be undone.
json pathValue(const std::string& s) {
    try {
        (void)json(s).dump();
        return s;
    } catch (const json::exception&) {
        static const char* digits = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : s) hex += digits[c >> 4], hex += digits[c & 15];
        return json{{"hex", hex}};
    }
}

std::string pathFrom(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (!v.is_object() || !v.contains("hex") || !v["hex"].is_string()) return {};
    const std::string hex = v["hex"].get<std::string>();
    auto nib = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(nib(hex[i]) << 4 | nib(hex[i + 1]));
    return out;
}

// Everything in the old copy is at the new place: nothing was written there after the listing,
// and all of it can still be listed. Otherwise the old copy must stay.
bool coveredBy(const fs::path& old, const fs::path& now) {
    std::optional<ListingError> error;
    const auto list = entriesOrError(old, error);
    if (error) return false;
    std::error_code ec;
    for (const auto& e : list) {
        const fs::path there = now / e.rel;
        if (e.kind == Kind::file && !sameSize(there, e.size)) return false;
        if (e.kind == Kind::dir && !fs::is_directory(fs::symlink_status(there, ec))) return false;
        if (e.kind == Kind::link && !isLink(there)) return false;
    }
    return true;
}

}  // namespace

fs::path journal(const fs::path& home) { return home / "models.switch.json"; }

std::string describe(const std::exception& e) {
    if (auto m = dynamic_cast<const MoveError*>(&e)) return m->reason;
    if (auto f = dynamic_cast<const fs::filesystem_error*>(&e)) {
        std::string s = f->code().message();
        if (!f->path1().empty()) s += " (" + f->path1().string() + ")";
        return s;
    }
    return e.what();
}

namespace {

// `flushed`: the caller has flushed the whole drive, so b's pages are already clean; `dropped`:
// the caller has also dropped them from the cache already.
bool compare(const fs::path& a, const fs::path& b, bool fromDisk, bool flushed, bool dropped) {
    Fd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    Fd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fa.fd < 0 || fb.fd < 0) return false;
    struct stat sa {}, sb {};
    if (::fstat(fa.fd, &sa) != 0 || ::fstat(fb.fd, &sb) != 0) return false;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
    if (fromDisk) {
        // Written pages must reach the drive before they can be dropped and read back from it.
        if (!flushed) ::fdatasync(fb.fd);
        if (!dropped) ::posix_fadvise(fb.fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    ::posix_fadvise(fa.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(fb.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto& ba = buffer(0);
    auto& bb = buffer(1);
    // Reads from the drive run two chunks ahead, so the disk works while the bytes are compared.
    const off_t ahead = static_cast<off_t>(bb.size());
    if (fromDisk) ::posix_fadvise(fb.fd, 0, 2 * ahead, POSIX_FADV_WILLNEED);
    for (off_t at = 0;; at += ahead) {
        if (fromDisk && at + 2 * ahead < sb.st_size) ::posix_fadvise(fb.fd, at + 2 * ahead, ahead, POSIX_FADV_WILLNEED);
        ssize_t na = readFull(fa.fd, ba.data(), ba.size());
        ssize_t nb = readFull(fb.fd, bb.data(), bb.size());
        if (na < 0 || nb < 0 || na != nb) return false;
        if (na == 0) return true;
        if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) return false;
    }
}

}  // namespace

bool sameContent(const fs::path& a, const fs::path& b, bool fromDisk) { return compare(a, b, fromDisk, false, false); }

void copyFile(const fs::path& src, const fs::path& target, std::int64_t& done, std::int64_t total,
              const Progress& progress, const StopCheck& stop) {
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".ambrelle-moving");
    if (somethingAt(temp) && ::unlink(temp.c_str()) != 0) throwErrno("remove", temp);
    {
        int c = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (c < 0) throw MoveError(ModelStoreText::cannotWrite());
        ::close(c);
    }
    // Non-blocking, so a pipe put in a file's place cannot hang the move; only regular files copy.
    Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (in.fd < 0) throwErrno("open", src);
    {
        struct stat sst {};
        if (::fstat(in.fd, &sst) != 0) throwErrno("open", src);
        if (!S_ISREG(sst.st_mode)) throw MoveError(ModelStoreText::notRegular(src.filename().string()));
    }
    Fd out(::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (out.fd < 0) throwErrno("open", temp);
    bool placed = false;
    struct Cleanup {
        const fs::path& t;
        bool& placed;
        ~Cleanup() {
            if (!placed) ::unlink(t.c_str());
        }
    } cleanup{temp, placed};
    if (stop && stop()) throw MoveError(ModelStoreText::stopped());
    struct stat st {};
    const bool haveStat = ::fstat(in.fd, &st) == 0;
    ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto& buf = buffer(0);
    // In-kernel copy where the file systems allow it; plain reads and writes otherwise.
    bool inKernel = true;
    std::int64_t copied = 0;
    for (;;) {
        ssize_t n = -1;
        if (inKernel) {
            n = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, static_cast<size_t>(copyChunk), 0);
            if (n < 0 && errno == EINTR) continue;
            // Refused before anything was copied, or a file that claims to be empty: fall back.
            const bool refused = n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                           errno == EOPNOTSUPP || errno == EBADF || errno == EPERM);
            if (copied == 0 && (refused || (n == 0 && haveStat && st.st_size > 0))) {
                inKernel = false;
                continue;
            }
            if (n < 0) throwErrno("copy", src);
            copied += n;
        } else {
            n = readFull(in.fd, buf.data(), buf.size());
            if (n < 0) throwErrno("read", src);
        }
        if (n == 0) {
            if (haveStat) {
                ::fchmod(out.fd, st.st_mode & 07777);
                struct timespec times[2] = {st.st_atim, st.st_mtim};
                ::futimens(out.fd, times);
            }
            if (::close(out.release()) != 0) throwErrno("close", temp);
            if (somethingAt(target) && ::unlink(target.c_str()) != 0) throwErrno("remove", target);
            if (::rename(temp.c_str(), target.c_str()) != 0) throwErrno("rename", target);
            placed = true;
            return;
        }
        if (!inKernel && !writeFull(out.fd, buf.data(), static_cast<size_t>(n))) throwErrno("write", temp);
        done += n;
        if (progress) progress(done, total);
        if (stop && stop()) throw MoveError(ModelStoreText::stopped());
    }
}

void copyAll(const fs::path& from, const fs::path& to, const Progress& progress, const StopCheck& stop) {
    if (auto k = overlap(from, to))
        throw MoveError(*k == Problem::Kind::alreadyThere ? ModelStoreText::alreadyThere() : ModelStoreText::nested());
    // Only a complete listing is copied: what is left out would be deleted with the old copy.
    std::optional<ListingError> listingError;
    const auto list = entriesOrError(from, listingError);
    if (listingError) throw MoveError(listingError->message(from));
    std::int64_t total = 0, done = 0;
    for (auto& e : list) total += e.size;
    fs::create_directories(to);
    if (list.empty()) return;
    std::error_code ec;
    const fs::path root = fs::canonical(from, ec);
    if (ec) throw fs::filesystem_error("resolve", from, ec);
    const std::string rootText = standardized(root);

    for (auto& e : list) {
        if (stop && stop()) throw MoveError(ModelStoreText::stopped());
        const fs::path target = to / e.rel;
        const fs::path src = root / e.rel;
        switch (e.kind) {
            case Kind::dir:
                fs::create_directories(target);
                break;
            case Kind::file:
                // A file left by an earlier, stopped move counts only when it is the same file.
                if (sameSize(target, e.size) && sameContent(src, target)) {
                    done += e.size;
                    if (progress) progress(done, total);
                } else {
                    copyFile(src, target, done, total, progress, stop);
                }
                break;
            case Kind::link: {
                std::error_code lec;
                if (!e.linkTo || !fs::exists(src, lec)) throw MoveError(ModelStoreText::checkFailed(e.rel));
                fs::path resolved = fs::canonical(src, lec);
                if (lec) throw MoveError(ModelStoreText::checkFailed(e.rel));
                const std::string r = standardized(resolved);
                std::string text;
                if (r == rootText || r.rfind(rootText + "/", 0) == 0) {
                    auto relComps = components(e.rel);
                    relComps.pop_back();
                    text = relativePath(relComps, components(stripRoot(r, rootText)));
                } else {
                    text = r;
                }
                if (isLink(target)) {
                    std::error_code rec;
                    const std::string have = fs::read_symlink(target, rec).string();
                    if (!rec && have == text) break;
                    if (!rec && have == *e.linkTo) {
                        fs::remove(target);
                        fs::create_symlink(text, target);
                        break;
                    }
                    throw MoveError(ModelStoreText::clash(e.rel));
                }
                if (somethingAt(target)) throw MoveError(ModelStoreText::clash(e.rel));
                fs::create_symlink(text, target);
                break;
            }
        }
    }

    // One flush of the whole drive instead of one per file; without it each file flushes its own.
    bool flushed = false;
    {
        Fd dir(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        flushed = dir.fd >= 0 && ::syncfs(dir.fd) == 0;
    }
    // The check reads every file back from the drive. On a flushed drive the next files are dropped
    // from the cache and their first bytes asked for ahead, so the disk reads them while earlier
    // files are compared.
    auto firstBytes = [](const Entry& e) { return e.kind == Kind::file ? std::min(e.size, 2 * copyChunk) : 0; };
    std::vector<char> dropped(list.size(), 0);
    size_t next = 0;
    std::int64_t queued = 0;  // bytes asked for in [i, next)
    for (size_t i = 0; i < list.size(); ++i) {
        const Entry& e = list[i];
        if (stop && stop()) throw MoveError(ModelStoreText::stopped());
        const fs::path target = to / e.rel;
        std::error_code cec;
        if (e.kind == Kind::link) {
            if (!fs::exists(target, cec)) throw MoveError(ModelStoreText::checkFailed(e.rel));
        } else if (e.kind == Kind::file) {
            if (next <= i) next = i, queued = 0;
            while (flushed && next < list.size() && queued < 4 * copyChunk) {
                const Entry& f = list[next];
                if (f.kind == Kind::file) {
                    Fd fd(::open((to / f.rel).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
                    if (fd.fd >= 0 && ::posix_fadvise(fd.fd, 0, 0, POSIX_FADV_DONTNEED) == 0) {
                        ::posix_fadvise(fd.fd, 0, firstBytes(f), POSIX_FADV_WILLNEED);
                        dropped[next] = 1;
                    }
                }
                queued += firstBytes(f);
                ++next;
            }
            if (!sameSize(target, e.size) || !compare(root / e.rel, target, true, flushed, dropped[i]))
                throw MoveError(ModelStoreText::checkFailed(e.rel));
            queued -= firstBytes(e);
        }
    }
    // The names too are on the drive before anything at the source may go.
    syncFolder(to);
    for (auto& e : list)
        if (e.kind == Kind::dir) syncFolder(to / e.rel);
}

std::optional<std::string> finish(const fs::path& movedTo, const fs::path& from, const fs::path& home) {
    const fs::path l = link(home);
    const bool toMac = standardized(movedTo) == standardized(incoming(home));
    std::error_code ec;
    if (!fs::is_directory(movedTo, ec)) throwErrno("finish", movedTo, ENOENT);
    if (!toMac && (nested(canonicalPath(from), canonicalPath(movedTo)) || overlap(from, movedTo)))
        throwErrno("finish", movedTo, EINVAL);

    json j = {{"phase", "switch"}, {"to_mac", toMac}, {"dest", pathValue(standardized(movedTo))},
              {"source", pathValue(standardized(from))}, {"aside", ""}, {"link_text", ""}, {"old_copy", ""}};
    enum class Was { link, folder, nothing } was = Was::nothing;
    std::string oldText;
    fs::path aside;
    std::optional<fs::path> oldCopy;
    if (isLink(l)) {
        oldText = fs::read_symlink(l).string();
        was = Was::link;
        j["link_text"] = pathValue(oldText);
        if (!toMac) oldCopy = fs::path(standardized(from));
    } else if (somethingAt(l)) {
        aside = home / ("models.moved-" + std::to_string(static_cast<long long>(std::time(nullptr))));
        if (somethingAt(aside)) throwErrno("set aside", aside, EEXIST);
        was = Was::folder;
        j["aside"] = pathValue(aside.string());
        oldCopy = aside;
    }
    if (oldCopy) j["old_copy"] = pathValue(oldCopy->string());
    std::string err;
    if (!platform::writeJsonAtomically(journal(home), j, 0644, &err))
        throwErrno("write", journal(home));

    auto dropJournal = [&] {
        std::error_code e2;
        fs::remove(journal(home), e2);
        syncFolder(home);
    };
    auto undo = [&] {
        std::error_code e2;
        if (was == Was::link) fs::create_symlink(oldText, l, e2);
        if (was == Was::folder) fs::rename(aside, l, e2);
        // A failed undo keeps the journal, so the next start puts `models` back instead of
        // downloading everything again.
        if (!e2) dropJournal();
    };

    if (was == Was::link) {
        fs::remove(l);
    } else if (was == Was::folder) {
        fs::rename(l, aside);
    }
    try {
        if (toMac) {
            fs::rename(movedTo, l);
        } else {
            fs::create_symlink(standardized(movedTo), l);
        }
    } catch (...) {
        undo();
        throw;
    }
    syncFolder(home);
    if (toMac) {
        fs::remove(record(home), ec);
    } else if (!writeRecord(home, movedTo, from)) {
        platform::systemLog("models: the record of the move could not be written");
    }

    if (!oldCopy) {
        dropJournal();
        return std::nullopt;
    }
    // Asked again right before the delete: the old copy must not be the new place by another path.
    if (!fs::exists(l, ec) || nested(canonicalPath(*oldCopy), canonicalPath(l)) || overlap(*oldCopy, l) ||
        !coveredBy(*oldCopy, l)) {
        dropJournal();
        return oldCopy->string();
    }
    j["phase"] = "remove";
    platform::writeJsonAtomically(journal(home), j);
    std::error_code rec;
    fs::remove_all(*oldCopy, rec);
    dropJournal();
    if (rec) return oldCopy->string();
    return std::nullopt;
}

void recover(const fs::path& home) {
    try {
        const fs::path jf = journal(home);
        std::string text;
        if (!platform::readFile(jf, text)) return;
        json j = json::parse(text, nullptr, false);
        auto str = [&](const char* k) { return j.is_object() && j.contains(k) ? pathFrom(j[k]) : std::string(); };
        std::error_code ec;
        if (!j.is_object()) {
            fs::remove(jf, ec);
            return;
        }
        const fs::path l = link(home);
        const bool toMac = j.value("to_mac", false);
        const std::string dest = str("dest"), source = str("source"), aside = str("aside"),
                          linkText = str("link_text"), oldCopy = str("old_copy");
        std::string phase = str("phase");

        if (phase == "switch") {
            bool switched;
            if (toMac) {
                switched = !linkText.empty() && !isLink(l) && fs::is_directory(l, ec);
            } else {
                std::error_code rec;
                switched = isLink(l) && fs::read_symlink(l, rec).string() == dest && !rec;
            }
            if (!switched) {
                // Undo: bring back what `models` was before the switch began.
                if (!somethingAt(l)) {
                    if (!aside.empty() && somethingAt(aside)) fs::rename(aside, l, ec);
                    else if (!linkText.empty()) fs::create_symlink(linkText, l, ec);
                }
                // Not put back: the journal stays for the next start.
                if (!somethingAt(l) && (!aside.empty() || !linkText.empty())) return;
                platform::systemLog("models: an interrupted move was undone");
                fs::remove(jf, ec);
                syncFolder(home);
                return;
            }
            if (toMac) {
                fs::remove(record(home), ec);
            } else {
                writeRecord(home, dest, source);
            }
            phase = "remove";
        }
        if (phase == "remove" && !oldCopy.empty() && somethingAt(oldCopy)) {
            // The new place must be there before the old copy goes; otherwise try again next start.
            if (!fs::exists(l, ec)) return;
            if (nested(canonicalPath(oldCopy), canonicalPath(l)) || overlap(oldCopy, l) || !coveredBy(oldCopy, l)) {
                fs::remove(jf, ec);
                return;
            }
            fs::remove_all(oldCopy, ec);
            if (ec) return;
        }
        platform::systemLog("models: an interrupted move was finished");
        fs::remove(jf, ec);
        syncFolder(home);
    } catch (...) {
        // Recovery never stops a start; the journal stays for the next one.
    }
}

}  // namespace ambrelle::ModelStore
