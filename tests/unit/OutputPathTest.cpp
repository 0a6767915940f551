/*
 * Checks which paths named by the page OutputPath::file turns into a file. A small home is built
 * with real files, links and a pipe, and a table of path strings is run against it. The decision
 * rests on where the path ends up after links are resolved, so links leading out of the accepted
 * folders fail and links within them pass. The second test covers the case where the outputs
 * folder itself is a link.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "studio/OutputPath.hpp"
#include "support/TempDir.hpp"

using ambrelle::test::TempDir;
namespace fs = std::filesystem;

TEST(OutputPath, AcceptsOnlyRealFilesOfTheStudiosFolders) {
    TempDir dir;
    const fs::path home = dir / "home";
    for (const char* d : {"outputs/sub", "uploads", "state", "models"}) fs::create_directories(home / d);
    auto write = [](const fs::path& p) { std::ofstream(p) << "x"; };
    write(home / "outputs/clip.mp4");
    write(home / "outputs/sub/still.png");
    write(home / "uploads/face.jpg");
    write(home / "state/remote-master.key");
    write(home / "support-token");
    write(dir / "outside.png");
    // The links sit inside outputs but differ in their target: the key, the system file and the
    // state folder lie outside the accepted folders, while alias.mp4 points back to a clip within
    // them.
    fs::create_symlink(home / "state/remote-master.key", home / "outputs/key.mp4");
    fs::create_symlink("/etc/passwd", home / "outputs/passwd.png");
    fs::create_symlink(home / "outputs/clip.mp4", home / "outputs/alias.mp4");
    fs::create_directory_symlink(home / "state", home / "outputs/statelink");
    ::mkfifo((home / "outputs/pipe.mp4").c_str(), 0600);

    const std::string h = home.string();
    // A dot or a doubled slash is harmless, but a parent step is refused even in sub/../clip.mp4,
    // which would land on an accepted file. The NUL row ends in .png only after the NUL, and the
    // last row shares the home's text as a prefix without lying inside it. Folders and pipes fail
    // because they are not regular files.
    struct Case {
        std::string path;
        bool accepted;
    } cases[] = {
        {h + "/outputs/clip.mp4", true},
        {h + "/outputs/sub/still.png", true},
        {h + "/outputs/./sub//still.png", true},
        {h + "/uploads/face.jpg", true},
        {h + "/outputs/alias.mp4", true},
        {"outputs/clip.mp4", false},
        {"", false},
        {h + "/outputs/../state/remote-master.key", false},
        {h + "/outputs/sub/../clip.mp4", false},
        {h + "/outputs/clip.mp4" + std::string(1, '\0') + ".png", false},
        {h + "/outputs/sub", false},
        {h + "/outputs/missing.mp4", false},
        {(dir / "outside.png").string(), false},
        {h + "/support-token", false},
        {h + "/state/remote-master.key", false},
        {h + "/outputs/key.mp4", false},
        {h + "/outputs/passwd.png", false},
        {h + "/outputs/statelink/remote-master.key", false},
        {h + "/outputs/pipe.mp4", false},
        {h + "x/outputs/clip.mp4", false},
    };
    for (const auto& c : cases) {
        auto got = ambrelle::OutputPath::file(c.path, home);
        EXPECT_EQ(got.has_value(), c.accepted) << c.path;
    }
    // The answer is the resolved file, not the name the page used.
    EXPECT_EQ(*ambrelle::OutputPath::file(h + "/outputs/alias.mp4", home), fs::canonical(home / "outputs/clip.mp4"));
}

// The file resolves to drive/renders, outside the home, so the outputs folder has to be resolved
// as well before the two are compared.
TEST(OutputPath, FollowsAnOutputsFolderThatIsItselfALink) {
    TempDir dir;
    fs::create_directories(dir / "drive/renders");
    fs::create_directories(dir / "home");
    std::ofstream(dir / "drive/renders/a.png") << "x";
    fs::create_directory_symlink(dir / "drive/renders", dir / "home/outputs");
    EXPECT_TRUE(ambrelle::OutputPath::file((dir / "home/outputs/a.png").string(), dir / "home"));
}
