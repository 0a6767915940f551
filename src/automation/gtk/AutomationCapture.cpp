/*
 * Renders windows into PNG files in two ways. For a single window the widgets are rendered at
 * once, page pictures are requested from WebKit where the scene calls for them, and the layers are
 * joined and written when the last has arrived; a shared context carries references, images and
 * the callback across that wait. For a film frame the visible windows are drawn at their places on
 * one canvas, without page pictures and without waiting. Both work on GTK widgets and so belong on
 * the main thread.
 */
#include "automation/gtk/AutomationCapture.hpp"

#include <unistd.h>

#include <webkit/webkit.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "automation/AutomationText.hpp"
#include "automation/gtk/AutomationWindows.hpp"
#include "platform/AtomicFile.hpp"

namespace ambrelle::AutomationCapture {

namespace {

namespace W = AutomationWindows;

// Owns one reference to a texture, or nothing. The constructor takes over the caller's reference
// without adding one, so a borrowed texture must be referenced before it is handed in.
struct TextureRef {
    GdkTexture* t = nullptr;
    explicit TextureRef(GdkTexture* tex = nullptr) : t(tex) {}
    TextureRef(const TextureRef&) = delete;
    TextureRef& operator=(const TextureRef&) = delete;
    TextureRef(TextureRef&& o) noexcept : t(std::exchange(o.t, nullptr)) {}
    TextureRef& operator=(TextureRef&& o) noexcept {
        // Without this test a move onto itself would release the texture and then keep the stale
        // pointer.
        if (this != &o) {
            if (t) g_object_unref(t);
            t = std::exchange(o.t, nullptr);
        }
        return *this;
    }
    ~TextureRef() {
        if (t) g_object_unref(t);
    }
};

// Renders a node with the window's own renderer, or a software one when it has none.
GdkTexture* renderNode(GskRenderNode* node, double w, double h, GtkWidget* near) {
    GskRenderer* r = nullptr;
    if (near) {
        if (GtkNative* n = gtk_widget_get_native(near)) r = gtk_native_get_renderer(n);
    }
    // Set only when the renderer is made here; that one is unrealized and released at the end,
    // while the window's own is merely borrowed.
    GskRenderer* own = nullptr;
    if (!r) {
        own = gsk_cairo_renderer_new();
        if (!gsk_renderer_realize(own, nullptr, nullptr)) {
            g_object_unref(own);
            return nullptr;
        }
        r = own;
    }
    graphene_rect_t area = GRAPHENE_RECT_INIT(0.f, 0.f, static_cast<float>(w), static_cast<float>(h));
    GdkTexture* t = gsk_renderer_render_texture(r, node, &area);
    if (own) {
        gsk_renderer_unrealize(own);
        g_object_unref(own);
    }
    return t;
}

// What the widget drew last time it was shown, as a texture of w by h.
GdkTexture* renderWidget(GtkWidget* widget, int w, int h) {
    // A widget that has not been laid out has no size, and there is nothing to render.
    if (w <= 0 || h <= 0) return nullptr;
    GdkPaintable* p = gtk_widget_paintable_new(widget);
    GtkSnapshot* s = gtk_snapshot_new();
    gdk_paintable_snapshot(p, GDK_SNAPSHOT(s), w, h);
    // This consumes the snapshot and gives null when nothing was drawn, which the caller sees as a
    // missing texture.
    GskRenderNode* node = gtk_snapshot_free_to_node(s);
    g_object_unref(p);
    if (!node) return nullptr;
    GdkTexture* t = renderNode(node, w, h, widget);
    gsk_render_node_unref(node);
    return t;
}

// The state of one window picture. The pending page callbacks share it, and it goes away with the
// last of them. It holds its own references to the widgets, so their pointers stay valid even if
// the window is closed while WebKit is still at work.
struct Ctx {
    GtkWindow* window = nullptr;
    GtkWidget* content = nullptr;
    GtkWidget* studio = nullptr;
    TextureRef native;
    TextureRef studioImage;
    std::vector<std::pair<GtkWidget*, TextureRef>> panels;
    size_t waiting = 0;
    Scene scene;
    bool nativeOver = false;
    std::filesystem::path path;
    Done done;
    int width = 0, height = 0;

