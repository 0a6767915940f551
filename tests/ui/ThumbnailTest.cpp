// Notification stills from real pictures and clips.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "studio/gtk/Thumbnail.hpp"
#include "support/MediaFiles.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;

namespace {

// The colour at the middle of a still, as 0xRRGGBB.
unsigned middle(const Thumbnail::Still& pb) {
    // Goes down half the rows by rowstride, because rows may be padded beyond width times
    // channels, then half a row across. For a 640 by 360 still that is row 180, pixel 320.
    const guint8* p = gdk_pixbuf_get_pixels(pb.get()) + (gdk_pixbuf_get_height(pb.get()) / 2) * gdk_pixbuf_get_rowstride(pb.get()) +
                      (gdk_pixbuf_get_width(pb.get()) / 2) * gdk_pixbuf_get_n_channels(pb.get());
    // Only the first three channels are read, so a picture with alpha gives the same kind of
    // value.
    return (p[0] << 16) | (p[1] << 8) | p[2];
}

// Allows each channel to be off by up to 40, since scaling and lossy video shift colours a little.
// Against 0x20c040, a green of 0xa0 passes (192 - 160 = 32) and one of 0x90 does not (48).
bool near(unsigned a, unsigned b) {
    for (int shift : {16, 8, 0}) {
        // The casts to int matter: an unsigned difference below zero would wrap round to a huge
        // number.
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 40) return false;
    }
    return true;
}

}  // namespace

// The longer side is brought down to 640 and the other follows: 1280x720 is halved to 640x360, and
// 300x1200 becomes 160x640. A picture that already fits, such as 100x50, is not enlarged. The last
// row names a file that is never written.
TEST(Thumbnail, PicturesAreScaledDownToFitAndOtherFilesHaveNone) {
    TempDir dir;
    ASSERT_TRUE(test::writePicture(dir / "wide.png", 1280, 720, 0x20c040));
    ASSERT_TRUE(test::writePicture(dir / "tall.JPG", 300, 1200, 0x2040c0));
    ASSERT_TRUE(test::writePicture(dir / "small.png", 100, 50, 0xffffff));
    std::ofstream(dir / "sound.wav") << "RIFF....WAVE";
    std::ofstream(dir / "broken.png") << "not a picture";
    std::ofstream(dir / "notes.txt") << "x";
    std::ofstream(dir / "noext") << "x";

    struct Case {
        std::string name;
        int w, h;  // 0: no still
    } cases[] = {
        {"wide.png", 640, 360}, {"tall.JPG", 160, 640}, {"small.png", 100, 50}, {"sound.wav", 0, 0},
        {"broken.png", 0, 0},   {"notes.txt", 0, 0},    {"noext", 0, 0},        {"missing.png", 0, 0},
    };
    for (const auto& c : cases) {
        auto pb = Thumbnail::still(dir / c.name);
        if (c.w == 0) {
            EXPECT_FALSE(pb) << c.name;
            continue;
        }
        ASSERT_TRUE(pb) << c.name;
        EXPECT_EQ(gdk_pixbuf_get_width(pb.get()), c.w) << c.name;
        EXPECT_EQ(gdk_pixbuf_get_height(pb.get()), c.h) << c.name;
    }
    EXPECT_TRUE(near(middle(Thumbnail::still(dir / "wide.png")), 0x20c040));
}

// Red and blue differ by 255 in two channels, far beyond what near() allows, so a still from the
// wrong part of the clip cannot pass. The second name checks another container and an extension in
// capitals.
TEST(Thumbnail, AClipGivesItsFrameAtHalfASecond) {
    TempDir dir;
    for (const char* name : {"clip.webm", "CLIP.MKV"}) {
        ASSERT_TRUE(test::writeClip(dir / name, 1280, 720, 0xff0000, 0x0000ff, 10));
        auto pb = Thumbnail::still(dir / name);
        ASSERT_TRUE(pb) << name;
        EXPECT_EQ(gdk_pixbuf_get_width(pb.get()), 640) << name;
        EXPECT_EQ(gdk_pixbuf_get_height(pb.get()), 360) << name;
        EXPECT_TRUE(near(middle(pb), 0x0000ff)) << name << " gave " << std::hex << middle(pb);
    }
    // Shorter than half a second: the first frame rather than nothing.
    ASSERT_TRUE(test::writeClip(dir / "short.webm", 64, 64, 0x00ff00, 0x00ff00, 30));
    EXPECT_TRUE(Thumbnail::still(dir / "short.webm"));
}

