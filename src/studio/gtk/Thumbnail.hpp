#pragma once
// Notification stills: a frame at half a second of a video, or the picture itself, at most 640
// pixels on the long side, written as a private JPEG (0600) into the user's own 0700 folder
// "ambrelle-notify" in the runtime folder; the notification removes it once closed.
// Safe to call off the main thread; decoding a video takes a while.
#include <filesystem>
#include <optional>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace ambrelle::Thumbnail {

inline constexpr int kMaxPixels = 640;

// Plain GdkPixbuf: usable on worker threads before any toolkit wrapper is set up.
using Still = std::shared_ptr<GdkPixbuf>;

// The still of a video or picture, scaled down to fit; null for any other kind of file.
Still still(const std::filesystem::path& file);
// The still written as a new JPEG file; none when there is no still or it cannot be written.
std::optional<std::filesystem::path> make(const std::filesystem::path& file);
// That folder, made when missing; none when it is not this user's alone.
std::optional<std::filesystem::path> folder();

}  // namespace ambrelle::Thumbnail
