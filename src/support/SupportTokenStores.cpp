/*
 * Loads, saves and clears the install token, either through the Secret Service or in a plain file.
 * Both stores follow one contract: nothing stored gives no value, a store that cannot be read
 * throws inaccessible, and a failed save or clear throws notSaved. Loaded bytes pass through
 * usable in both, so a blank entry also counts as no token.
 */
#include "support/SupportTokenStores.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/SecretService.hpp"
#include "support/LogTail.hpp"
#include "support/SupportWire.hpp"

namespace ambrelle {

namespace ss = platform::SecretService;
using E = SupportTokenStoreError;

namespace {

constexpr const char* vault = "login";
constexpr const char* label = "Ambrelle support (anonymous install token)";

// Strips white space at both ends, so a token file ending in a newline still gives the bare token.
std::optional<std::string> usable(const std::string& bytes) {
    std::string t = LogTail::decode(bytes);
    const char* ws = " \t\r\n\v\f";
    const auto first = t.find_first_not_of(ws);
    if (first == std::string::npos) return std::nullopt;
    return t.substr(first, t.find_last_not_of(ws) - first + 1);
}

[[noreturn]] void fail(E::Kind kind, const std::string& text) { throw E{kind, text}; }

}  // namespace

std::optional<std::string> KeychainSupportTokenStore::load() {
    std::string data;
    const int32_t status = ss::read({service_, account_, vault}, data);
    // A locked item, or one that needs the user, is a token we cannot read, not a missing one:
    // registering afresh would hide the real token and cut the install off from its tickets.
    if (status == ss::itemNotFound) return std::nullopt;
    if (status != ss::ok) fail(E::Kind::inaccessible, "keychain status " + std::to_string(status));
    // Bytes that are not UTF-8 count as no token here, not as a failure. The file store has no
    // such check and leaves them to the decoding in usable.
    if (!g_utf8_validate(data.data(), static_cast<gssize>(data.size()), nullptr)) return std::nullopt;
    return usable(data);
}

void KeychainSupportTokenStore::save(const std::string& token) {
    const int32_t status = ss::write({service_, account_, vault}, label, token);
    if (status != ss::ok) fail(E::Kind::notSaved, "keychain status " + std::to_string(status));
}

void KeychainSupportTokenStore::clear() {
    const int32_t status = ss::remove({service_, account_, vault});
    // Clearing an item that is not there has already reached its goal, so it is no failure.
    if (status != ss::ok && status != ss::itemNotFound) fail(E::Kind::notSaved, "keychain status " + std::to_string(status));
}

std::optional<std::string> FileSupportTokenStore::load() {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file or folder means no token was saved yet. Other errors must throw, or the
        // caller would take an unreadable token for a missing one.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        fail(E::Kind::inaccessible, std::strerror(errno));
    }
    std::string bytes;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may overwrite errno, so the read error is kept first.
            const int err = errno;
            ::close(fd);
            fail(E::Kind::inaccessible, std::strerror(err));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return usable(bytes);
}

// Writes a temporary file, flushes it and renames it over the real one. Until the rename the old
// token stays in place, so a failure at an earlier step does not damage it.
void FileSupportTokenStore::save(const std::string& token) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) fail(E::Kind::notSaved, ec.message());
    gchar* uuid = g_uuid_string_random();
    std::string id = uuid;
    g_free(uuid);
    for (auto& c : id) c = static_cast<char>(g_ascii_toupper(c));
    // It sits in the target's folder because rename cannot cross file systems, and the random id
    // keeps two saves from sharing a name.
    const auto tmp = file_.parent_path() / ("." + file_.filename().string() + "." + id + ".tmp");

    // Ends the save: closes fd if one is given, removes the temporary file and throws, so the code
    // after a failed step does not run. errno is read first because close and unlink may change
    // it.
    auto step = [&](const char* word, int fd) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        fail(E::Kind::notSaved, std::string(word) + ": " + std::strerror(err));
    };
    // Mode 0600 holds from creation, so other accounts have no moment to open the file, and O_EXCL
    // refuses a name that already exists.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) step("open", -1);
    size_t done = 0;
    // write may take only part: if 30 of 40 bytes go out, the next round sends the last 10.
    while (done < token.size()) {
        ssize_t n = ::write(fd, token.data() + done, token.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) step("write", fd);
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the real name on an
    // incomplete file.
    if (::fsync(fd) != 0) step("fsync", fd);
    // Passes -1 because the descriptor must not be closed a second time, even when close reports
    // an error.
    if (::close(fd) != 0) step("close", -1);
    if (::rename(tmp.c_str(), file_.c_str()) != 0) step("rename", -1);
}

void FileSupportTokenStore::clear() {
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        fail(E::Kind::notSaved, std::strerror(errno));
}

}  // namespace ambrelle