    ~Ctx() {
        for (auto& [view, img] : panels) g_object_unref(view);
        if (studio) g_object_unref(studio);
        if (content) g_object_unref(content);
        if (window) g_object_unref(window);
    }
};

// Asked when the layers are joined, not when the page was requested: by then a view may be hidden
// or sit in another window, and its rectangle would mean nothing here.
bool inWindowAndShowing(GtkWidget* w, const Ctx& c) {
    return w && gtk_widget_get_root(w) == GTK_ROOT(c.window) && W::showing(w);
}

// The widget's rectangle in the content's coordinates (GTK's are top-down already).
bool rectIn(GtkWidget* w, const Ctx& c, graphene_rect_t& out) {
    return gtk_widget_compute_bounds(w, c.content, &out);
}

// Draws from the bottom up: widgets, studio page, panel pages. With nativeOver the first two
// change places. Each way out calls done once.
void compose(const std::shared_ptr<Ctx>& c) {
    graphene_rect_t full = GRAPHENE_RECT_INIT(0.f, 0.f, static_cast<float>(c->width), static_cast<float>(c->height));
    GtkSnapshot* s = gtk_snapshot_new();
    if (!c->nativeOver) gtk_snapshot_append_texture(s, c->native.t, &full);
    // The view's place is checked afresh, but the scene is the one recorded when the picture was
    // asked for.
    if (c->studioImage.t && inWindowAndShowing(c->studio, *c) && c->scene.studioSection && !c->scene.panelShown) {
        graphene_rect_t r;
        if (rectIn(c->studio, *c, r)) gtk_snapshot_append_texture(s, c->studioImage.t, &r);
    }
    if (c->nativeOver) gtk_snapshot_append_texture(s, c->native.t, &full);
    for (auto& [view, img] : c->panels) {
        graphene_rect_t r, visible;
        if (!inWindowAndShowing(view, *c) || !rectIn(view, *c, r)) continue;
        if (graphene_rect_intersection(&r, &full, &visible)) gtk_snapshot_append_texture(s, img.t, &visible);
    }
    GskRenderNode* node = gtk_snapshot_free_to_node(s);
    GBytes* png = nullptr;
    if (node) {
        TextureRef picture(renderNode(node, c->width, c->height, c->content));
        gsk_render_node_unref(node);
        if (picture.t) png = gdk_texture_save_to_png_bytes(picture.t);
    }
    // Covers an empty drawing, a failed rendering and a failed encoding alike; all are answered
    // with "encode".
    if (!png) {
        c->done(false, "encode");
        return;
    }
    gsize size = 0;
    // The bytes belong to png, so they must be written before it is released.
    const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
    std::string error;
    bool wrote = platform::writeFileAtomically(c->path, std::string_view(data, size), 0644, &error);
    g_bytes_unref(png);
    if (!wrote) {
        c->done(false, error.empty() ? "cannot write " + c->path.string() : error);
        return;
    }
    c->done(true, std::to_string(c->width) + "x" + std::to_string(c->height));
}

using SnapshotArrived = std::function<void(GdkTexture*)>;

void pageSnapshot(GtkWidget* view, SnapshotArrived arrived) {
    // The C callback carries a single pointer, so the function travels on the heap; the callback
    // puts it in a unique_ptr, which frees it after the call.
    auto* slot = new SnapshotArrived(std::move(arrived));
    webkit_web_view_get_snapshot(
        WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<SnapshotArrived> fn(static_cast<SnapshotArrived*>(data));
            GError* error = nullptr;
            GdkTexture* t = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // The error's text is dropped: a failed page arrives as a null texture and the picture
            // is made without it.
            if (error) g_error_free(error);
            (*fn)(t);  // takes the texture, which may be null
        },
        slot);
}

}  // namespace

