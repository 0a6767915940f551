/*
 * Keeps one secret record in a file or in the system's secret store and reports failures as
 * LicenseStoreError. The keychain side writes under the account name with "-2" appended and treats
 * the bare account as an older place, from which load moves a record to the new name. An empty
 * record under the new name is a stop mark: load answers none for it before it looks at the older
 * place. With singleRecord set, the newest item of the service wins whatever its account, and save
 * then tries to remove the others.
 */
#include "studio/LicenseStore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "platform/AtomicFile.hpp"
#include "platform/SecretService.hpp"

namespace ambrelle {

namespace fs = std::filesystem;
namespace ss = platform::SecretService;

LicenseStoreError LicenseStoreError::keychain(int32_t status) {
    return LicenseStoreError(Kind::keychain, status, "Keychain error " + std::to_string(status));
}

LicenseStoreError LicenseStoreError::file(const std::string& text) { return LicenseStoreError(Kind::file, 0, text); }

bool LicenseStoreError::isInaccessible() const { return kind_ == Kind::keychain && Keychain::wouldAsk(status_); }

int32_t Keychain::quiet(const std::function<int32_t()>& call) { return call(); }

bool Keychain::wouldAsk(int32_t status) {
    return status == -128 || status == -25293 || status == -25308 || status == -25315;
}

// ---- file -------------------------------------------------------------------------------------

std::optional<std::string> FileLicenseStore::load() {
    std::error_code ec;
    if (!fs::exists(url, ec)) return std::nullopt;
    int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw LicenseStoreError::file(std::strerror(errno));
    std::string bytes;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved first because close may overwrite it before the message is built.
            int e = errno;
            ::close(fd);
            throw LicenseStoreError::file(std::strerror(e));
        }
        if (n == 0) break;
        bytes.append(buf, size_t(n));
    }
    ::close(fd);
    return bytes;
}

void FileLicenseStore::save(const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(url.parent_path(), ec);
    if (ec) throw LicenseStoreError::file(ec.message());
    std::string error;
    if (!platform::writeFileAtomically(url, bytes, 0600, &error)) throw LicenseStoreError::file(error);
    fs::permissions(url, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    if (ec) throw LicenseStoreError::file(ec.message());
}

void FileLicenseStore::clear() {
    std::error_code ec;
    if (!fs::exists(url, ec)) return;
    // A file that vanishes after the check is no error: remove then returns false and leaves ec
    // clear.
    fs::remove(url, ec);
    if (ec) throw LicenseStoreError::file(ec.message());
}

// ---- keychain ---------------------------------------------------------------------------------

namespace {

// Borrows the store for the length of one call and holds no copy, so it must not outlive it. The
// collection name in key() and in newestFirst() has to stay the same, or listed items could not be
// read back.
struct Store {
    const KeychainLicenseStore& s;
    ss::Key key(const std::string& account) const {
        return {s.service, account, s.dataProtection ? "data-protection" : "login"};
    }
    // None when absent; throws on any other failure.
    std::optional<std::string> read(const std::string& account) const {
        std::string out;
        int32_t st = Keychain::quiet([&] { return ss::read(key(account), out); });
        if (st == ss::itemNotFound) return std::nullopt;
        if (st != ss::ok) throw LicenseStoreError::keychain(st);
        return out;
    }
    void write(const std::string& account, const std::string& bytes) const {
        int32_t st = Keychain::quiet([&] { return ss::write(key(account), s.itemLabel, bytes); });
        if (st != ss::ok) throw LicenseStoreError::keychain(st);
    }
    // Returns the status instead of throwing, so that clear can try both accounts before it judges
    // either, and load can ignore a failed tidy-up.
    int32_t remove(const std::string& account) const {
        return Keychain::quiet([&] { return ss::remove(key(account)); });
    }
    // (account, modified) newest first; equal dates keep the service's order.
    std::vector<ss::ItemInfo> newestFirst() const {
        std::vector<ss::ItemInfo> items;
        int32_t st = Keychain::quiet([&] { return ss::list(s.service, s.dataProtection ? "data-protection" : "login", items); });
        if (st == ss::itemNotFound) return {};
        if (st != ss::ok) throw LicenseStoreError::keychain(st);
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.modified > b.modified; });
        return items;
    }
};

}  // namespace

std::optional<std::string> KeychainLicenseStore::load() {
    Store st{*this};
    if (singleRecord) {
        auto items = st.newestFirst();
        if (!items.empty()) {
            // The item may have gone between the listing and this read; then the plain lookups
            // below take over.
            auto rec = st.read(items.front().account);
            if (rec) {
                // A record found under another account is rewritten under the current one. A
                // failure is swallowed, since the record is already in hand and the next load can
                // try again.
                if (items.front().account != current() && !rec->empty()) {
                    try {
                        save(*rec);
                    } catch (const LicenseStoreError&) {
                    }
                }
                if (rec->empty()) return std::nullopt;
                return rec;
            }
        }
    }
    if (auto cur = st.read(current())) {
        if (cur->empty()) return std::nullopt;  // the stop mark
        return cur;
    }
    auto older = st.read(account);
    if (!older) return std::nullopt;
    try {
        save(*older);
    } catch (const LicenseStoreError&) {
    }
    std::optional<std::string> moved;
    try {
        moved = st.read(current());
    } catch (const LicenseStoreError&) {
    }
    // The older record is deleted only after the copy reads back identical, so a failed or altered
    // write never costs the only good copy.
    if (moved && *moved == *older) st.remove(account);
    return older;
}

void KeychainLicenseStore::save(const std::string& bytes) {
    Store st{*this};
    // Written before anything is removed: if this throws, the other records are still there.
    st.write(current(), bytes);
    if (singleRecord) {
        try {
            for (const auto& item : st.newestFirst())
                if (item.account != current()) st.remove(item.account);
        } catch (const LicenseStoreError&) {
        }
    }
}

void KeychainLicenseStore::clear() {
    Store st{*this};
    // Both removals are tried before either status is checked, so a failure on the first does not
    // leave the second untouched.
    int32_t first = st.remove(current());
    int32_t second = st.remove(account);
    if (singleRecord) {
        try {
            for (const auto& item : st.newestFirst())
                if (item.account != current()) st.remove(item.account);
        } catch (const LicenseStoreError&) {
        }
    }
    if (first != ss::ok && first != ss::itemNotFound) throw LicenseStoreError::keychain(first);
    // The older record could not be deleted, so an empty one is saved under the current name to
    // keep load from bringing it back.
    if (second != ss::ok && second != ss::itemNotFound) save("");
}

bool KeychainLicenseStore::roundTrips() const {
    std::random_device rd;
    // The process id and a random number keep probes of two processes apart. singleRecord is false
    // here because otherwise the probe's save and clear would delete the service's real items.
    KeychainLicenseStore probe(service, "roundtrip-" + std::to_string(::getpid()) + "-" + std::to_string(uint32_t(rd())),
                               dataProtection, itemLabel, false);
    const std::string bytes = "round-trip";
    bool ok = false;
    try {
        probe.save(bytes);
        try {
            auto back = probe.load();
            ok = back && *back == bytes;
        } catch (const LicenseStoreError&) {
        }
    } catch (const LicenseStoreError&) {
    }
    try {
        probe.clear();
    } catch (const LicenseStoreError&) {
    }
    return ok;
}

}  // namespace ambrelle
