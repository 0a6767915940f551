/*
 * Keeps release manifests on disk and remembers which is current, which came before it and which
 * are quarantined. Each manifest lies with its signature in a folder named by its digest, and
 * state.json refers to them by that digest. accept() and quarantine() read, change and rewrite the
 * state under lock_, while active() checks the current manifest afresh before handing out its
 * path. The mutex is not recursive, so the helpers ending in Locked expect it held and must not
 * call state().
 */
#include "updates/ChannelStore.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <regex>

#include "platform/AtomicFile.hpp"
#include "platform/Log.hpp"
#include "studio/Paths.hpp"

namespace ambrelle::RemoteChannel {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Exactly 64 hex digits leave no room for a slash or a dot, so a digest that passes names a direct
// child of the store's folder.
bool isDigest(const std::string& s, bool anyCase) {
    if (s.size() != 64) return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (anyCase && c >= 'A' && c <= 'F');
        if (!ok) return false;
    }
    return true;
}

// Moves to the user's trash; a plain delete never happens here.
void trash(const fs::path& p) {
    GFile* f = g_file_new_for_path(p.c_str());
    GError* err = nullptr;
    // A failure is only logged: the folder stays where it is, and the next prune tries again.
    if (!g_file_trash(f, nullptr, &err)) {
        platform::systemLog("remote-pin: could not move " + p.filename().string() + " to the trash: " +
                            (err && err->message ? err->message : "unknown error"));
    }
    if (err) g_error_free(err);
    g_object_unref(f);
}

// The whole new state under state.json.tmp, flushed, then renamed over state.json: a reader sees
// the old state or the whole new one.
bool writeThenReplace(const fs::path& tmp, const fs::path& target, const std::string& bytes) {
    if (!platform::writeFileAtomically(tmp, bytes)) return false;
    if (::rename(tmp.c_str(), target.c_str()) != 0) return false;
    // Flushing the folder makes the rename itself last through a power cut. Its result is not
    // checked, because the new file is already in place by then.
    int dfd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace

Store Store::standard() { return Store(Paths::home() / "channel"); }

Store::Store(fs::path dir) : dir_(std::move(dir)) {}

fs::path Store::manifestURL(const std::string& digest) const { return dir_ / digest / "channel.json"; }

// Throws nothing on bad JSON: it keeps whatever can be read and sets complete to false if
// something was lost. That flag later makes setAsideLocked() keep the damaged file.
Store::Read Store::decode(const std::string& text) {
    Read r;
    r.exists = true;
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        // Not JSON at all (a torn file): salvage the digests it still names.
        r.complete = false;
        // Only a whole digest with its closing quote matches, so one cut off after 40 digits is
        // dropped. If a key occurs twice, the last match wins.
        static const std::regex field("\"(current|previous)\"\\s*:\\s*\"([0-9a-f]{64})\"");
        for (std::sregex_iterator it(text.begin(), text.end(), field), end; it != end; ++it)
            ((*it)[1] == "current" ? r.state.current : r.state.previous) = (*it)[2].str();
        if (auto q = text.find("\"quarantined\""); q != std::string::npos) {
            static const std::regex digest("\"([0-9a-f]{64})\"");
            std::string tail = text.substr(q);
            // Stops at the list's closing bracket so that digests after it are not taken as
            // quarantined. If the file was torn before the bracket, find() gives npos and the
            // whole rest is searched.
            tail = tail.substr(0, tail.find(']'));
            for (std::sregex_iterator it(tail.begin(), tail.end(), digest), end; it != end; ++it)
                r.state.quarantined.push_back((*it)[1].str());
        }
        return r;
    }
    // A missing or null key is normal, since encode() leaves out unset digests. A value of another
    // type marks the state as incomplete.
    auto optional = [&](const char* key, std::optional<std::string>& out) {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return;
        if (it->is_string()) out = it->get<std::string>();
        else r.complete = false;
    };
    optional("current", r.state.current);
    optional("previous", r.state.previous);
    auto q = j.find("quarantined");
    // encode() writes this list even when it is empty, so its absence counts as damage.
    if (q == j.end() || !q->is_array()) {
        r.complete = false;
    } else {
        for (const auto& d : *q) {
            if (d.is_string()) r.state.quarantined.push_back(d.get<std::string>());
            else r.complete = false;
        }
    }
    return r;
}

std::string Store::encode(const State& s) {
    json j = json::object();
    if (s.current) j["current"] = *s.current;
    if (s.previous) j["previous"] = *s.previous;
    j["quarantined"] = s.quarantined;
    return j.dump();
}

Store::Read Store::readStateLocked() const {
    const fs::path file = dir_ / "state.json";
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present and is reported
    // as damaged below, not as a store without state.
    if (!fs::exists(fs::symlink_status(file, ec))) return {};
    std::string text;
    if (!platform::readFile(file, text)) {
        Read r;
        r.exists = true;
        r.complete = false;
        return r;
    }
    return decode(text);
}

Store::State Store::state() const {
    std::lock_guard<std::mutex> g(lock_);
    return readStateLocked().state;
}

// Must run before writeStateLocked(), whose rename would replace the damaged file. False tells the
// caller to stop, leaving that file untouched.
bool Store::setAsideLocked(const Read& read) {
    if (!read.exists || read.complete) return true;
    const fs::path file = dir_ / "state.json";
    const fs::path aside = dir_ / ("state.json.damaged-" + std::to_string(std::time(nullptr)));
    std::error_code ec;
    fs::rename(file, aside, ec);
    if (ec) {
        platform::systemLog("remote-pin: could not set the damaged state file aside: " + ec.message());
        return false;
    }
    platform::systemLog("remote-pin: damaged state file kept as " + aside.filename().string());
    return true;
}

