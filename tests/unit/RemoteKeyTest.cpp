/*
 * Checks the file-backed license store and the remote key built on it, working in temporary
 * folders and reading results back from disk or from a pipe. The environment picks the store, the
 * store keeps raw bytes, and RemoteKeys accepts those bytes as a key or reports a problem. The
 * last problem is state kept between calls, so the tests look at it right after the call that
 * should have set or cleared it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "studio/LicenseStore.hpp"
#include "studio/RemoteKey.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
namespace fs = std::filesystem;

TEST(FileLicenseStore, LoadsSavesAndClears) {
    TempDir t;
    FileLicenseStore s(t / "state/deep/key");
    EXPECT_EQ(s.label(), "file");
    EXPECT_FALSE(s.load());
    EXPECT_NO_THROW(s.clear());
    const mode_t old = ::umask(0);  // the mode must not depend on the umask
    // The length is given because the text starts with a NUL byte, at which a plain C string would
    // end: 2 control bytes and 6 letters make 8.
    s.save(std::string("\0\1secret", 8));
    ::umask(old);
    struct stat st{};
    ASSERT_EQ(::stat((t / "state/deep/key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(s.load(), std::string("\0\1secret", 8));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(t / "state/deep"), fs::directory_iterator()), 1);
    s.clear();
    EXPECT_FALSE(s.load());

    // A folder where the file should be cannot be read as a record.
    fs::create_directories(t / "dir");
    FileLicenseStore bad(t / "dir");
    EXPECT_THROW(bad.load(), LicenseStoreError);
}

TEST(RemoteKeys, StoreChoiceFollowsTheEnvironment) {
    TempDir t;
    ScopedEnv home("AMBRELLE_HOME", (t / "Ambrelle").string());
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    struct Case {
        const char* store;
        const char* appTest;
        const char* label;
    };
    const Case cases[] = {
        {nullptr, "1", "file"},
        {"file", "1", "file"},
        {"file", nullptr, "keychain"},  // a key in a plain file only for test runs
        {"keychain", "1", "keychain"},  // an explicit choice wins over the test run
        {"", "1", "keychain"},          // set, even empty, is a choice
        {nullptr, nullptr, "keychain"},
    };
    for (const auto& c : cases) {
        // A null entry leaves the variable unset, which differs from empty: with the test flag,
        // unset gives the file store and empty gives the keychain.
        ScopedEnv s("AMBRELLE_LICENSE_STORE", c.store);
        ScopedEnv a("AMBRELLE_APP_TEST", c.appTest);
        auto store = RemoteKeys::store();
        EXPECT_EQ(store->label(), c.label) << (c.store ? c.store : "(unset)");
        if (std::string(c.label) == "file") {
            // Outside the home folder, which the studio is given whole.
            EXPECT_EQ(static_cast<FileLicenseStore&>(*store).url, t / ".Ambrelle-remote-master.key");
        }
    }
}

TEST(RemoteKeys, MakesTheKeyOnceAndKeepsAWrongRecordUntouched) {
    TempDir t;
    FileLicenseStore s(t / "state/remote-master.key");
    auto first = RemoteKeys::master(s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 64u);
    EXPECT_FALSE(RemoteKeys::lastProblem());
    EXPECT_EQ(RemoteKeys::master(s), first);

    // One byte short of the 64 a key needs. It must be refused and left on disk, not replaced by a
    // new key.
    const std::string short63(63, 'k');
    s.save(short63);
    EXPECT_FALSE(RemoteKeys::master(s));
    EXPECT_EQ(RemoteKeys::lastProblem(),
              "The Remote key in the Keychain is not readable by this version (it is left untouched).");
    EXPECT_EQ(s.load(), short63);

    // A store that cannot be written.
    std::ofstream(t / "blocker") << "x";
    // The parent of this path is a regular file, so no folder or key can be created below it.
    FileLicenseStore blocked(t / "blocker/key");
    EXPECT_FALSE(RemoteKeys::master(blocked));
    ASSERT_TRUE(RemoteKeys::lastProblem());
    EXPECT_EQ(RemoteKeys::lastProblem()->rfind("The Keychain would not store the Remote key (", 0), 0u);
    EXPECT_TRUE(RemoteKeys::master(s) == std::nullopt);
}

TEST(RemoteKeys, PipeHoldsTheTextForm) {
    std::string key(64, '\xfb');
    // 64 bytes take 86 characters of unpadded base64 (21 groups of 3 give 84, the last byte 2),
    // and the newline makes 87. A run of 0xfb bytes encodes to characters that include 62 and 63,
    // the two that differ in the URL-safe alphabet.
    key[0] = '\x3e';
    const std::string text = RemoteKeys::textForm(key);
    EXPECT_EQ(text.size(), 87u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
    EXPECT_NE(text.find_first_of("-_"), std::string::npos);

    auto fd = RemoteKeys::pipeHolding(key);
    ASSERT_TRUE(fd);
    EXPECT_GE(*fd, 10);
    EXPECT_TRUE(::fcntl(*fd, F_GETFD) & FD_CLOEXEC);
    char buf[200];
    ssize_t n = ::read(*fd, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), text);
    EXPECT_EQ(::read(*fd, buf, sizeof buf), 0);  // the write end is closed
    ::close(*fd);
    // The text is written before anyone reads, so its size is bounded: 8192 bytes pass and 8193
    // are refused.
    EXPECT_FALSE(RemoteKeys::pipe(std::string(8193, 'x')));
    auto big = RemoteKeys::pipe(std::string(8192, 'x'));
    ASSERT_TRUE(big);
    ::close(*big);
}
