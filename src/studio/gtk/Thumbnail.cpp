/*
 * Turns a video or picture file into a small JPEG still on disk. The file's extension chooses the
 * decoder, GStreamer for videos and gdk-pixbuf for pictures, and both yield an owned pixbuf within
 * the size limit or null. Writing comes last: the still must exist and the private folder must
 * pass its checks before anything is encoded and stored under a random name. A failure at any
 * stage gives an empty result instead of an exception or a message.
 */
#include "studio/gtk/Thumbnail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <mutex>
#include <string>

namespace ambrelle::Thumbnail {

namespace {

enum class Kind { video, image, other };

Kind kindOf(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    for (auto& c : ext) c = static_cast<char>(g_ascii_tolower(c));
    // An extension that is empty or a lone dot names no type.
    if (ext.size() < 2) return Kind::other;
    // By name only, like the extension-based type lookup it stands for.
    gboolean uncertain = FALSE;
    // No file data is passed, so the contents play no part. For "CLIP.MP4" the guess is made on
    // "x.mp4", which normally yields video/mp4.
    gchar* type = g_content_type_guess(("x" + ext).c_str(), nullptr, 0, &uncertain);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    const std::string m = mime ? mime : "";
    g_free(mime);
    g_free(type);
    if (m.rfind("video/", 0) == 0) return Kind::video;
    if (m.rfind("image/", 0) == 0) return Kind::image;
    return Kind::other;
}

// The caller gets a reference of its own in both cases, so it releases source and result
// separately even when they are the same pixbuf. 1920x1080 is scaled by 1/3 to 640x360; for 4000x2
// the height would round to 0, so it is held at 1.
GdkPixbuf* fitted(GdkPixbuf* src) {
    const int w = gdk_pixbuf_get_width(src), h = gdk_pixbuf_get_height(src);
    if (w <= kMaxPixels && h <= kMaxPixels) return GDK_PIXBUF(g_object_ref(src));
    const double s = static_cast<double>(kMaxPixels) / std::max(w, h);
    return gdk_pixbuf_scale_simple(src, std::max(1, static_cast<int>(w * s + 0.5)),
                                   std::max(1, static_cast<int>(h * s + 0.5)), GDK_INTERP_BILINEAR);
}

// Waits for the pipeline to settle after a state change or a seek; false on an error.
bool settle(GstElement* pipeline) {
    // Waits at most 30 seconds. A change still pending after that counts as failure, as does an
    // error.
    return gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
}

GdkPixbuf* videoFrame(const std::filesystem::path& file) {
    // Stills may be made on several worker threads at once, so GStreamer is initialized under
    // call_once.
    static std::once_flag once;
    std::call_once(once, [] { gst_init_check(nullptr, nullptr, nullptr); });
    GError* err = nullptr;
    // The caps force packed 8-bit RGB with square pixels, which is the layout the row copy below
    // relies on. videoflip turns the frame as the video's orientation tag asks, and sync=false
    // avoids waiting on the clock.
    GstElement* pipeline = gst_parse_launch(
        "filesrc name=src ! decodebin ! videoconvert ! videoflip video-direction=auto ! videoscale ! "
        "video/x-raw,format=RGB,pixel-aspect-ratio=1/1 ! appsink name=sink sync=false max-buffers=1",
        &err);
    if (!pipeline) {
        g_clear_error(&err);
        return nullptr;
    }
    g_clear_error(&err);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_object_set(src, "location", file.c_str(), nullptr);

    GdkPixbuf* out = nullptr;
    // Going to PAUSED decodes just far enough to hold one frame in the sink, without playing the
    // clip.
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (settle(pipeline)) {
        gint64 duration = -1;
        // This is 500,000,000 ns. A clip of exactly that length also keeps its first frame, while
        // one of unknown length still tries the seek.
        const gint64 at = GST_SECOND / 2;
        // A clip shorter than the wanted moment gives its first frame.
        if (!gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) || duration > at) {
            if (gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at)) {
                // The flushing seek discards the first frame, so the pipeline has to settle again
                // before the new one is pulled.
                settle(pipeline);
            }
        }
        if (GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 10 * GST_SECOND)) {
            GstVideoInfo info;
            GstBuffer* buf = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buf &&
                gst_buffer_map(buf, &map, GST_MAP_READ)) {
                const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
                const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
                // The buffer must cover every row before rows are copied from it.
                if (w > 0 && h > 0 && map.size >= static_cast<gsize>(stride) * h) {
                    GdkPixbuf* frame = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
                    const int dstStride = gdk_pixbuf_get_rowstride(frame);
                    guchar* dst = gdk_pixbuf_get_pixels(frame);
                    // Rows are copied singly because the two strides may differ through padding:
                    // 638 pixels take 1914 bytes, but a row aligned to four bytes takes 1916.
                    for (int y = 0; y < h; ++y) memcpy(dst + y * dstStride, map.data + y * stride, w * 3);
                    out = fitted(frame);
                    g_object_unref(frame);
                }
                gst_buffer_unmap(buf, &map);
            }
            gst_sample_unref(sample);
        }
    }
    // GStreamer requires an element to be in the NULL state before its last reference goes. The
    // lookups by name returned references too, so source and sink are released as well.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return out;
}

