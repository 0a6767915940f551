// The drawn launcher tile, read back pixel by pixel.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "studio/gtk/DockPlateView.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;

namespace {

// Draws a plate once, at construction, into a 512 by 512 surface that it owns until it is
// destroyed; at() and alpha() then read from that surface.
struct Picture {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
    explicit Picture(const DockPlate& plate) {
        cairo_t* cr = cairo_create(s);
        DockPlateView::draw(cr, 512, 512, plate);
        cairo_destroy(cr);
        // Cairo may still hold back drawing, so the surface is flushed before its bytes are read
        // directly.
        cairo_surface_flush(s);
    }
    ~Picture() { cairo_surface_destroy(s); }
    // 0xRRGGBB of an opaque pixel.
    unsigned at(int x, int y) const {
        // Rows are stepped by the stride, which may be larger than 512 * 4. On a little-endian
        // machine ARGB32 lies in memory as B, G, R, A.
        const unsigned char* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
        return (p[2] << 16) | (p[1] << 8) | p[0];
    }
    // Colours are premultiplied, so a fully transparent pixel reads as black through at(); the
    // alpha tells it from a dark one.
    unsigned alpha(int x, int y) const {
        return cairo_image_surface_get_data(s)[y * cairo_image_surface_get_stride(s) + x * 4 + 3];
    }
};

// Ranges leave room for blending: 0x00e0ff counts as cyan, while 0x00c0ff does not because its
// green is too low.
bool cyan(unsigned c) { return ((c >> 16) & 0xff) < 0x80 && ((c >> 8) & 0xff) > 0xd0 && (c & 0xff) > 0xf0; }
bool red(unsigned c) { return ((c >> 16) & 0xff) > 0xf0 && ((c >> 8) & 0xff) < 0x70 && (c & 0xff) < 0x70; }

// Track geometry at 512: left edge, height and the row through its middle.
constexpr double kTrackX = 0.12 * 512 + 0.1 * 0.76 * 512;
// About 311.3 pixels. With a margin of 38.9 on both sides this fills the plate's width of 0.76 *
// 512 = 389.1.
constexpr double kTrackW = 0.8 * 0.76 * 512;
constexpr double kTrackH = 0.16 * 0.27 * 512;
// Measured up from the bottom edge: 512 - 63.5 - 11.1 gives row 437.
constexpr int kTrackRow = static_cast<int>(512 - (0.07 * 512 + 0.2 * 0.27 * 512) - kTrackH / 2);

}  // namespace

TEST(DockPlateView, BarPillAndPlate) {
    struct Case {
        DockPlate plate;
        double barEnd;  // 0: no bar
        bool pill;
    } cases[] = {
        {{42, true, "3"}, 0.42 * kTrackW, true},
        {{1, true, std::nullopt}, kTrackH, false},  // never narrower than the track is high
        {{std::nullopt, true, std::nullopt}, 0, false},
        {{std::nullopt, false, "2"}, 0, true},
    };
    for (const auto& c : cases) {
        Picture pic(c.plate);
        const int row = kTrackRow;
        // The bar's end is checked 4 pixels to either side. For 42 it lies at 100.4 + 130.7, so x
        // 227 must be cyan and x 235 must not.
        if (c.barEnd > 0) {
            EXPECT_TRUE(cyan(pic.at(static_cast<int>(kTrackX + c.barEnd - 4), row)));
            EXPECT_FALSE(cyan(pic.at(static_cast<int>(kTrackX + c.barEnd + 4), row)));
        } else {
            EXPECT_FALSE(cyan(pic.at(static_cast<int>(kTrackX + kTrackH), row)));
        }
        EXPECT_EQ(red(pic.at(495, 87)), c.pill);
        // The plate's dark body just inside its left edge.
        const int bx = static_cast<int>(0.12 * 512 + 12);
        // x is 73 here, left of the track that starts at 100, so the bar cannot colour this pixel.
        // The alpha check keeps an empty background from passing as dark.
        EXPECT_EQ(pic.alpha(bx, row) > 200 && pic.at(bx, row) < 0x202020, c.plate.showsPlate);
    }
}

TEST(DockPlateView, PngOfTheTileSaysWhetherItHadContent) {
    test::TempDir dir;
    auto& tile = DockTile::shared();
    // The tile is shared, so its state carries over. Allowing badges here keeps the result from
    // depending on a setting.
    tile.badgesAllowed = [] { return true; };
    tile.apply(DockState{true, 42, "3"});
    EXPECT_TRUE(DockPlateView::writePng(dir / "busy.png", tile));
    tile.apply(DockState());
    // False for an idle tile, yet the picture is written all the same, as the size check below
    // shows.
    EXPECT_FALSE(DockPlateView::writePng(dir / "idle.png", tile));
    for (const char* name : {"busy.png", "idle.png"}) {
        int w = 0, h = 0;
        ASSERT_TRUE(gdk_pixbuf_get_file_info((dir / name).c_str(), &w, &h)) << name;
        EXPECT_EQ(w, 512);
        EXPECT_EQ(h, 512);
    }
    // A failed write is false as well, so the return value alone does not tell it from an idle
    // tile; the file's absence does.
    EXPECT_FALSE(DockPlateView::writePng(dir / "missing/x.png", tile));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing/x.png"));
}
