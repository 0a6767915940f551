/*
 * Polls a folder for JSON command files and answers each through a file of the same name in out/.
 * start() creates and checks the folders and sets a half-second timer; poll() checks them again,
 * takes the files in name order and hands each parsed command to handle(), which tries the
 * registered ops and then the fallback. A reply may come long after poll() has returned, so its
 * callback carries its own copy of the folder and file name. Timer and replies hold a weak pointer
 * to alive_ and do nothing once the instance is gone.
 */
#include "automation/Automation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/AtomicFile.hpp"
#include "platform/Env.hpp"
#include "platform/Log.hpp"
#include "platform/OutsideJson.hpp"

namespace ambrelle {

namespace fs = std::filesystem;
using nlohmann::json;

// The instance is never deleted, so its destructor does not run at exit.
Automation& Automation::shared() {
    static Automation* a = new Automation();
    return *a;
}

Automation::Automation() = default;
Automation::~Automation() { *alive_ = false; }

// Automation stays off unless the variable is set and not empty.
void Automation::startIfEnabled() {
    auto d = platform::Env::nonEmpty("AMBRELLE_AUTOMATION_DIR");
    if (!d) return;
    start(*d);
}

// Returns an empty string when the folder is acceptable, otherwise words that follow its path in a
// log line. lstat looks at the link itself, so a link to a good folder is refused too. Mode 0755
// passes, 0775 does not.
std::string Automation::folderProblem(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return "cannot be read";
    if (S_ISLNK(st.st_mode)) return "is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (st.st_uid != ::geteuid()) return "is not owned by this user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "is writable by group or others";
    return {};
}

namespace {

// Parent folders get a looser rule than the automation folders: root may own them as well as this
// user, and links owned by either are followed.
std::string ancestorProblem(const fs::path& p) {
    struct stat ln {}, st {};
    if (::lstat(p.c_str(), &ln) != 0 || ::stat(p.c_str(), &st) != 0) return "cannot be read";
    const uid_t me = ::geteuid();
    if (S_ISLNK(ln.st_mode) && ln.st_uid != 0 && ln.st_uid != me) return "is a link owned by another user";
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (st.st_uid != 0 && st.st_uid != me) return "is owned by another user";
    // A shared folder passes only if it is sticky and owned by root, like /tmp with mode 1777,
    // where users cannot rename or remove each other's entries.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !((st.st_mode & S_ISVTX) && st.st_uid == 0))
        return "is writable by group or others";
    return {};
}

// Reads a regular file without following a link, refusing one larger than `cap`.
enum class Read { ok, skip, tooLarge };
Read readCommand(const fs::path& file, size_t cap, std::string& out) {
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a named pipe from hanging the
    // poll. The type and size are then taken from the open descriptor, so they describe the very
    // file being read.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Read::skip;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Read::skip;
    }
    if (static_cast<unsigned long long>(st.st_size) > cap) {
        ::close(fd);
        return Read::tooLarge;
    }
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return Read::skip;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > cap) {  // grew while being read
            ::close(fd);
            return Read::tooLarge;
        }
    }
    ::close(fd);
    return Read::ok;
}

}  // namespace

// Checks the folders themselves strictly, then each ancestor up to the root, and returns the first
// problem with its path. A reply is written with withInbox false, so the state of in/ does not
// hold it back.
std::string Automation::treeProblem(const fs::path& dir, bool withInbox) {
    for (const fs::path& p : {dir, dir / "in", dir / "out"}) {
        if (!withInbox && p == dir / "in") continue;
        if (auto why = folderProblem(p); !why.empty()) return p.string() + " " + why;
    }
    std::error_code ec;
    // A relative path would run out of parents before reaching the root, so it is made absolute
    // first. For /home/u/auto the loop checks /home/u, /home and then /, stopping after the root.
    fs::path abs = fs::absolute(dir, ec);
    if (ec) return dir.string() + " cannot be read";
    for (fs::path p = abs.parent_path();; p = p.parent_path()) {
        if (auto why = ancestorProblem(p); !why.empty()) return p.string() + " " + why;
        if (p == p.root_path() || !p.has_relative_path()) break;
    }
    return {};
}

bool Automation::start(const fs::path& dir) {
    // Create each level private; an existing folder must already be private.
    for (const fs::path& p : {dir, dir / "in", dir / "out"}) {
        // An existing entry is left as it is and judged by folderProblem() below. Other failures,
        // such as a missing parent, fall back to creating the whole path and then narrowing the
        // last level to 0700.
        if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
            std::error_code ec;
            fs::create_directories(p, ec);
            ::chmod(p.c_str(), 0700);
        }
        if (auto why = folderProblem(p); !why.empty()) {
            platform::systemLog("automation: refusing " + p.string() + ": it " + why);
            return false;
        }
    }
    if (auto why = treeProblem(dir); !why.empty()) {
        platform::systemLog("automation: refusing " + dir.string() + ": " + why);
        return false;
    }
    // Set only once the checks have passed; poll() does nothing while it is empty.
    dir_ = dir;
    auto& loop = platform::MainLoop::shared();
    std::weak_ptr<bool> alive = alive_;
    timer_ = platform::Timer(loop, loop.every(0.5, [this, alive] {
        if (alive.lock()) poll();
    }));
    return true;
}

