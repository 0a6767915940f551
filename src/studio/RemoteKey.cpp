/*
 * Fetches the Remote master key from a secret store, creating it on first use, and prepares it for
 * handing to a child process. store() picks where the key lives, master() loads or makes it, and
 * pipeHolding() writes its text form into a pipe whose read end can be inherited. The text of the
 * latest failure is shared state behind a mutex, so lastProblem() may be called from another
 * thread.
 */
#include "studio/RemoteKey.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "platform/Crypto.hpp"
#include "platform/Env.hpp"
#include "studio/Paths.hpp"

namespace ambrelle::RemoteKeys {

namespace {

std::mutex problemMu;
std::optional<std::string> problem;

void setProblem(std::optional<std::string> p) {
    std::lock_guard g(problemMu);
    problem = std::move(p);
}

std::string describe(const LicenseStoreError& e) {
    if (e.kind() == LicenseStoreError::Kind::keychain) return "error " + std::to_string(e.status());
    return e.what();
}

}  // namespace

std::unique_ptr<LicenseStore> keychain(const std::string& account, const std::string& service) {
    // This store is asked first, so a key already kept there stays in use. If reading it fails it
    // is still the one returned: master() then meets the error and reports it, instead of making a
    // second key in the other store.
    auto legacy = std::make_unique<KeychainLicenseStore>(service, account, false, "Ambrelle Remote key", false);
    try {
        if (legacy->load()) return legacy;
    } catch (const LicenseStoreError&) {
        return legacy;
    }
    auto dp = std::make_unique<KeychainLicenseStore>(service, account, true, "Ambrelle Remote key", false);
    if (dp->roundTrips()) return dp;
    return legacy;
}

std::filesystem::path fileStorePath() {
    // A home written with a trailing slash has an empty filename, so the name is taken one level
    // up. "/data/Ambrelle" and "/data/Ambrelle/" both give "/data/.Ambrelle-remote-master.key".
    const auto home = Paths::home().lexically_normal();
    const auto name = home.has_filename() ? home.filename() : home.parent_path().filename();
    const auto parent = home.has_filename() ? home.parent_path() : home.parent_path().parent_path();
    return parent / ("." + name.string() + "-remote-master.key");
}

std::unique_ptr<LicenseStore> store() {
    std::string mode;
    const bool testRun = platform::Env::is("AMBRELLE_APP_TEST", "1");
    if (auto m = platform::Env::get("AMBRELLE_LICENSE_STORE")) mode = *m;
    else if (testRun) mode = "file";
    else mode = "keychain";
    // A key in a plain file is for test runs only, and lies beside the home folder: the studio is
    // handed the home folder and everything in it.
    if (mode == "file" && testRun) return std::make_unique<FileLicenseStore>(fileStorePath());
    return keychain("master-v1", "app.ambrelle.remote");
}

std::optional<std::string> master(LicenseStore& s) {
    // Cleared first, so lastProblem() speaks of the latest call only.
    setProblem(std::nullopt);
    std::optional<std::string> found;
    try {
        found = s.load();
    } catch (const LicenseStoreError& e) {
        setProblem("The Keychain would not let Ambrelle read its Remote key (" + describe(e) + ").");
        return std::nullopt;
    }
    if (found) {
        if (found->size() == 64) return found;
        // Left untouched: a newer version may have written it.
        setProblem("The Remote key in the Keychain is not readable by this version (it is left untouched).");
        return std::nullopt;
    }
    auto raw = platform::Crypto::randomBytes(64);
    if (raw.size() != 64) {
        setProblem("This Mac could not make a random key.");
        return std::nullopt;
    }
    // The length is passed explicitly because random bytes may contain zeros.
    std::string key(reinterpret_cast<const char*>(raw.data()), raw.size());
    try {
        s.save(key);
    } catch (const LicenseStoreError& e) {
        setProblem("The Keychain would not store the Remote key (" + describe(e) + ").");
        return std::nullopt;
    }
    // A new key is handed out only once the store returns the same bytes; otherwise the next start
    // might find none and make a different one. A failed read leaves this empty and ends in the
    // message below.
    std::optional<std::string> back;
    try {
        back = s.load();
    } catch (const LicenseStoreError&) {
    }
    if (back && *back == key) return key;
    setProblem("The Remote key was saved but could not be read back from the Keychain.");
    return std::nullopt;
}

std::optional<std::string> master() {
    auto s = store();
    return master(*s);
}

std::optional<std::string> lastProblem() {
    std::lock_guard g(problemMu);
    return problem;
}

std::string textForm(const std::string& key) {
    // 64 bytes encode to 88 characters ending in "=="; without the padding 86 remain, 87 with the
    // newline.
    std::string t = platform::Crypto::base64Encode(key);
    for (auto& c : t) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    while (!t.empty() && t.back() == '=') t.pop_back();
    return t + "\n";
}

std::optional<int> pipe(const std::string& bytes) {
    // The bytes are written before anyone reads, so they must fit in the pipe's buffer or write()
    // would block; the limit stays well below the usual Linux capacity of 64 KiB.
    if (bytes.size() > 8192) return std::nullopt;
    int fds[2];
    // Set at creation, so a child spawned meanwhile by another thread cannot inherit either end.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    ssize_t n = ::write(fds[1], bytes.data(), bytes.size());
    ::close(fds[1]);
    if (n != static_cast<ssize_t>(bytes.size())) {
        ::close(fds[0]);
        return std::nullopt;
    }
    // Starting at 10 keeps the descriptor clear of the low numbers a spawn fills for the child.
    // The caller owns the result and must close it; with the write end already closed, the reader
    // sees end of file right after the bytes.
    int dup = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    ::close(fds[0]);
    if (dup < 0) return std::nullopt;
    return dup;
}

std::optional<int> pipeHolding(const std::string& key) { return pipe(textForm(key)); }

}  // namespace ambrelle::RemoteKeys
