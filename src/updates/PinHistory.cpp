/*
 * Reads a signed list of application pins, offers the usable ones newest first, and keeps a chosen
 * one on disk. entries() and pick() check the signature before parsing the list; pick() adds a
 * precise refusal for a tag the app is too old for. Store::choose() saves the pin, its list, the
 * signature and a state file as one switch, under a lock shared with state() and clear().
 * Store::active() runs pick() again on the saved list, so a stored pin counts only while it still
 * passes the same checks. foldersToPrune() separately decides which version folders may go.
 */
#include "updates/PinHistory.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.hpp"
#include "platform/Bundle.hpp"
#include "studio/Paths.hpp"
#include "updates/RemoteChannel.hpp"

namespace ambrelle::PinHistory {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// rawValue() indexes this by the enumerator's number, so the texts must keep the order of Refusal.
const char* const refusalTexts[] = {"bad signature", "malformed history", "other channel",
                                    "version not in the signed list", "needs a newer app"};

// The pin's files, in the order they are switched in: state.json last, so a reader that sees
// the new state finds the new files beside it.
const char* const files[] = {"history.json", "history.json.sig", "channel.json", "state.json"};

std::optional<json> object(std::string_view bytes) {
    // Exceptions are off: a parse error gives a discarded value, and arrays and bare values are
    // refused like broken text.
    auto j = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

}  // namespace

std::string rawValue(Refusal r) { return refusalTexts[static_cast<int>(r)]; }

std::string defaultURL() {
    std::string site = platform::Bundle::property("siteOrigin", "https://ambrelle.app");
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site + "/app/Ambrelle-pins/history.json";
}

Result<std::vector<Entry>> entries(std::string_view body, std::string_view signature, std::string_view publicKey,
                                   std::string_view bundled, std::int64_t appBuild) {
    using R = Result<std::vector<Entry>>;
    if (!RemoteChannel::isValid(signature, body, publicKey)) return R::refused(Refusal::badSignature);
    auto h = object(body);
    auto like = object(bundled);
    if (!h || !like) return R::refused(Refusal::malformed);
    auto ch = h->find("channel");
    auto versions = h->find("versions");
    if (ch == h->end() || !ch->is_string() || versions == h->end() || !versions->is_array())
        return R::refused(Refusal::malformed);
    // An element that is not an object spoils the whole list, while the loop below merely skips an
    // object whose own fields do not fit.
    for (const auto& v : *versions)
        if (!v.is_object()) return R::refused(Refusal::malformed);
    auto shippedChannel = like->find("channel");
    if (shippedChannel == like->end() || !shippedChannel->is_string() || *shippedChannel != *ch)
        return R::refused(Refusal::wrongChannel);
    const std::string channel = ch->get<std::string>();
    std::vector<Entry> out;
    for (const auto& v : *versions) {
        auto tag = v.find("tag");
        auto pin = v.find("pin");
        if (tag == v.end() || !tag->is_string() || pin == v.end() || !pin->is_object()) continue;
        std::string bytes;
        try {
            // These bytes are what choose() saves as channel.json and active() compares later, so
            // changing the indentation would make stored pins stop matching.
            bytes = pin->dump(2);
        } catch (const json::exception&) {
            continue;  // not serialisable (bad UTF-8)
        }
        auto m = RemoteChannel::parse(bytes, *like);
        // The list's tag must agree with the pin's own, and a pin with minApp 42 is left out for
        // build 41.
        if (!m || m->tag != tag->get<std::string>() || m->channel != channel || appBuild < m->minApp) continue;
        auto date = v.find("date");
        out.push_back(Entry{tag->get<std::string>(), m->version,
                            date != v.end() && date->is_string() ? date->get<std::string>() : "", bytes, m->minApp});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Entry& a, const Entry& b) { return RemoteChannel::compare(a.version, b.version) > 0; });
    return R::ok(std::move(out));
}

