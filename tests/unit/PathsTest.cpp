#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "studio/InstanceLock.hpp"
#include "studio/Paths.hpp"
#include "support/StudioRig.hpp"

using namespace ambrelle;
using ambrelle::test::Child;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::waitFor;
namespace fs = std::filesystem;

namespace {
std::string real(const fs::path& p) { return fs::canonical(p).string(); }
bool ProcHoldsLock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream f(line);
        std::string n, kind, mode, access, who;
        if (f >> n >> kind >> mode >> access >> who && kind == "FLOCK" && who == std::to_string(pid)) return true;
    }
    return false;
}
}  // namespace

TEST(Paths, HomeFollowsTheEnvironment) {
    ScopedEnv data("XDG_DATA_HOME", "/data");
    {
        ScopedEnv h("AMBRELLE_HOME", "");
        EXPECT_EQ(Paths::home(), fs::path("/data/Ambrelle"));
    }
    ScopedEnv h("AMBRELLE_HOME", "/not/yet/there/");
    EXPECT_EQ(Paths::home(), fs::path("/not/yet/there/"));
    EXPECT_EQ(Paths::logs(), fs::path("/not/yet/there/logs"));
    EXPECT_EQ(Paths::outputs(), fs::path("/not/yet/there/outputs"));
    EXPECT_EQ(Paths::pycache(), fs::path("/not/yet/there/cache/pycache"));
    EXPECT_FALSE(fs::exists("/not/yet/there"));
}

TEST(Paths, CanonicalResolvesTheDeepestExistingFolder) {
    TempDir t;
    fs::create_directories(t / "Real");
    fs::create_directory_symlink(t / "Real", t / "Link");
    EXPECT_EQ(Paths::canonical((t / "Link/Not/Yet").string()), real(t / "Real") + "/Not/Yet");
    EXPECT_EQ(Paths::canonical((t / "Real/./x/../y/").string()), real(t / "Real") + "/y");
    EXPECT_EQ(Paths::canonical("/no-such-root-folder/A"), "/no-such-root-folder/A");
}

TEST(Paths, OverlapWithPinokio) {
    TempDir t;
    fs::create_directories(t / "pk-home/models");
    fs::create_directories(t / "Vol");
    fs::create_directory_symlink(t / "pk-home", t / "into-pk");
    const std::vector<std::string> homes{(t / "pk-home").string(), "/"};
    struct Case {
        std::string path;
        bool overlaps;
    };
    const Case cases[] = {
        {"/Users/me/pinokio/api/x", true},                // a pinokio component in the path
        {"/Users/me/Pinokio", true},                      // the folder's name in any letter case
        {(t / "PK-HOME").string(), false},                // another folder on a case-sensitive disk
        {(t / "into-pk/sub").string(), true},             // a link into a Pinokio home
        {(t / "pk-home").string(), true},                 // the home itself
        {t.path().string(), true},                        // the home lies inside the path
        {(t / "pk-home-2").string(), false},              // a sibling whose name merely begins the same
        {(t / "Vol/Ambrelle").string(), false},           // unrelated, and the "/" home is skipped
    };
    for (const auto& c : cases) EXPECT_EQ(Paths::overlapsPinokio(c.path, homes), c.overlaps) << c.path;
    EXPECT_FALSE(Paths::overlapsPinokio((t / "Vol").string(), {}));
}

TEST(Paths, PinokioHomesExistAndComeInOrder) {
    TempDir t;
    ScopedEnv home("HOME", t.path().string());
    ScopedEnv cfg("XDG_CONFIG_HOME", (t / "config").string());
    ScopedEnv user("USER", "nobody-here-" + std::to_string(::getpid()));
    ScopedEnv none("AMBRELLE_PINOKIO_HOME", "");
    // No configuration, no ~/pinokio: nothing (unless the machine mounts a pinokio volume under /mnt).
    for (const auto& h : Paths::pinokioHomes()) EXPECT_EQ(h.rfind("/mnt/", 0), 0u) << h;

    fs::create_directories(t / "pinokio");
    fs::create_directories(t / "elsewhere");
    fs::create_directories(t / ".pinokio");
    std::ofstream(t / ".pinokio/config.json") << R"({"home": ")" << (t / "elsewhere").string() << R"("})";
    fs::create_directories(t / "config/pinokio");
    std::ofstream(t / "config/pinokio/config.json") << R"({"home": ")" << (t / "missing").string() << R"("})";
    ScopedEnv own("AMBRELLE_PINOKIO_HOME", (t / "elsewhere").string());
    auto homes = Paths::pinokioHomes();
    ASSERT_GE(homes.size(), 3u);
    EXPECT_EQ(homes[0], (t / "elsewhere").string());
    EXPECT_EQ(homes[1], (t / "elsewhere").string());  // duplicates stay
    EXPECT_EQ(homes[2], (t / "pinokio").string());

    ScopedEnv inside("AMBRELLE_HOME", (t / "elsewhere/Ambrelle").string());
    EXPECT_TRUE(Paths::homeIsInsidePinokio());
}

TEST(InstanceLock, OneCopyPerHome) {
    TempDir t;
    {
        // A home that cannot hold a lock file (its parent is a file): not held, so no second copy shares it.
        std::ofstream(t / "file") << "x";
        ScopedEnv h("AMBRELLE_HOME", (t / "file/home").string());
        EXPECT_FALSE(InstanceLock::acquire());
        EXPECT_FALSE(InstanceLock::held());
    }
    ScopedEnv h("AMBRELLE_HOME", (t / "new/home").string());
    fs::create_directories(t / "new/home");
    {
        // -o: the lock stays with flock itself, so ending it lets the lock go.
        Child other({"flock", "-n", "-o", (t / "new/home/.app.lock").string(), "sleep", "30"}, true);
        ASSERT_TRUE(waitFor([&] { return ProcHoldsLock(other.pid()); }, 5));
        EXPECT_FALSE(InstanceLock::acquire());  // another process holds it
    }
    EXPECT_TRUE(InstanceLock::acquire());  // the holder ended: a later call tries again
    EXPECT_TRUE(InstanceLock::held());
    fs::remove(t / "new/home/.app.lock");
    EXPECT_TRUE(InstanceLock::acquire());  // held: answered without touching the file
    EXPECT_FALSE(fs::exists(t / "new/home/.app.lock"));
    InstanceLock::releaseForTesting();
}