// Takes one of three ways: the studio page alone, the web views of a panel, or no page at all, in
// which case the picture is composed before this returns.
void snapshot(GtkWindow* window, const Scene& scene, bool nativeOver, const std::filesystem::path& path, Done done) {
    GtkWidget* content = window ? gtk_window_get_child(window) : nullptr;
    if (!content) {
        done(false, "no window");
        return;
    }
    auto c = std::make_shared<Ctx>();
    c->window = GTK_WINDOW(g_object_ref(window));
    c->content = GTK_WIDGET(g_object_ref(content));
    c->scene = scene;
    c->nativeOver = nativeOver;
    c->path = path;
    c->done = std::move(done);
    c->width = gtk_widget_get_width(content);
    c->height = gtk_widget_get_height(content);
    // Rendered before any page is requested, so the widgets appear as they were at the time of the
    // command. Without this layer there is no picture.
    c->native = TextureRef(renderWidget(content, c->width, c->height));
    if (!c->native.t) {
        c->done(false, "no bitmap");
        return;
    }
    if (scene.studioView) c->studio = GTK_WIDGET(g_object_ref(scene.studioView));

    std::vector<GtkWidget*> panelViews;
    if (scene.panelShown) panelViews = W::visibleWebViews(content, scene.studioView);

    if (c->studio && gtk_widget_get_root(c->studio) == GTK_ROOT(window) && scene.studioSection && !scene.panelShown) {
        pageSnapshot(c->studio, [c](GdkTexture* t) {
            c->studioImage = TextureRef(t);
            compose(c);
        });
        return;
    }
    if (!panelViews.empty()) {
        // Set to the full number before the first request. Failed pages count down too, so with
        // three views the third arrival composes the picture whether or not all succeeded.
        c->waiting = panelViews.size();
        for (GtkWidget* v : panelViews) {
            // Held until the view's own callback has run; a view that gave a texture gets a second
            // reference there, which the context releases.
            g_object_ref(v);
            pageSnapshot(v, [c, v](GdkTexture* t) {
                if (t) c->panels.emplace_back(GTK_WIDGET(g_object_ref(v)), TextureRef(t));
                g_object_unref(v);
                if (--c->waiting == 0) compose(c);
            });
        }
        return;
    }
    compose(c);
}

void filmFrame(const std::filesystem::path& dir) {
    auto frames = W::visibleFramesBackToFront();
    if (frames.empty()) return;
    // The union of the windows. One at (100, 50) of 800 by 600 and one at (700, 500) of 400 by 300
    // reach from (100, 50) to (1100, 800): the canvas is 1000 by 750 and the second window lands
    // at (600, 450).
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (const auto& f : frames) {
        minX = std::min(minX, f.x);
        minY = std::min(minY, f.y);
        maxX = std::max(maxX, f.x + f.width);
        maxY = std::max(maxY, f.y + f.height);
    }
    const int width = maxX - minX, height = maxY - minY;
    GtkSnapshot* s = gtk_snapshot_new();
    GdkRGBA grey{0.12f, 0.12f, 0.12f, 1.f};
    graphene_rect_t full = GRAPHENE_RECT_INIT(0.f, 0.f, static_cast<float>(width), static_cast<float>(height));
    gtk_snapshot_append_color(s, &grey, &full);
    std::vector<TextureRef> keep;
    for (const auto& f : frames) {
        TextureRef t(renderWidget(GTK_WIDGET(f.window), f.width, f.height));
        // A window that gives no texture is left out, and the others are still filmed.
        if (!t.t) continue;
        graphene_rect_t r = GRAPHENE_RECT_INIT(static_cast<float>(f.x - minX), static_cast<float>(f.y - minY),
                                               static_cast<float>(f.width), static_cast<float>(f.height));
        gtk_snapshot_append_texture(s, t.t, &r);
        keep.push_back(std::move(t));
    }
    GskRenderNode* node = gtk_snapshot_free_to_node(s);
    if (!node) return;
    TextureRef canvas(renderNode(node, width, height, GTK_WIDGET(frames.front().window)));
    gsk_render_node_unref(node);
    if (!canvas.t) return;
    GBytes* png = gdk_texture_save_to_png_bytes(canvas.t);
    if (!png) return;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
    // The clock counts microseconds; dividing by 1000 gives the milliseconds the name asks for.
    auto name = AutomationText::filmFrameName(g_get_real_time() / 1000, ::getpid());
    // The result is not looked at: a frame that cannot be written is simply absent from the film.
    platform::writeFileAtomically(dir / name, std::string_view(data, size), 0644);
    g_bytes_unref(png);
}

}  // namespace ambrelle::AutomationCapture
