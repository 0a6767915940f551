#pragma once
// The support panel's shared look: its style sheet, symbols, the status chip and unread dot, and
// the three form controls (a field, a text area with a placeholder, the screenshot strip with
// its file picker).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtkmm.h>

#include "support/SupportAttachment.hpp"
#include "support/SupportWire.hpp"

namespace ambrelle::supportui {

void installSupportStyles();
void addClasses(Gtk::Widget& w, const std::string& classes);

// The toolkit icon standing in for a system symbol name.
std::string iconName(const std::string& symbol);
Gtk::Image* symbol(const std::string& name, int size, const std::string& classes = "");

// A symbol filled with the brand gradient (pink, purple, cyan).
class GradientSymbol : public Gtk::DrawingArea {
public:
    GradientSymbol(const std::string& symbolName, int size);
    void setSymbol(const std::string& symbolName);
    const std::string& symbolName() const { return name_; }

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h);
    std::string name_;
    int size_;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf_;
};

// A text label with the given classes, starting at the leading edge.
Gtk::Label* text(const std::string& s, const std::string& classes, bool wrap = false);
// The small caption above a field: upper case, cyan, letter-spaced.
Gtk::Label* caption(const std::string& s);
void clear(Gtk::Box& box);

// The status chip of a ticket.
class SupportChip : public Gtk::Box {
public:
    explicit SupportChip(const SupportTicket& ticket);
    void setTicket(const SupportTicket& ticket);
    std::string text() const { return label_.get_text(); }

private:
    Gtk::Image icon_;
    Gtk::Label label_;
    std::string tone_;
};

// The marker of a request with unread replies.
Gtk::Widget* unreadDot();

// A single-line field bound to a text the caller owns.
class SupportField : public Gtk::Entry {
public:
    SupportField(const std::string& placeholder, std::function<void(const std::string&)> edited);
    // Shows the caller's text; nothing happens while it already shows it.
    void show(const std::string& text);

private:
    std::function<void(const std::string&)> edited_;
    bool setting_ = false;
};

// A multi-line text area with a placeholder, between minHeight and maxHeight tall.
class SupportTextArea : public Gtk::Overlay {
public:
    SupportTextArea(const std::string& placeholder, std::function<void(const std::string&)> edited,
                    int minHeight = 120, int maxHeight = 200);
    void show(const std::string& text);
    void setPlaceholder(const std::string& placeholder);
    std::string value() const;
    bool placeholderShown() const { return placeholder_.get_visible(); }
    Gtk::TextView& view() { return view_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    Gtk::ScrolledWindow scroll_;
    Gtk::TextView view_;
    Gtk::Label placeholder_;
    std::function<void(const std::string&)> edited_;
    int minHeight_, maxHeight_;
    bool setting_ = false;
};

// A list of screenshots the caller owns, read and written whole.
struct Attachments {
    std::function<std::vector<SupportAttachment>()> get;
    std::function<void(std::vector<SupportAttachment>)> set;
};

// The image of a screenshot's bytes; none when they are no image.
Glib::RefPtr<Gdk::Pixbuf> thumbnail(const std::string& bytes);

// A screenshot scaled to fill w by h (cropped, aspect kept) in a rounded rectangle with a thin
// white inner rim; null when the bytes are no image.
Gtk::Widget* thumb(const std::string& bytes, int w, int h, double radius, double rimAlpha);

// The thumbnails of a screenshot list, each with its remove button.
class AttachmentStrip : public Gtk::Box {
public:
    explicit AttachmentStrip(Attachments items);
    void refresh();
    std::size_t cells() const { return shown_.size(); }

    // The file picker: images, several at once, starting in the Desktop folder.
    static void pick(Gtk::Widget& near, Attachments into);
    // Appends each readable image while fewer than the most a request carries are held.
    static void add(const std::vector<std::filesystem::path>& files, const Attachments& into);
    // A drop target for files that adds them to the list.
    static void acceptDrops(Gtk::Widget& target, Attachments into);

private:
    Attachments items_;
    std::vector<SupportAttachment> shown_;
};

}  // namespace ambrelle::supportui
