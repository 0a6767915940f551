/*
 * Paints the tile with cairo in layers: the icon first, then the optional badge pill in the top
 * right corner, then the optional progress plate with its bar and label near the bottom. Nearly
 * all sizes are fractions of the area, so the drawing scales with it. The pill and plate are
 * placed with y growing upward and converted by flipTop just before drawing, so new parts of draw
 * need the same conversion. writePng runs this on a 512 by 512 image.
 */
#include "studio/gtk/DockPlateView.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <string>

#include "platform/Bundle.hpp"

namespace ambrelle::DockPlateView {

namespace {

// Leaves a closed path on the context and paints nothing; the caller fills or strokes it. cairo
// joins the four corner arcs with straight edges.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // A radius over half a side would make the corner arcs overlap, so a bar 22 high gets at most
    // 11.
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

struct TextBox {
    cairo_text_extents_t ext;
};

TextBox measure(cairo_t* cr, const std::string& text) {
    TextBox t{};
    cairo_text_extents(cr, text.c_str(), &t.ext);
    return t;
}

// Draws `text` with its ink box's top left at (x, top).
void show(cairo_t* cr, const std::string& text, const TextBox& box, double x, double top) {
    cairo_move_to(cr, x - box.ext.x_bearing, top - box.ext.y_bearing);
    cairo_show_text(cr, text.c_str());
}

GdkPixbuf* iconPixbuf() {
    // The lookup runs once and its result is kept for the whole process, null included. Callers
    // borrow the pixbuf and must not unref it.
    static GdkPixbuf* icon = [] () -> GdkPixbuf* {
        for (const char* name : {"ambrelle.png", "icons/ambrelle.png", "ambrelle.svg"}) {
            const auto p = platform::Bundle::resource(name);
            if (GdkPixbuf* pb = gdk_pixbuf_new_from_file(p.c_str(), nullptr)) return pb;
        }
        return nullptr;
    }();
    return icon;
}

}  // namespace

void drawIcon(cairo_t* cr, double w, double h) {
    if (GdkPixbuf* icon = iconPixbuf()) {
        cairo_save(cr);
        cairo_scale(cr, w / gdk_pixbuf_get_width(icon), h / gdk_pixbuf_get_height(icon));
        gdk_cairo_set_source_pixbuf(cr, icon, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        return;
    }
    // Without an icon file in the bundle: a plain tile.
    roundedRect(cr, 0.1 * w, 0.1 * h, 0.8 * w, 0.8 * h, 0.18 * w);
    cairo_set_source_rgb(cr, 0.16, 0.2, 0.26);
    cairo_fill(cr);
}

void draw(cairo_t* cr, double w, double h, const DockPlate& plate) {
    drawIcon(cr, w, h);
    // The layout is given with the origin at the bottom left; flipTop() turns a bottom-left box
    // into cairo's top.
    auto flipTop = [h](double y, double height) { return h - y - height; };

    if (plate.badge) {
        cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 0.2 * h);
        const auto box = measure(cr, *plate.badge);
        const double H = 0.3 * h;
        // Short text gives a circle: at h = 512, H is 153.6, and text 40 wide needs 92.16 + 40 =
        // 132.16, so the pill stays 153.6 wide.
        const double pillW = std::max(H, 0.6 * H + box.ext.width);
        const double x = w - pillW - 0.02 * w;
        const double y = h - H - 0.02 * h;
        roundedRect(cr, x, flipTop(y, H), pillW, H, H * 0.5);
        cairo_set_source_rgb(cr, 1.0, 0.231, 0.188);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        show(cr, *plate.badge, box, x + (pillW - box.ext.width) / 2, flipTop(y, H) + (H - box.ext.height) / 2);
    }
    if (!plate.showsPlate) return;

    const double px = 0.12 * w, py = 0.07 * h, pw = 0.76 * w, ph = 0.27 * h;
    roundedRect(cr, px, flipTop(py, ph), pw, ph, 0.3 * ph);
    cairo_set_source_rgba(cr, 0.039, 0.039, 0.043, 0.92);
    // The path is kept because the outline below strokes the same shape.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0.165, 0.165, 0.184, 1);
    cairo_set_line_width(cr, std::max(w / 128, 1.0));
    cairo_stroke(cr);

    const double tx = px + 0.1 * pw, ty = py + 0.2 * ph, tw = 0.8 * pw, th = std::max(0.16 * ph, 2.0);
    roundedRect(cr, tx, flipTop(ty, th), tw, th, th / 2);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
    cairo_fill(cr);

    std::string label = "\u2022\u2022\u2022";
    if (plate.percent) {
        // The fill is never narrower than it is high, which keeps its round ends: at 512 by 512
        // the track is about 311 long and 22 high, so 3 percent (9.3) is drawn 22 wide and 50
        // percent about 156.
        const double bw = std::max(th, tw * *plate.percent / 100.0);
        roundedRect(cr, tx, flipTop(ty, th), bw, th, th / 2);
        cairo_set_source_rgba(cr, 0.37, 0.92, 1.0, 1);
        cairo_fill(cr);
        label = std::to_string(*plate.percent) + "%";
    }
    cairo_select_font_face(cr, "Monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 0.46 * ph);
    const auto box = measure(cr, label);
    // The label is centred by its ink height in the strip between the bar and the plate's upper
    // edge.
    const double lower = ty + th + 0.04 * ph;
    const double upper = py + ph - 0.1 * ph;
    const double y = lower + (upper - lower - box.ext.height) / 2;
    cairo_set_source_rgb(cr, 1, 1, 1);
    show(cr, label, box, px + pw / 2 - box.ext.width / 2, flipTop(y, box.ext.height));
}

bool writePng(const std::filesystem::path& file, const DockTile& tile) {
    const bool content = tile.hasContentView();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
    cairo_t* cr = cairo_create(surface);
    if (content) draw(cr, 512, 512, tile.plate());
    else drawIcon(cr, 512, 512);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
    return content;
}

}  // namespace ambrelle::DockPlateView