bool Store::writeStateLocked(const State& s) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (!writeThenReplace(dir_ / "state.json.tmp", dir_ / "state.json", encode(s))) {
        platform::systemLog("remote-pin: could not save the channel state");
        return false;
    }
    return true;
}

std::optional<Store::Stored> Store::read(const std::string& digest) const {
    if (!isDigest(digest, true)) return std::nullopt;
    Stored s;
    if (!platform::readFile(dir_ / digest / "channel.json", s.body)) return std::nullopt;
    if (!platform::readFile(dir_ / digest / "channel.json.sig", s.sig)) return std::nullopt;
    // The body must still hash to the digest that names its folder, so a cut or altered file reads
    // as not stored.
    if (sha256Hex(s.body) != digest) return std::nullopt;
    return s;
}

// Writes the manifest and signature before the state that names them. A stop in between leaves an
// unused folder, not a state pointing to files that were never written.
bool Store::accept(const Manifest& m, const std::string& signature) {
    std::lock_guard<std::mutex> g(lock_);
    std::error_code ec;
    const fs::path folder = dir_ / m.digest;
    fs::create_directories(folder, ec);
    if (ec) return false;
    if (!platform::writeFileAtomically(folder / "channel.json", m.data)) return false;
    if (!platform::writeFileAtomically(folder / "channel.json.sig", signature)) return false;
    Read r = readStateLocked();
    State s = r.state;
    // With current A and previous B, accepting C gives current C and previous A. Accepting C again
    // changes nothing; without this test previous would become C too, and the way back to A would
    // be lost.
    if (s.current != m.digest) {
        s.previous = s.current;
        s.current = m.digest;
    }
    if (!setAsideLocked(r) || !writeStateLocked(s)) return false;
    std::vector<std::string> keep{*s.current};
    if (s.previous) keep.push_back(*s.previous);
    // Runs only once the new state is saved, so a failed save moves no folder that the old state
    // still needs.
    pruneLocked(keep);
    return true;
}

bool Store::quarantine(const std::string& digest) {
    std::lock_guard<std::mutex> g(lock_);
    Read r = readStateLocked();
    State s = r.state;
    if (std::find(s.quarantined.begin(), s.quarantined.end(), digest) == s.quarantined.end()) {
        s.quarantined.push_back(digest);
        // Drops from the front, where the oldest entries are: one entry over the limit removes
        // just the first.
        if (s.quarantined.size() > maxQuarantined)
            s.quarantined.erase(s.quarantined.begin(), s.quarantined.end() - maxQuarantined);
    }
    // With current A and previous B, quarantining A gives current B and no previous. Without a
    // previous, current ends up empty and active() returns nullopt.
    if (s.current == digest) {
        s.current = s.previous;
        s.previous.reset();
    } else if (s.previous == digest) {
        s.previous.reset();
    }
    return setAsideLocked(r) && writeStateLocked(s);
}

void Store::pruneLocked(const std::vector<std::string>& keep) {
    std::error_code ec;
    fs::directory_iterator it(dir_, ec), end;
    if (ec) return;
    // Collected first and moved afterwards, so the folder does not change while it is being
    // listed.
    std::vector<fs::path> doomed;
    for (; it != end; it.increment(ec)) {
        if (ec) return;  // a listing that broke off is no basis for moving anything
        const std::string name = it->path().filename().string();
        // The length test passes over state.json, its temporary file and the damaged copies, whose
        // names are shorter.
        if (name.size() == 64 && std::find(keep.begin(), keep.end(), name) == keep.end()) doomed.push_back(it->path());
    }
    for (const auto& p : doomed) trash(p);
}

std::optional<Store::Active> Store::active(std::string_view bundled, std::string_view publicKey,
                                           std::int64_t appBuild) const {
    State s;
    {
        // The lock covers only the reading of the state; the file reads and signature check below
        // work on this copy without holding it.
        std::lock_guard<std::mutex> g(lock_);
        s = readStateLocked().state;
    }
    if (!s.current) return std::nullopt;
    auto stored = read(*s.current);
    if (!stored || !isValid(stored->sig, stored->body, publicKey)) return std::nullopt;
    auto like = bundledObject(bundled);
    if (!like) return std::nullopt;
    auto shipped = parse(bundled, *like);
    auto m = parse(stored->body, *like);
    if (!shipped || !m) return std::nullopt;
    // A manifest of another channel is passed over, as is one that needs a newer app: with minApp
    // 120, build 119 gets nullopt and build 120 goes on.
    if (m->channel != shipped->channel || appBuild < m->minApp) return std::nullopt;
    if (std::find(s.quarantined.begin(), s.quarantined.end(), m->digest) != s.quarantined.end()) return std::nullopt;
    // An older version than the bundled one is passed over, so an app update can overtake a stored
    // manifest. An equal version with a different digest still counts; an equal digest is the
    // bundled manifest itself and needs no stored file.
    if (compare(m->version, shipped->version) < 0) return std::nullopt;
    if (m->digest == shipped->digest) return std::nullopt;
    // Braces evaluate left to right, so the digest is read before the manifest is moved from.
    return Active{manifestURL(m->digest), std::move(*m)};
}

}  // namespace ambrelle::RemoteChannel