namespace {
unsigned modeOf(const std::filesystem::path& p) {
    // Zeroed first, so a failed lstat yields mode 0, which matches none of the expected modes. As
    // lstat does not follow links, a link would report its own mode.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky: 0100600
    // becomes 0600.
    return st.st_mode & 07777;
}
}  // namespace

// The notify folder does not exist beforehand, so make has to create it, and with the right mode.
// A 2000x1000 picture comes out as 640x320.
TEST(Thumbnail, MakeWritesAJpegIntoTheNotifyFolder) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    ASSERT_TRUE(test::writePicture(dir / "big.png", 2000, 1000, 0x808080));
    auto jpg = Thumbnail::make(dir / "big.png");
    ASSERT_TRUE(jpg);
    EXPECT_EQ(jpg->parent_path(), dir / "ambrelle-notify");
    EXPECT_EQ(jpg->extension(), ".jpg");
    // Only this user may look at a render.
    EXPECT_EQ(modeOf(dir / "ambrelle-notify"), 0700u);
    EXPECT_EQ(modeOf(*jpg), 0600u);
    int w = 0, h = 0;
    // Recognises the format from the file's content, not from its extension. The returned format
    // belongs to GdkPixbuf and is not freed here.
    GdkPixbufFormat* fmt = gdk_pixbuf_get_file_info(jpg->c_str(), &w, &h);
    ASSERT_TRUE(fmt);
    EXPECT_STREQ(gdk_pixbuf_format_get_name(fmt), "jpeg");
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 320);
    EXPECT_NE(Thumbnail::make(dir / "big.png"), jpg) << "every still gets a file of its own";
    EXPECT_FALSE(Thumbnail::make(dir / "none.wav"));
}

// In both cases something already stands where the notify folder would go, and make must refuse to
// use it.
TEST(Thumbnail, AFolderOthersCanReachGetsNoStill) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"open to others", [](const std::filesystem::path& d) { std::filesystem::create_directory(d); ::chmod(d.c_str(), 0755); }},
        {"a link", [](const std::filesystem::path& d) {
             // The target is private, with mode 0700, so the link itself is the only reason left
             // to refuse.
             std::filesystem::create_directory(d.parent_path() / "real", d.parent_path());
             ::chmod((d.parent_path() / "real").c_str(), 0700);
             std::filesystem::create_directory_symlink(d.parent_path() / "real", d);
         }},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so what one case puts in place does not block the next.
        TempDir dir;
        ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
        ASSERT_TRUE(test::writePicture(dir / "big.png", 200, 100, 0x808080));
        c.make(dir / "ambrelle-notify");
        EXPECT_FALSE(Thumbnail::make(dir / "big.png")) << c.name;
    }
}

TEST(Thumbnail, TheStandInStudiosVideoJobGivesAStill) {
    TempDir dir;
    // Python prints an empty line when write_video returns nothing. Once the newlines are trimmed,
    // empty output means there is no clip, and the test is skipped.
    const std::string cmd = std::string("cd '") + AMBRELLE_SOURCE_RESOURCES + "/studio' && python3.11 -c " +
                            "\"import mlx_ltx_panel as m; print(m.write_video('" + dir.path().string() +
                            "', 'job-7') or '')\"";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (out.empty()) GTEST_SKIP() << "no video encoder installed for the stand-in studio";
    auto pb = Thumbnail::still(out);
    ASSERT_TRUE(pb) << out;
    // Already within the 640 limit, so the clip's own size comes back unscaled.
    EXPECT_EQ(gdk_pixbuf_get_width(pb.get()), 320);
    EXPECT_EQ(gdk_pixbuf_get_height(pb.get()), 192);
}
