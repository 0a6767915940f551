/*
 * Checks which extension folder belongs to an executable: a webext folder beside it comes first,
 * then the build tree's own folder if the executable lies in that tree, and otherwise an empty
 * path. The cases share one temporary tree of folders.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "studio/ExtensionFolder.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::TempDir;
namespace fs = std::filesystem;

TEST(ExtensionFolder, ShippedBesideTheExecutableElseTheBuildTreesOwn) {
    TempDir dir;
    const fs::path build = dir / "build", built = build / "webext";
    const fs::path shipped = dir / "opt/app";
    fs::create_directories(built);
    // The folders are real but no executable file is created, so the choice has to work from the
    // path and the folders around it.
    fs::create_directories(build / "tests");
    fs::create_directories(shipped / "webext");
    fs::create_directories(dir / "elsewhere/bin");
    // The same build tree reached through another name still counts as the build tree.
    fs::create_directory_symlink(build, dir / "alias");
    struct Case {
        const char* name;
        fs::path executable;
        fs::path want;
    };
    const Case cases[] = {
        {"installed beside the executable", shipped / "ambrelle", shipped / "webext"},
        {"the executable of the build", build / "ambrelle", build / "webext"},
        {"a test inside the build tree", build / "tests/SomeTest", built},
        {"the build tree under another name", dir / "alias/tests/SomeTest", built},
        {"a copy outside the build tree", dir / "elsewhere/bin/ambrelle", fs::path()},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtensionFolder::choose(c.executable, built), c.want) << c.name;
    // With an empty build folder there is nothing to fall back to, so the answer is an empty path.
    EXPECT_EQ(ExtensionFolder::choose(dir / "elsewhere/bin/ambrelle", fs::path()), fs::path()) << "no build folder";
}
