/*
 * Records that the licence terms were accepted and checks that record later. accept builds one
 * record and writes it to the marker and then into the store; isAccepted reads both back and wants
 * them equal and matching the current constants. It takes no lock, so between the two writes it
 * sees different records and answers false.
 */
#include "setup/ModelTerms.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/Fmt.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Crypto.hpp"
#include "studio/Paths.hpp"

namespace ambrelle::LTXLicence {

namespace fs = std::filesystem;

fs::path stateDir() { return Paths::home() / "state"; }
fs::path storeURL(const fs::path& dir) { return dir / "model_licences.json"; }
fs::path markerURL(const fs::path& dir) { return dir / (std::string("licence-ltx-") + version + ".accepted"); }

namespace {

// A missing file, broken JSON and JSON that isn't an object all give nullopt, since parsing is
// told not to throw.
std::optional<nlohmann::json> readObject(const fs::path& file) {
    std::string text;
    if (!platform::readFile(file, text)) return std::nullopt;
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return j;
}

bool stringIs(const nlohmann::json& o, const char* k, const char* want) {
    auto it = o.find(k);
    return it != o.end() && it->is_string() && it->get<std::string>() == want;
}

// Sets the version 4 and variant bits of a random UUID: 0xe7 in byte 6 becomes 0x47, 0xff in byte
// 8 becomes 0xbf.
std::string newId() {
    auto b = platform::Crypto::randomBytes(16);
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    return platform::Crypto::toHex(b.data(), b.size());
}


}  // namespace

nlohmann::json makeRecord(const std::string& appVersion) {
    return nlohmann::json{{"acceptance_id", newId()}, {"licence", licence},      {"version", version},
                          {"accepted_at", Fmt::isoNowUTC()},  {"app_version", appVersion}, {"statement", statement}};
}

bool isAccepted(const fs::path& dir) {
    auto store = readObject(storeURL(dir));
    if (!store) return false;
    auto rec = store->find(key);
    if (rec == store->end() || !rec->is_object()) return false;
    auto marker = readObject(markerURL(dir));
    // Compares whole records, including the random id, so files from two different acceptances
    // don't match.
    if (!marker || *marker != *rec) return false;
    if (!stringIs(*rec, "version", version) || !stringIs(*rec, "licence", licence) ||
        !stringIs(*rec, "statement", statement))
        return false;
    auto at = rec->find("accepted_at");
    return at != rec->end() && at->is_string() && !at->get<std::string>().empty();
}

bool accept(const fs::path& dir, const std::string& appVersion) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) return false;
    // The lock has its own file, which stays in place while the store is rewritten.
    const fs::path lockPath = dir / "model_licences.json.lock";
    int fd = ::open(lockPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    int rc;
    // Waits for another holder; a signal can interrupt the wait, which is then taken up again.
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    bool ok = false;
    {
        const auto record = makeRecord(appVersion);
        // Read under the lock, so members for other models are kept.
        auto store = readObject(storeURL(dir)).value_or(nlohmann::json::object());
        store[key] = record;
        // If the marker fails the store stays untouched; if only the store fails, the records
        // differ and the terms don't count as accepted.
        if (platform::writeJsonAtomically(markerURL(dir), record))
            ok = platform::writeJsonAtomically(storeURL(dir), store);
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return ok;
}

}  // namespace ambrelle::LTXLicence
