/*
 * Checks what the store code answers about where the models are, whether a destination may be
 * used, what a copy would involve and how paths compare. The state lies in the file system: the
 * `models` entry of the home folder is absent, a real folder or a link, and the tests change it
 * and ask again. Nothing is mounted here; a temporary folder is named as the volume root, so its
 * subfolders pass for drives.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "setup/ModelStore.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using namespace ambrelle::ModelStore;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;

namespace {

// Members are built in the order they are declared, so `tmp` has to come first: the other three
// take their paths from it.
struct Store : ::testing::Test {
    TempDir tmp;
    fs::path home = tmp / "home";
    fs::path vols = tmp / "vols";
    ScopedEnv roots{"AMBRELLE_VOLUME_ROOTS", (tmp / "vols").string()};
    void SetUp() override {
        fs::create_directories(home);
        fs::create_directories(vols);
    }
};

}  // namespace

TEST_F(Store, LocationFollowsTheModelsEntry) {
    EXPECT_EQ(location(home), Location::thisMac());  // nothing there
    fs::create_directories(home / "models");
    EXPECT_EQ(location(home), Location::thisMac());
    fs::remove(home / "models");

    fs::create_directories(vols / "T7" / "Ambrelle Models");
    fs::create_directory_symlink(vols / "T7" / "Ambrelle Models", home / "models");
    // A link whose target is an existing folder counts as a drive, and source gives the folder
    // behind the link.
    EXPECT_EQ(location(home), Location::drive(vols / "T7" / "Ambrelle Models"));
    EXPECT_EQ(currentName(home), "T7");
    EXPECT_EQ(source(home), vols / "T7" / "Ambrelle Models");

    // Unplugged: the target is gone; the name still comes from the path.
    fs::remove_all(vols / "T7");
    EXPECT_EQ(location(home), Location::missing(vols / "T7" / "Ambrelle Models"));
    EXPECT_EQ(currentName(home), "T7");
    // The destination itself is harmless. The missing drive is the reason, because there is
    // nothing to copy from until it is back.
    auto p = check(tmp / "elsewhere", home, std::vector<std::string>{});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->message(), "Your models are on T7, which isn't connected. Plug it in first.");

    // A link to a file is not a store.
    fs::remove(home / "models");
    writeFile(tmp / "file", "x");
    fs::create_symlink(tmp / "file", home / "models");
    EXPECT_EQ(location(home).kind, Location::Kind::missing);

    // A relative link text is read against the home folder.
    fs::remove(home / "models");
    fs::create_directories(home / "store");
    fs::create_directory_symlink("store", home / "models");
    // The text "store" becomes home / "store". A linked folder counts as a drive even when it lies
    // in the home folder.
    EXPECT_EQ(location(home), Location::drive(home / "store"));
}

TEST_F(Store, CheckRefusesInOrder) {
    writeFile(home / "models" / "a.bin", std::string(100, 'a'));
    fs::create_directories(tmp / "pinokio" / "api");
    fs::create_directories(vols / "T7");
    struct Case {
        fs::path dest;
        std::optional<Problem::Kind> want;
    } cases[] = {
        {home / "models", Problem::Kind::alreadyThere},
        {home / "models" / "sub", Problem::Kind::nested},
        {home, Problem::Kind::nested},
        {tmp / "pinokio" / "api" / "x", Problem::Kind::insidePinokio},
        {tmp / "lib" / "pinokio", Problem::Kind::insidePinokio},
        {home / "other", Problem::Kind::insideStudio},
        {vols / "T7" / "Ambrelle Models", std::nullopt},
        // Case matters on Linux: this is another folder, not the models folder.
        {home.parent_path() / "HOME" / "models", std::nullopt},
    };
    for (auto& c : cases) {
        // The last argument is the margin. At 0 the store needs just its 100 bytes, so room does
        // not get in the way of the other reasons.
        auto p = check(c.dest, home, std::vector<std::string>{(tmp / "pinokio").string()}, 0);
        if (c.want) {
            ASSERT_TRUE(p) << c.dest;
            EXPECT_EQ(p->kind, *c.want) << c.dest;
        } else {
            // The message is read only when the expectation fails, that is when `p` holds a
            // problem, so an empty `p` is not dereferenced.
            EXPECT_FALSE(p) << c.dest << " " << p->message();
        }
    }
    // Not enough room once the margin is counted: the need includes the margin.
    const std::int64_t huge = INT64_MAX / 4;
    auto p = check(vols / "T7" / "Ambrelle Models", home, std::vector<std::string>{}, huge);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, Problem::Kind::noRoom);
    EXPECT_EQ(p->need, huge + 100);
    EXPECT_EQ(p->drive, "T7");
}

TEST_F(Store, EmptyStoreNeedsNoRoom) {
    fs::create_directories(home / "models");
    fs::create_directories(vols / "T7");
    // With nothing to copy the margin is not asked for either: even INT64_MAX / 2 does not lead to
    // noRoom.
    EXPECT_FALSE(check(vols / "T7" / "Ambrelle Models", home, std::vector<std::string>{}, INT64_MAX / 2));
    EXPECT_EQ(bytesToCopy(home / "models", vols / "T7"), 0);
}

TEST_F(Store, ProblemTexts) {
    // Need comes before free in the arguments, but free comes first in the text. Sizes are
    // decimal: 30000000000 bytes read as 30 GB.
    EXPECT_EQ(Problem::make(Problem::Kind::noRoom, "Archive", 30000000000, 12000000000).message(),
              "Archive has 12 GB free. The models need 30 GB. Free up space there or choose another drive.");
    EXPECT_EQ(Problem::make(Problem::Kind::readOnly, "T7").message(), "T7 can't be written to. Choose another drive.");
    EXPECT_EQ(Problem::make(Problem::Kind::insideStudio).message(), "Choose a folder outside Ambrelle's own folder.");
}

TEST_F(Store, EntriesListEverythingIncludingDotUnderscoreFiles) {
    const fs::path m = home / "models";
    writeFile(m / "ltx" / "model.safetensors", "12345");
    writeFile(m / "._resource", "mac leftovers are ordinary files here");
    fs::create_symlink("../ltx/model.safetensors", m / "ltx" / "alias");
    // An empty folder gets an entry of its own, otherwise a copy made from the list would lose it.
    fs::create_directories(m / "empty");
    auto list = entries(m);
    std::vector<std::string> rels;
    for (auto& e : list) rels.push_back(e.rel);
    // Sorted by relative path, so a folder comes before what it holds: "ltx" before "ltx/alias".
    // Code that works down the list can make folders first.
    EXPECT_EQ(rels, (std::vector<std::string>{"._resource", "empty", "ltx", "ltx/alias", "ltx/model.safetensors"}));
    EXPECT_EQ(list[0].kind, Kind::file);
    EXPECT_EQ(list[2].kind, Kind::dir);
    EXPECT_EQ(list[3].kind, Kind::link);
    // The link text is kept as written, not resolved.
    EXPECT_EQ(list[3].linkTo, "../ltx/model.safetensors");
    EXPECT_EQ(list[4].size, 5);
    // 5 bytes of model plus 37 of the dot-underscore file. The link and the folders add nothing.
    EXPECT_EQ(size(m), 5 + 37);
    EXPECT_TRUE(containsLinks(m));
    // Listed through a link to the folder, the entries are the same.
    fs::create_directory_symlink(m, tmp / "via");
    EXPECT_EQ(entries(tmp / "via"), list);
}

TEST_F(Store, BytesToCopyCountsOnlyWhatDiffersInSize) {
    writeFile(home / "models" / "a", std::string(10, 'a'));
    writeFile(home / "models" / "b", std::string(20, 'b'));
    writeFile(tmp / "dest" / "a", std::string(10, 'z'));
    writeFile(tmp / "dest" / "b", std::string(3, 'b'));
    // `a` has 10 bytes on both sides and is taken as already copied, although the contents differ.
    // `b` has 20 against 3 and counts in full, so the sum is 20 and not 17.
    EXPECT_EQ(bytesToCopy(home / "models", tmp / "dest"), 20);
    EXPECT_FALSE(sameSize(tmp / "dest", 0));
    // A folder that does not exist is not the same as an empty one, even when the size asked for
    // is 0.
    EXPECT_FALSE(sameSize(tmp / "nothing", 0));
}

TEST(ModelStorePaths, RelativePathDestinationNested) {
    struct Rel {
        std::vector<std::string> from, to;
        std::string want;
    } rels[] = {
        {{"a", "b"}, {"a", "c", "d"}, "../c/d"},
        {{"a"}, {"a"}, "."},
        {{}, {}, "."},
        {{}, {"x", "y"}, "x/y"},
        {{"a", "b"}, {}, "../.."},
    };
    for (auto& r : rels) EXPECT_EQ(relativePath(r.from, r.to), r.want);

    EXPECT_EQ(destination("/media/me/T7"), fs::path("/media/me/T7/Ambrelle Models"));
    // The folder name is not added twice, and a slash at the end makes no difference.
    EXPECT_EQ(destination("/media/me/T7/Ambrelle Models/"), fs::path("/media/me/T7/Ambrelle Models"));

    // True in both directions and for equal paths. Whole path parts are compared, so /a/bc is not
    // inside /a/b, and upper and lower case differ.
    EXPECT_TRUE(nested("/a/b", "/a/b"));
    EXPECT_TRUE(nested("/a/b/c", "/a/b"));
    EXPECT_TRUE(nested("/a", "/a/b"));
    EXPECT_FALSE(nested("/a/bc", "/a/b"));
    EXPECT_FALSE(nested("/a/B", "/a/b"));
}

TEST_F(Store, CanonicalResolvesLinksAndKeepsCase) {
    fs::create_directories(tmp / "Real");
    fs::create_directory_symlink(tmp / "Real", tmp / "alias");
    // The part that exists is resolved and the rest is added as it stands, so a destination can be
    // compared before it is created.
    EXPECT_EQ(canonicalPath(tmp / "alias" / "not" / "yet"), canonicalPath(tmp / "Real") + "/not/yet");
    EXPECT_NE(canonicalPath(tmp / "real"), canonicalPath(tmp / "Real"));
    // Double slashes, "." and ".." are folded away, even though "x" does not exist.
    EXPECT_EQ(canonicalPath(fs::path(tmp.path().string() + "//Real/./x/..")), canonicalPath(tmp / "Real"));
}

TEST_F(Store, ForgetMissingDriveLeavesAnEmptyFolder) {
    fs::create_directory_symlink(vols / "Gone" / "Ambrelle Models", home / "models");
    writeFile(record(home), "{}");
    forgetMissingDrive(home);
    EXPECT_TRUE(fs::is_directory(home / "models"));
    EXPECT_FALSE(isLink(home / "models"));
    // The record goes together with the link, so nothing still points to the forgotten drive.
    EXPECT_FALSE(fs::exists(record(home)));
    // Anywhere else it does nothing.
    writeFile(home / "models" / "keep", "k");
    // `models` is now a real folder. The call must leave it alone, or it would delete the user's
    // files.
    forgetMissingDrive(home);
    EXPECT_TRUE(fs::exists(home / "models" / "keep"));
}

TEST_F(Store, DiagnosticsAndDriveNames) {
    EXPECT_EQ(diagnostics(home).on, "mac");
    EXPECT_EQ(driveName(tmp / "x"), "this Mac");
    // The name is the first part below the volume root, however deep the path goes. Outside the
    // roots the answer is "this Mac".
    EXPECT_EQ(driveName(vols / "Backup Disk" / "deep" / "er"), "Backup Disk");
    fs::create_directories(vols / "T7" / "Ambrelle Models");
    fs::create_directory_symlink(vols / "T7" / "Ambrelle Models", home / "models");
    auto d = diagnostics(home);
    EXPECT_EQ(d.on, "drive");
    ASSERT_TRUE(d.freeGB);
    // Free space can change between the two readings, so a difference of 1 GB is allowed.
    EXPECT_LE(std::llabs(*d.freeGB - volume(vols / "T7").free / 1000000000), 1);
    fs::remove_all(vols / "T7");
    EXPECT_EQ(diagnostics(home).on, "drive_missing");
}