GdkPixbuf* picture(const std::filesystem::path& file) {
    GError* err = nullptr;
    GdkPixbuf* raw = gdk_pixbuf_new_from_file(file.c_str(), &err);
    g_clear_error(&err);
    if (!raw) return nullptr;
    // This returns a new reference even when no turn is needed, so the raw picture is always
    // released separately.
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(raw);
    g_object_unref(raw);
    if (!upright) return nullptr;
    GdkPixbuf* out = fitted(upright);
    g_object_unref(upright);
    return out;
}

}  // namespace

Still still(const std::filesystem::path& file) {
    GdkPixbuf* pb = nullptr;
    switch (kindOf(file)) {
    case Kind::video: pb = videoFrame(file); break;
    case Kind::image: pb = picture(file); break;
    case Kind::other: break;
    }
    if (!pb) return nullptr;
    // The shared pointer takes over the one reference and releases it with g_object_unref.
    return Still(pb, g_object_unref);
}

std::optional<std::filesystem::path> folder() {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    // The runtime folder is used only when it is an absolute path; otherwise the user's cache
    // folder serves as the base.
    const std::filesystem::path base = runtime && *runtime == '/' ? runtime : g_get_user_cache_dir();
    const std::filesystem::path dir = base / "ambrelle-notify";
    g_mkdir_with_parents(base.c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    // The mkdir result is ignored because the folder may already exist; the checks decide. lstat
    // does not follow a symbolic link, so a link in the folder's place is refused. Mode 0755
    // leaves 055 after the mask and is refused, while 0700 leaves 0.
    struct stat st {};
    // Renders are private: a folder someone else made or can look into is not used.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077))
        return std::nullopt;
    return dir;
}

std::optional<std::filesystem::path> make(const std::filesystem::path& file) {
    auto pb = still(file);
    if (!pb) return std::nullopt;
    const auto dir = folder();
    if (!dir) return std::nullopt;
    GdkPixbuf* flat = pb.get();
    GdkPixbuf* opaque = nullptr;
    if (gdk_pixbuf_get_has_alpha(flat)) {
        // JPEG has no alpha: lay the picture on white.
        opaque = gdk_pixbuf_composite_color_simple(flat, gdk_pixbuf_get_width(flat), gdk_pixbuf_get_height(flat),
                                                   GDK_INTERP_NEAREST, 255, 8, 0xffffff, 0xffffff);
        flat = opaque;
    }
    gchar* data = nullptr;
    gsize size = 0;
    GError* err = nullptr;
    // A failed composite leaves `flat` null, which ends here as not encoded.
    const bool encoded = flat && gdk_pixbuf_save_to_buffer(flat, &data, &size, "jpeg", &err, "quality", "85", nullptr);
    g_clear_error(&err);
    if (opaque) g_object_unref(opaque);
    if (!encoded) return std::nullopt;
    gchar* uuid = g_uuid_string_random();
    const auto target = *dir / (std::string(uuid) + ".jpg");
    g_free(uuid);
    bool ok = false;
    // O_EXCL makes the open fail if the name already exists, so an existing file is never
    // overwritten.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        size_t done = 0;
        while (done < size) {
            // write may take only part of the data, so the loop goes on from what was accepted and
            // repeats a call interrupted by a signal.
            ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ok = done == size && ::close(fd) == 0;
        if (!ok) ::unlink(target.c_str());
    }
    g_free(data);
    if (!ok) return std::nullopt;
    return target;
}

}  // namespace ambrelle::Thumbnail
