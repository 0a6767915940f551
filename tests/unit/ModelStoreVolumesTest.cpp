// Real file systems mounted in a private mount namespace of this test process: an ext4 image,
// a small tmpfs, a read-only tmpfs and one whose name has a blank. Skipped where mounting is not allowed.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/Volumes.hpp"
#include "setup/ModelStoreMove.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using namespace ambrelle::ModelStore;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;

namespace {

// True only when the command ends with status 0. Its output is thrown away, so the caller has to
// supply its own reason for a failure.
bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The mounts are made once and shared by the tests of this suite. When a step fails, `ready` stays
// false and `why` holds the reason, which SetUp gives when it skips a test.
struct Mounted : ::testing::Test {
    static inline bool ready = false;
    static inline std::string why;
    static inline TempDir* tmp = nullptr;

    static void SetUpTestSuite() {
        if (::geteuid() != 0) {
            why = "mounting needs root";
            return;
        }
        // unshare gives the process its own copy of the mount table. Making the tree private as
        // well keeps the mounts below from spreading back to the system where "/" is shared.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = "no private mount namespace";
            return;
        }
        tmp = new TempDir();
        const fs::path v = tmp->path() / "vols";
        for (auto n : {"T7", "Tiny", "RO", "My Drive"}) fs::create_directories(v / n);
        const std::string img = (tmp->path() / "t7.img").string();
        // truncate makes a sparse file, so the 48 MB image takes up little real space. The paths
        // are quoted for the shell.
        if (!sh("truncate -s 48M '" + img + "' && mkfs.ext4 -q -F '" + img + "' && mount -o loop '" + img + "' '" +
                (v / "T7").string() + "'")) {
            why = "no ext4 loop mount";
            return;
        }
        // 1 MiB is deliberately less than the 2000000 bytes of models that SetUp writes, so the
        // store cannot fit on these three.
        if (::mount("tmpfs", (v / "Tiny").c_str(), "tmpfs", 0, "size=1m") != 0 ||
            ::mount("tmpfs", (v / "RO").c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0 ||
            ::mount("tmpfs", (v / "My Drive").c_str(), "tmpfs", 0, "size=1m") != 0) {
            why = "no tmpfs mount";
            return;
        }
        ready = true;
    }
    static void TearDownTestSuite() {
        // Still null when the setup gave up before making the folder. If it gave up later,
        // unmounting what was never mounted merely fails, and the result is ignored.
        if (!tmp) return;
        // Must come before the folder is deleted, or the deletion would go into the mounted
        // drives. MNT_DETACH also works while a mount is busy.
        for (auto n : {"T7", "Tiny", "RO", "My Drive"}) ::umount2((tmp->path() / "vols" / n).c_str(), MNT_DETACH);
        delete tmp;
        tmp = nullptr;
    }

    fs::path vols, home;
    std::optional<ScopedEnv> roots;
    void SetUp() override {
        if (!ready) GTEST_SKIP() << why;
        vols = tmp->path() / "vols";
        // The temporary folder is shared, so each test gets a home named after itself and does not
        // meet a store that another test has moved.
        home = tmp->path() / ("home-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        roots.emplace("AMBRELLE_VOLUME_ROOTS", vols.string());
        writeFile(home / "models" / "ltx" / "model.bin", std::string(2 * 1000 * 1000, 'w'));
        fs::create_symlink("model.bin", home / "models" / "ltx" / "alias");
    }
};

}  // namespace

TEST_F(Mounted, VolumeFactsComeFromTheMountTable) {
    // The folder does not exist yet: the facts are those of the mount that would hold it.
    auto t7 = volume(vols / "T7" / "Ambrelle Models");
    EXPECT_EQ(t7.name, "T7");
    EXPECT_FALSE(t7.readOnly);
    EXPECT_TRUE(t7.supportsLinks);
    EXPECT_GT(t7.free, 20 * 1000 * 1000);
    EXPECT_FALSE(sameVolume(vols / "T7", home));
    EXPECT_TRUE(sameVolume(vols / "T7" / "x" / "y", vols / "T7"));
    EXPECT_TRUE(volume(vols / "RO").readOnly);
    EXPECT_LE(volume(vols / "Tiny").free, 1024 * 1024);

    // Linux writes a blank in its mount tables as an octal escape, so the mount point matches only
    // if that has been turned back.
    auto m = platform::Volumes::mountOf(vols / "My Drive" / "deep");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->mountPoint, (vols / "My Drive").string());
    EXPECT_EQ(m->fsType, "tmpfs");
    EXPECT_EQ(platform::Volumes::mountOf(vols / "T7")->fsType, "ext4");
    EXPECT_TRUE(platform::Volumes::isDriveFolder(vols / "T7"));
    // Only the top of a mounted drive is a drive folder, not a folder further down.
    EXPECT_FALSE(platform::Volumes::isDriveFolder(vols / "T7" / "sub"));
}

