/*
 * Makes small media files on disk, each function reporting by its bool whether the job succeeded.
 * A picture is one filled pixbuf saved in a single call, while a clip is thirty raw frames pushed
 * through an encoding pipeline that must run to the end of its stream. The functions do not depend
 * on each other, and the clip needs the GStreamer elements named in its pipeline string to be
 * installed at run time.
 */
#pragma once
// Real media files for window tests, made with GStreamer and gdk-pixbuf. Header only: the
// headless test support does not link either library.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace ambrelle::test {

// A picture of one colour (0xRRGGBB); the format follows the extension.
inline bool writePicture(const std::filesystem::path& file, int width, int height, unsigned rgb) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    // The fill colour is 0xRRGGBBAA, so the colour moves up a byte and gets full alpha: 0x102030
    // becomes 0x102030ff.
    gdk_pixbuf_fill(pb, (rgb << 8) | 0xff);
    // The match is exact, so any other extension, even ".PNG", gives a JPEG.
    const std::string type = file.extension() == ".png" ? "png" : "jpeg";
    const bool ok = gdk_pixbuf_save(pb, file.c_str(), type.c_str(), nullptr, nullptr);
    g_object_unref(pb);
    return ok;
}

// A one-second WebM (VP8) clip at 30 frames a second: frames before `split` in colour `before`,
// the rest in `after`.
inline bool writeClip(const std::filesystem::path& file, int width, int height, unsigned before, unsigned after,
                      int split = 15) {
    gst_init_check(nullptr, nullptr, nullptr);
    GstElement* pipeline = gst_parse_launch(
        "appsrc name=in format=time ! videoconvert ! vp8enc deadline=1 ! webmmux ! filesink name=out", nullptr);
    if (!pipeline) return false;
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(out, "location", file.c_str(), nullptr);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "width", G_TYPE_INT, width,
                                        "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
    g_object_set(in, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Raw RGB rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes
    // 16. Unpadded rows would not match the layout that the caps imply.
    const int stride = (width * 3 + 3) & ~3;
    for (int i = 0; i < 30; ++i) {
        const unsigned c = i < split ? before : after;
        GstBuffer* buf = gst_buffer_new_allocate(nullptr, static_cast<gsize>(stride) * height, nullptr);
        GstMapInfo map;
        gst_buffer_map(buf, &map, GST_MAP_WRITE);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                guint8* p = map.data + y * stride + x * 3;
                p[0] = (c >> 16) & 0xff, p[1] = (c >> 8) & 0xff, p[2] = c & 0xff;
            }
        }
        gst_buffer_unmap(buf, &map);
        // Times come from the frame number, not from a running sum, so rounding does not add up;
        // frame 15 starts at exactly half a second.
        GST_BUFFER_PTS(buf) = gst_util_uint64_scale(i, GST_SECOND, 30);
        GST_BUFFER_DURATION(buf) = gst_util_uint64_scale(1, GST_SECOND, 30);
        // The push takes ownership of the buffer, so there is no unref here.
        gst_app_src_push_buffer(GST_APP_SRC(in), buf);
    }
    // The muxer can only complete the file once it sees the end of the stream, hence the wait for
    // EOS before the pipeline is shut down.
    gst_app_src_end_of_stream(GST_APP_SRC(in));
    GstBus* bus = gst_element_get_bus(pipeline);
    // A null message means that 30 seconds passed without an end or an error, which counts as
    // failure.
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    return ok;
}

}  // namespace ambrelle::test
