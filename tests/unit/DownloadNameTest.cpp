/*
 * Checks how a suggested download name becomes a file in a folder: the name is cut to its last
 * path part or refused, numbered until it is free, and reserved by creating an empty file. The
 * claims work on a real temporary folder and build on each other, because each successful one
 * leaves a file that the next has to step around.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "studio/DownloadName.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::TempDir;
namespace fs = std::filesystem;

TEST(DownloadName, TakesTheBaseNameAndRefusesWhatNamesNoFile) {
    // What follows the last slash decides: "../../.bashrc" gives ".bashrc", while "dir/" leaves
    // nothing and "a/.." leaves "..", so both are refused. The last case passes its length, 7,
    // because the string would otherwise end at the zero byte.
    struct Case {
        std::string suggested;
        std::optional<std::string> want;
    } cases[] = {
        {"clip.mp4", "clip.mp4"},
        {"my clip (final).mp4", "my clip (final).mp4"},
        {".env", ".env"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"outputs/sub/still.png", "still.png"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"/", std::nullopt},
        {"dir/", std::nullopt},
        {"a/..", std::nullopt},
        {"a/.", std::nullopt},
        {std::string("x\0y.mp4", 7), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloadName::sanitize(c.suggested), c.want) << c.suggested;
}

TEST(DownloadName, NumbersBeforeTheLastExtension) {
    EXPECT_EQ(DownloadName::numbered("clip.mp4", 2), "clip 2.mp4");
    EXPECT_EQ(DownloadName::numbered("notes", 1), "notes 1");
    EXPECT_EQ(DownloadName::numbered("archive.tar.gz", 1), "archive.tar 1.gz");
    // A leading dot starts no extension, so the number goes to the end.
    EXPECT_EQ(DownloadName::numbered(".env", 3), ".env 3");
}

TEST(DownloadName, ClaimsTheFirstFreeNameAndNeverTouchesAnExistingFile) {
    TempDir dir;
    std::ofstream(dir / "clip.mp4") << "first";
    std::ofstream(dir / "clip 1.mp4") << "second";
    fs::create_symlink(dir / "elsewhere", dir / "clip 2.mp4");  // dangling: still taken

    auto got = DownloadName::claim(dir.path(), "../clip.mp4");
    ASSERT_TRUE(got);
    // The "../" is dropped, then "clip.mp4", "clip 1.mp4" and the link "clip 2.mp4" are found
    // taken.
    EXPECT_EQ(*got, dir / "clip 3.mp4");
    EXPECT_TRUE(fs::is_regular_file(*got));
    EXPECT_EQ(fs::file_size(*got), 0u);
    // Creating the file through the dangling link would have made this target appear.
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    std::ifstream a(dir / "clip.mp4"), b(dir / "clip 1.mp4");
    std::string sa, sb;
    a >> sa;
    b >> sb;
    EXPECT_EQ(sa, "first");
    EXPECT_EQ(sb, "second");

    // Each claim takes its own name, also for the same suggestion in a row.
    EXPECT_EQ(DownloadName::claim(dir.path(), "clip.mp4"), dir / "clip 4.mp4");
    EXPECT_EQ(DownloadName::claim(dir.path(), "notes"), dir / "notes");
    EXPECT_EQ(DownloadName::claim(dir.path(), "notes"), dir / "notes 1");
    EXPECT_FALSE(DownloadName::claim(dir.path(), ".."));
    EXPECT_FALSE(DownloadName::claim(dir / "missing", "clip.mp4"));
}