TEST_F(Mounted, ChecksRefuseReadOnlyAndFullDrives) {
    auto ro = check(destination(vols / "RO"), home, std::vector<std::string>{});
    ASSERT_TRUE(ro);
    // This drive is too small as well, so the read-only reason is given ahead of the missing room.
    EXPECT_EQ(ro->message(), "RO can't be written to. Choose another drive.");
    auto tiny = check(destination(vols / "Tiny"), home, std::vector<std::string>{}, 0);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->kind, Problem::Kind::noRoom);
    EXPECT_EQ(tiny->drive, "Tiny");
    // With the margin at 0 the need is the plain size of the model file. The alias next to it adds
    // nothing.
    EXPECT_EQ(tiny->need, 2 * 1000 * 1000);
    EXPECT_FALSE(check(destination(vols / "T7"), home, std::vector<std::string>{}, 0));
}

TEST_F(Mounted, MoveToADriveThenUnplugAndPlugItBack) {
    const fs::path dest = destination(vols / "T7");
    copyAll(source(home), dest, {}, {});
    // nullopt means that no old copy was left behind.
    EXPECT_EQ(finish(dest, home / "models", home), std::nullopt);
    EXPECT_EQ(location(home), Location::drive(dest));
    // The link text is carried over unchanged, so the alias points to the model beside it on the
    // drive.
    EXPECT_EQ(fs::read_symlink(dest / "ltx" / "alias"), "model.bin");

    // Takes the drive away while the link stays. The empty mount point is still there, but the
    // folder behind the link is gone, so the store is missing.
    ASSERT_EQ(::umount2((vols / "T7").c_str(), MNT_DETACH), 0);
    EXPECT_EQ(location(home), Location::missing(dest));
    EXPECT_EQ(currentName(home), "T7");
    auto p = check(destination(vols / "Tiny"), home, std::vector<std::string>{});
    ASSERT_TRUE(p);
    // Tiny would also be too small, but the missing drive is reported first.
    EXPECT_EQ(p->kind, Problem::Kind::driveMissing);
    EXPECT_EQ(diagnostics(home).on, "drive_missing");

    // Mounts the same image again. The link was never touched, so the store is back without any
    // repair.
    ASSERT_TRUE(sh("mount -o loop '" + (tmp->path() / "t7.img").string() + "' '" + (vols / "T7").string() + "'"));
    EXPECT_EQ(location(home), Location::drive(dest));
    EXPECT_EQ(fs::file_size(home / "models" / "ltx" / "model.bin"), 2u * 1000 * 1000);
}

TEST(VolumeCapabilities, ByFileSystemType) {
    struct Case {
        const char* type;
        bool links;
        std::int64_t max;
    } cases[] = {
        {"vfat", false, 4294967295LL}, {"msdos", false, 4294967295LL}, {"exfat", false, 0},
        {"ext4", true, 0},             {"btrfs", true, 0},             {"ntfs3", true, 0},
    };
    for (auto& c : cases) {
        // Both values start out wrong on purpose, so a call that leaves one of them unset fails
        // the test.
        bool links = !c.links;
        std::int64_t max = -1;
        platform::Volumes::capabilitiesOf(c.type, links, max);
        EXPECT_EQ(links, c.links) << c.type;
        EXPECT_EQ(max, c.max) << c.type;
    }
}

TEST(VolumeRoots, FromTheHookOrTheUsersMediaFolders) {
    {
        ScopedEnv hook("AMBRELLE_VOLUME_ROOTS", "/x/media:/y/mnt/:relative");
        // The list is split at colons, the slash at the end is dropped, and an entry that is not
        // absolute is left out.
        EXPECT_EQ(platform::Volumes::roots(), (std::vector<std::string>{"/x/media", "/y/mnt"}));
        EXPECT_EQ(platform::Volumes::nameFromPath("/y/mnt/Disk/a/b"), "Disk");
        // The root itself is not a drive, so it has no name.
        EXPECT_EQ(platform::Volumes::nameFromPath("/y/mnt"), std::nullopt);
        EXPECT_EQ(platform::Volumes::nameFromPath("/elsewhere/Disk"), std::nullopt);
    }
    ScopedEnv none("AMBRELLE_VOLUME_ROOTS", nullptr);
    auto r = platform::Volumes::roots();
    // Only the last entry is compared.
    EXPECT_EQ(r.back(), "/mnt");
    EXPECT_EQ(platform::Volumes::nameFromPath("/mnt/usb/models"), "usb");
}