Result<Entry> pick(const std::string& tag, std::string_view body, std::string_view signature,
                   std::string_view publicKey, std::string_view bundled, std::int64_t appBuild) {
    using R = Result<Entry>;
    if (!RemoteChannel::isValid(signature, body, publicKey)) return R::refused(Refusal::badSignature);
    // entries() silently drops pins that need a newer app, so looking for the tag first lets build
    // 41, asking for a pin with min_app 42, hear appTooOld and not notListed. Shapes that do not
    // fit are passed over here and left to entries().
    if (auto h = object(body)) {
        auto versions = h->find("versions");
        if (versions != h->end() && versions->is_array()) {
            for (const auto& v : *versions) {
                if (!v.is_object()) continue;
                auto t = v.find("tag");
                if (t == v.end() || !t->is_string() || *t != tag) continue;
                auto pin = v.find("pin");
                if (pin != v.end() && pin->is_object()) {
                    auto min = pin->find("min_app");
                    if (min != pin->end() && min->is_number() && !min->is_boolean()) {
                        // A fractional value is cut toward zero: 42.9 counts as 42.
                        std::int64_t need = min->is_number_float() ? std::int64_t(min->get<double>())
                                                                   : min->get<std::int64_t>();
                        if (appBuild < need) return R::refused(Refusal::appTooOld);
                    }
                }
                break;
            }
        }
    }
    auto all = entries(body, signature, publicKey, bundled, appBuild);
    if (!all.value) return R::refused(all.refusal);
    for (auto& e : *all.value)
        if (e.tag == tag) return R::ok(e);
    return R::refused(Refusal::notListed);
}

// The running folder stays, as do the newest one older than it and those in keepAlso; the rest
// that parse as tags are returned, newer ones included. With versions 1, 2, 3 and 4 and 3 running,
// 1 and 4 come back. Names that are not tags are left alone.
std::vector<std::string> foldersToPrune(const std::vector<std::string>& names, const std::string& running,
                                        const std::set<std::string>& keepAlso) {
    auto runningVersion = RemoteChannel::parseTag(running);
    // Without a running version nothing can be ranked, so nothing is pruned.
    if (!runningVersion) return {};
    std::vector<std::pair<std::string, std::vector<int>>> versions;
    for (const auto& n : names)
        if (auto v = RemoteChannel::parseTag(n)) versions.emplace_back(n, *v);
    std::vector<std::pair<std::string, std::vector<int>>> older;
    for (const auto& v : versions)
        if (RemoteChannel::compare(v.second, *runningVersion) < 0) older.push_back(v);
    std::stable_sort(older.begin(), older.end(),
                     [](const auto& a, const auto& b) { return RemoteChannel::compare(a.second, b.second) > 0; });
    std::set<std::string> keep = keepAlso;
    keep.insert(running);
    if (!older.empty()) keep.insert(older.front().first);
    std::vector<std::string> out;
    for (const auto& v : versions)
        if (!keep.count(v.first)) out.push_back(v.first);
    std::sort(out.begin(), out.end());
    return out;
}

Store Store::standard() { return Store(Paths::home() / "channel" / "rollback"); }

Store::Store(fs::path dir) : dir_(std::move(dir)) {}

// The caller holds lock_. A missing file and one with a missing or mistyped field both read as no
// pin.
std::optional<Store::State> Store::stateLocked() const {
    std::string text;
    if (!platform::readFile(dir_ / "state.json", text)) return std::nullopt;
    auto j = object(text);
    if (!j) return std::nullopt;
    auto tag = j->find("tag"), from = j->find("from"), at = j->find("at");
    if (tag == j->end() || !tag->is_string() || from == j->end() || !from->is_string() || at == j->end() ||
        !at->is_number() || at->is_boolean())
        return std::nullopt;
    return State{tag->get<std::string>(), from->get<std::string>(), at->get<double>()};
}

std::optional<Store::State> Store::state() const {
    std::lock_guard<std::mutex> g(lock_);
    return stateLocked();
}

