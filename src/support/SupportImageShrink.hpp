#pragma once
// Screenshots re-encoded as JPEG to fit a byte cap: at most 2400 pixels on the long side, stepping
// down by a quarter to 320, qualities 85, 70 and 55; transparent parts come out white. Reads any
// format gdk-pixbuf has a loader for (PNG, JPEG, and HEIC where its loader is installed).
#include <cstddef>
#include <optional>
#include <string>

#include "support/SupportAttachment.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

namespace ambrelle::SupportImageShrink {

inline constexpr std::size_t minBytes = 16384;
inline constexpr int maxSide = 2400;
inline constexpr int minSide = 320;
inline constexpr int qualities[] = {85, 70, 55};

// A JPEG of at most `maxBytes` named like the source with ".jpg", or none.
std::optional<SupportAttachment> jpeg(const SupportAttachment& attachment, std::size_t maxBytes);
// An opaque copy on white without an alpha channel (a new reference), or null.
GdkPixbuf* flatten(GdkPixbuf* image);
// The image as one JPEG at `quality` (0 to 100), or none.
std::optional<std::string> encode(GdkPixbuf* image, int quality);
// The pixel width and height of the first image in `data`, read from its header; 0, 0 when unknown.
std::pair<int, int> pixelSize(const std::string& data);

}  // namespace ambrelle::SupportImageShrink
