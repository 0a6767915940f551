// Screenshots taken in from files: small PNG and JPEG files as they are, the rest re-encoded.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "platform/AtomicFile.hpp"
#include "support/SupportCenter.hpp"
#include "support/SupportImageShrink.hpp"

namespace ambrelle::SupportImages {

std::optional<std::string> jpeg(const std::string& image, int maxSide) {
    auto [w, h] = SupportImageShrink::pixelSize(image);
    if (w <= 0 || h <= 0 || maxSide <= 0) return std::nullopt;
    const double scale = std::min(static_cast<double>(maxSide) / std::max(w, h), 1.0);
    const int nw = std::max(1, static_cast<int>(w * scale)), nh = std::max(1, static_cast<int>(h * scale));
    GInputStream* in = g_memory_input_stream_new_from_data(image.data(), static_cast<gssize>(image.size()), nullptr);
    GdkPixbuf* scaled = gdk_pixbuf_new_from_stream_at_scale(in, nw, nh, FALSE, nullptr, nullptr);
    g_object_unref(in);
    if (!scaled) return std::nullopt;
    // JPEG has no alpha: transparent parts come out white.
    GdkPixbuf* flat = SupportImageShrink::flatten(scaled);
    g_object_unref(scaled);
    if (!flat) return std::nullopt;
    auto out = SupportImageShrink::encode(flat, 85);
    g_object_unref(flat);
    return out;
}

std::optional<SupportAttachment> load(const std::filesystem::path& file) {
    std::error_code ec;
    // Only a regular file: a pipe or a device would never end.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::string bytes;
    if (!platform::readFile(file, bytes) || bytes.empty()) return std::nullopt;
    std::string stem = file.stem().string();
    if (stem.empty()) stem = "screenshot";
    const bool png = bytes.compare(0, 4, "\x89PNG") == 0;
    const bool jpg = bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
    if ((png || jpg) && bytes.size() <= keepBytes) return SupportAttachment{stem + (png ? ".png" : ".jpg"), std::move(bytes)};
    auto encoded = jpeg(bytes, maxSide);
    if (!encoded) return std::nullopt;
    return SupportAttachment{stem + ".jpg", std::move(*encoded)};
}

}  // namespace ambrelle::SupportImages