// The caller holds lock_. state.json goes first, so an interrupted removal leaves no pin in force;
// failed removals are ignored.
void Store::removeLocked() {
    std::error_code ec;
    for (const char* name : {"state.json", "channel.json", "history.json", "history.json.sig"}) fs::remove(dir_ / name, ec);
}

bool Store::choose(const Entry& entry, const std::string& from, const std::string& history,
                   const std::string& signature, double now) {
    std::lock_guard<std::mutex> g(lock_);
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec || !fs::is_directory(dir_, ec)) return false;
    const std::string state = json{{"tag", entry.tag}, {"from", from}, {"at", now}}.dump();
    // Same order as files[], since bytes and names are paired by index.
    const std::string* bytes[] = {&history, &signature, &entry.pin, &state};
    auto staged = [&](int i) { return dir_ / (std::string(".") + files[i] + ".new"); };
    auto kept = [&](int i) { return dir_ / (std::string(".") + files[i] + ".old"); };
    auto dropStaged = [&] {
        for (int i = 0; i < 4; ++i) fs::remove(staged(i), ec);
    };
    // 1. The whole new pin on disk beside the old one.
    for (int i = 0; i < 4; ++i) {
        if (!platform::writeFileAtomically(staged(i), *bytes[i])) {
            dropStaged();
            return false;
        }
    }
    // 2. The earlier pin's files kept under second names, so a failed switch can put them back.
    bool had[4] = {};
    for (int i = 0; i < 4; ++i) {
        // A leftover from an interrupted switch would make link() fail with EEXIST.
        fs::remove(kept(i), ec);
        had[i] = fs::exists(dir_ / files[i], ec);
        // A hard link keeps the old content reachable after rename replaces the name, without
        // copying it.
        if (had[i] && ::link((dir_ / files[i]).c_str(), kept(i).c_str()) != 0) {
            for (int j = 0; j < i; ++j) fs::remove(kept(j), ec);
            dropStaged();
            return false;
        }
    }
    // 3. The switch.
    for (int i = 0; i < 4; ++i) {
        // rename replaces one file atomically, not four, hence the undo: a failure at index 2 puts
        // history.json and its signature back, or removes them where none stood before, while
        // channel.json and state.json have not been touched yet.
        if (::rename(staged(i).c_str(), (dir_ / files[i]).c_str()) != 0) {
            for (int j = 0; j < i; ++j) {
                if (had[j]) ::rename(kept(j).c_str(), (dir_ / files[j]).c_str());
                else fs::remove(dir_ / files[j], ec);
            }
            for (int j = 0; j < 4; ++j) fs::remove(kept(j), ec);
            dropStaged();
            return false;
        }
    }
    for (int i = 0; i < 4; ++i) fs::remove(kept(i), ec);
    // Syncing the folder makes the renames themselves durable; the result does not depend on it,
    // as the switch has already happened.
    int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool Store::choose(const Entry& entry, const std::string& from, const std::string& history,
                   const std::string& signature) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return choose(entry, from, history, signature, now);
}

void Store::clear() {
    std::lock_guard<std::mutex> g(lock_);
    removeLocked();
}

std::optional<Store::Active> Store::active(std::string_view bundled, std::string_view publicKey,
                                           std::int64_t appBuild) const {
    std::optional<State> s;
    {
        std::lock_guard<std::mutex> g(lock_);
        s = stateLocked();
    }
    if (!s) return std::nullopt;
    std::string history, sig, pin;
    if (!platform::readFile(dir_ / "history.json", history) || !platform::readFile(dir_ / "history.json.sig", sig) ||
        !platform::readFile(dir_ / "channel.json", pin))
        return std::nullopt;
    auto e = pick(s->tag, history, sig, publicKey, bundled, appBuild);
    // The saved channel.json must equal, byte for byte, the pin derived again from the signed
    // list; an edited file, or one belonging to another pin, gives nothing.
    if (!e.value || e.value->pin != pin) return std::nullopt;
    return Active{pinURL(), e.value->tag};
}

}  // namespace ambrelle::PinHistory
