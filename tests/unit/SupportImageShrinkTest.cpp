/*
 * Checks that pictures are turned into JPEGs that fit a byte cap, or refused when they cannot be.
 * The tests draw their own PNGs in memory, pass them to the shrinker directly or through the
 * budget fitting, then decode the result to compare its real size and colour with what was asked.
 * Noise pictures force the repeated downscaling, since they hardly compress. The HEIF test depends
 * on the machine's gdk-pixbuf loaders and skips itself without them.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <random>

#include "support/SupportImageShrink.hpp"
#include "support/SupportPayload.hpp"

using namespace ambrelle;
namespace S = SupportImageShrink;

namespace {

// A PNG of the given size: one colour, or noise (which no encoder can squeeze).
std::string png(int w, int h, bool alpha, guint32 rgba, bool noise = false) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    // The colour is read as red, green, blue, alpha from the top byte down: 0x3366ccff is 0x33,
    // 0x66, 0xcc and opaque. Noise then overwrites it all.
    gdk_pixbuf_fill(p, rgba);
    if (noise) {
        std::mt19937 rng(7);
        guchar* px = gdk_pixbuf_get_pixels(p);
        const int stride = gdk_pixbuf_get_rowstride(p), n = gdk_pixbuf_get_n_channels(p);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * n; ++x) px[y * stride + x] = static_cast<guchar>(rng());
    }
    gchar* buf = nullptr;
    gsize len = 0;
    gdk_pixbuf_save_to_buffer(p, &buf, &len, "png", nullptr, "compression", "1", nullptr);
    std::string out(buf, len);
    g_free(buf);
    g_object_unref(p);
    return out;
}

// The defaults are those of a failed decode: zero size and alpha set, so the tests' checks on size
// or on missing alpha fail instead of passing by accident.
struct Decoded {
    int w = 0, h = 0;
    bool alpha = true;
    guchar r = 0, g = 0, b = 0;  // the top-left pixel
};

Decoded decode(const std::string& data) {
    GInputStream* in = g_memory_input_stream_new_from_data(data.data(), static_cast<gssize>(data.size()), nullptr);
    GdkPixbuf* p = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
    g_object_unref(in);
    Decoded d;
    if (!p) return d;
    d.w = gdk_pixbuf_get_width(p);
    d.h = gdk_pixbuf_get_height(p);
    d.alpha = gdk_pixbuf_get_has_alpha(p);
    const guchar* px = gdk_pixbuf_get_pixels(p);
    d.r = px[0], d.g = px[1], d.b = px[2];
    g_object_unref(p);
    return d;
}

}  // namespace

TEST(SupportImageShrink, SizesNamesAndRefusals) {
    // An empty wantName means refusal, and the wanted sizes are then not looked at.
    struct Case {
        const char* name;
        std::string data;
        size_t cap;
        std::optional<std::string> wantName;
        int wantW, wantH;
    };
    // The first row is scaled to 2400 wide, so 3000 * 2400 / 5000 = 1440 high. The caps 16384 and
    // 16383 on the same picture pin the lowest cap that is accepted. The 300 by 200 picture is
    // refused despite a generous cap.
    const Case cases[] = {
        {"big.png", png(5000, 3000, false, 0x3366ccff), 4 << 20, "big.jpg", 2400, 1440},
        {"shot.png", png(1000, 800, false, 0x3366ccff), 4 << 20, "shot.jpg", 1000, 800},
        {"", png(400, 300, false, 0x3366ccff), 16384, "screenshot.jpg", 400, 300},
        {"a.b.png", png(400, 300, false, 0x3366ccff), 1 << 20, "a.b.jpg", 400, 300},
        {"tiny.png", png(300, 200, false, 0x3366ccff), 1 << 20, std::nullopt, 0, 0},
        {"under.png", png(400, 300, false, 0x3366ccff), 16383, std::nullopt, 0, 0},
        {"text.png", "not an image at all", 1 << 20, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        auto out = S::jpeg({c.name, c.data}, c.cap);
        ASSERT_EQ(out.has_value(), c.wantName.has_value()) << c.name;
        if (!out) continue;
        EXPECT_EQ(out->name, *c.wantName);
        EXPECT_EQ(out->kind(), "JPEG");
        EXPECT_LE(out->data.size(), c.cap);
        auto d = decode(out->data);
        EXPECT_EQ(d.w, c.wantW) << c.name;
        EXPECT_EQ(d.h, c.wantH) << c.name;
    }
}

TEST(SupportImageShrink, TransparencyTurnsWhite) {
    // Fully transparent black: dropping the alpha channel without blending onto white would give 0
    // for each colour.
    auto out = S::jpeg({"clear.png", png(640, 480, true, 0x00000000)}, 1 << 20);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->name, "clear.jpg");
    auto d = decode(out->data);
    EXPECT_FALSE(d.alpha);
    // Not exactly 255, as JPEG is lossy.
    EXPECT_GE(d.r, 250);
    EXPECT_GE(d.g, 250);
    EXPECT_GE(d.b, 250);
}

TEST(SupportImageShrink, StepsDownUntilTheCapIsMet) {
    const auto noisy = png(1600, 1200, false, 0, true);
    const size_t cap = 200 * 1024;
    auto out = S::jpeg({"noise.png", noisy}, cap);
    ASSERT_TRUE(out);
    EXPECT_LE(out->data.size(), cap);
    auto d = decode(out->data);
    // 1600 → 1200 → 900 → 675 → 506 → 379: one of the steps below the original.
    EXPECT_LT(d.w, 1600);
    EXPECT_GE(d.w, S::minSide);
    // Width to height stays 4 to 3. Rounding to whole pixels costs a little: 675 by 506 gives 2025
    // against 2024. The tolerance of 4 equals one pixel of height.
    EXPECT_NEAR(d.w * 3, d.h * 4, 4);
}

TEST(SupportImageShrink, AnOversizedPngIsFittedUnderTheImageLimit) {
    const auto noisy = png(1300, 1200, false, 0, true);
    // Makes sure that the picture starts over the limit, or the fitting would have nothing to do.
    ASSERT_GT(noisy.size(), SupportBudget::maxImageBytes);
    auto build = [](const std::vector<SupportAttachment>& as) {
        return SupportPayload::ticket("Crash", "It broke", "bug", std::nullopt, as,
                                      std::string(SupportBudget::placeholderID));
    };
    auto fitted = SupportBudget::fit({{"noise.png", noisy}}, build);
    ASSERT_TRUE(fitted);
    // The picture is made smaller, not left out.
    ASSERT_EQ(fitted->size(), 1u);
    EXPECT_EQ((*fitted)[0].name, "noise.jpg");
    EXPECT_LE((*fitted)[0].data.size(), SupportBudget::maxImageBytes);
    EXPECT_LE(decode((*fitted)[0].data).w, 1300);
}

TEST(SupportImageShrink, HeicWhereItsLoaderIsInstalled) {
    bool heif = false;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f; f = f->next) {
        gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
        heif = heif || std::string(name) == "heif";
        g_free(name);
    }
    // Frees only the list; the formats in it belong to gdk-pixbuf, unlike the names above, which
    // are copies.
    g_slist_free(formats);
    if (!heif) GTEST_SKIP() << "no HEIF loader for gdk-pixbuf on this machine";
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 640, 480);
    gdk_pixbuf_fill(p, 0x3366ccff);
    gchar* buf = nullptr;
    gsize len = 0;
    // Being able to read HEIF does not mean being able to write it, so a failed save skips the
    // test too.
    const bool saved = gdk_pixbuf_save_to_buffer(p, &buf, &len, "heif", nullptr, nullptr);
    g_object_unref(p);
    if (!saved) GTEST_SKIP() << "the HEIF loader cannot write";
    std::string data(buf, len);
    g_free(buf);
    auto out = S::jpeg({"photo.heic", data}, 1 << 20);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->name, "photo.jpg");
    EXPECT_EQ(decode(out->data).w, 640);
}
