/*
 * Shrinks a picture until its JPEG fits a byte limit. For a given size it decodes the source
 * afresh, turns it upright, lays it on white and tries the qualities from best to worst, then goes
 * a quarter smaller. Pixbufs are reference counted, and the loop drops each one on its failure
 * paths as well as on success.
 */
#include "support/SupportImageShrink.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <filesystem>

namespace ambrelle::SupportImageShrink {

namespace {

struct Size {
    int w = 0, h = 0;
};

// Scaled while decoding where the format allows, so a large image is never held at full size.
GdkPixbuf* thumbnail(const std::string& data, int side) {
    // The stream reads the string's bytes without copying them, so data must outlive it.
    GInputStream* in = g_memory_input_stream_new_from_data(data.data(), static_cast<gssize>(data.size()), nullptr);
    GdkPixbuf* scaled = gdk_pixbuf_new_from_stream_at_scale(in, side, side, TRUE, nullptr, nullptr);
    g_object_unref(in);
    if (!scaled) return nullptr;
    // The orientation has to be applied to the pixels because encode writes no orientation tag.
    GdkPixbuf* turned = gdk_pixbuf_apply_embedded_orientation(scaled);
    g_object_unref(scaled);
    return turned;
}

std::string stem(const std::string& name) {
    std::string s = std::filesystem::path(name).stem().string();
    return s.empty() ? "screenshot" : s;
}

}  // namespace

std::pair<int, int> pixelSize(const std::string& data) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    Size size;
    void (*prepared)(GdkPixbufLoader*, int, int, gpointer) = [](GdkPixbufLoader*, int w, int h, gpointer p) {
        *static_cast<Size*>(p) = {w, h};
    };
    g_signal_connect(loader, "size-prepared", G_CALLBACK(prepared), &size);
    // Only as much as the header takes.
    constexpr size_t step = 16 * 1024;
    for (size_t at = 0; at < data.size() && size.w == 0 && size.h == 0; at += step) {
        const size_t n = std::min(step, data.size() - at);
        if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data() + at), n, nullptr)) break;
    }
    // A loader must be closed before its last reference goes. The error from stopping partway
    // through the image is ignored, since just the size is wanted.
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return {std::max(size.w, 0), std::max(size.h, 0)};
}

GdkPixbuf* flatten(GdkPixbuf* image) {
    if (!image) return nullptr;
    const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
    GdkPixbuf* out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    if (!out) return nullptr;
    gdk_pixbuf_fill(out, 0xffffffffu);
    // Drawn one to one over the white fill; the caller still owns its reference to image.
    gdk_pixbuf_composite(image, out, 0, 0, w, h, 0, 0, 1, 1, GDK_INTERP_HYPER, 255);
    return out;
}

std::optional<std::string> encode(GdkPixbuf* image, int quality) {
    gchar* buf = nullptr;
    gsize len = 0;
    const std::string q = std::to_string(quality);
    if (!gdk_pixbuf_save_to_buffer(image, &buf, &len, "jpeg", nullptr, "quality", q.c_str(), nullptr)) return std::nullopt;
    std::string out(buf, len);
    g_free(buf);
    return out;
}

std::optional<SupportAttachment> jpeg(const SupportAttachment& attachment, std::size_t maxBytes) {
    if (maxBytes < minBytes) return std::nullopt;
    const auto [w, h] = pixelSize(attachment.data);
    const int longSide = std::max(w, h);
    // An unknown size starts at 2400 and a smaller known one at its own long side. A long side
    // from 1 to 319 gives none at the next check.
    int side = longSide >= 1 && longSide < maxSide ? longSide : maxSide;
    if (side < minSide) return std::nullopt;
    for (;;) {
        GdkPixbuf* thumb = thumbnail(attachment.data, side);
        if (!thumb) return std::nullopt;
        GdkPixbuf* flat = flatten(thumb);
        g_object_unref(thumb);
        if (!flat) return std::nullopt;
        for (int q : qualities) {
            auto bytes = encode(flat, q);
            if (bytes && bytes->size() <= maxBytes) {
                g_object_unref(flat);
                return SupportAttachment{stem(attachment.name) + ".jpg", std::move(*bytes)};
            }
        }
        g_object_unref(flat);
        // Integer division rounds down: 2400, 1800, 1350, 1012, 759, 569, 426, then 319, which is
        // under the minimum, so there are at most 21 encodings.
        side = side * 3 / 4;
        if (side < minSide) return std::nullopt;
    }
}

}  // namespace ambrelle::SupportImageShrink