void Automation::poll() {
    if (!dir_) return;
    // Rechecked every time: the folder may have been opened up or replaced since the start.
    if (auto why = treeProblem(*dir_); !why.empty()) {
        // The poll runs twice a second, so a problem is logged only when its text changes. A good
        // check clears the memory, and the same problem coming back later is logged again.
        if (why != lastProblem_) platform::systemLog("automation: not obeying: " + why);
        lastProblem_ = why;
        return;
    }
    lastProblem_.clear();
    const fs::path in = *dir_ / "in";
    // Names are collected before any file is handled, because the loop below renames and removes
    // entries in this same folder.
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) return;
    // The order is by bytes, not by number: "10.json" runs before "2.json", while "02.json" runs
    // before "10.json".
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        // A file set aside as "a.json.rejected" fails this test, so it is not picked up again.
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
        const fs::path file = in / name;
        std::string text;
        const Read read = readCommand(file, maxCommandBytes, text);
        // The file stays in place and is tried again at the next poll.
        if (read == Read::skip) continue;
        std::weak_ptr<bool> alive = alive_;
        const fs::path dir = *dir_;
        if (read == Read::tooLarge) {
            if (::rename(file.c_str(), (in / (name + ".rejected")).c_str()) == 0)
                writeReply(dir, name, failure("command file larger than " + std::to_string(maxCommandBytes) + " bytes"));
            continue;
        }
        auto cmd = platform::parseOutsideJson(text);
        if (cmd.is_discarded() || !cmd.is_object()) {
            // Set it aside so it is not read again forever, and tell the rig.
            if (::rename(file.c_str(), (in / (name + ".rejected")).c_str()) == 0)
                writeReply(dir, name, failure("malformed command"));
            continue;
        }
        // Run a command only once it is gone from in/, so it never runs twice.
        if (::unlink(file.c_str()) != 0) continue;
        // An op may answer at once or keep the callback for later, and the file name captured here
        // ties the answer to its command.
        handle(cmd, [alive, dir, name](json reply) {
            if (alive.lock()) writeReply(dir, name, reply);
        });
    }
}

// Registering a name again replaces the earlier op.
void Automation::registerOp(const std::string& name, Op op) { ops_[name] = std::move(op); }

// A registered op wins over the fallback. A command whose op is missing, not a string or unknown
// goes to the fallback, which gets the reply callback and must see to the answer itself if it
// returns true.
void Automation::handle(const json& command, Reply reply) {
    auto op = command.find("op");
    if (op != command.end() && op->is_string()) {
        auto it = ops_.find(op->get<std::string>());
        if (it != ops_.end()) {
            it->second(command, std::move(reply));
            return;
        }
    }
    if (fallback && fallback(command, reply)) return;
    reply(failure("unknown op"));
}

namespace {
// Values JSON cannot carry (non-finite numbers) become their text.
json sanitized(const json& v) {
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Left as a number, a non-finite value would be written as null, and the reader could not
        // tell NaN from infinity.
        if (!std::isfinite(d)) return std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf");
        return v;
    }
    if (v.is_object()) {
        json out = json::object();
        for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = sanitized(it.value());
        return out;
    }
    if (v.is_array()) {
        json out = json::array();
        for (const auto& e : v) out.push_back(sanitized(e));
        return out;
    }
    if (v.is_binary()) return "<binary>";
    return v;
}
}  // namespace

// The folders are checked again because a reply can come well after the poll that took its
// command. False means that the check, the conversion to text or the write failed.
bool Automation::writeReply(const fs::path& dir, const std::string& name, const json& reply) {
    if (!treeProblem(dir, false).empty()) return false;
    std::string text;
    try {
        // Invalid UTF-8 in a string is replaced instead of throwing, so one bad byte does not lose
        // the whole reply.
        text = sanitized(reply).dump(2, ' ', false, json::error_handler_t::replace);
    } catch (...) {
        return false;
    }
    return platform::writeFileAtomically(dir / "out" / name, text + "\n", 0600);
}

// A value of the wrong type counts as absent, so callers cannot tell the two apart.
std::optional<std::string> Automation::argString(const json& c, const char* key) {
    auto it = c.find(key);
    if (it == c.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Integers are accepted and widened, so 3 gives 3.0, but the string "3" gives nothing.
std::optional<double> Automation::argNumber(const json& c, const char* key) {
    auto it = c.find(key);
    if (it == c.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Only true and false count; 0 and 1 are numbers and give nothing.
std::optional<bool> Automation::argBool(const json& c, const char* key) {
    auto it = c.find(key);
    if (it == c.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// All or nothing: ["a", 1] gives no value at all, while [] gives an empty list.
std::optional<std::vector<std::string>> Automation::argStrings(const json& c, const char* key) {
    auto it = c.find(key);
    if (it == c.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *it) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

}  // namespace ambrelle
