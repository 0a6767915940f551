/*
 * Shows imported rows in a searchable list with a detail pane beside it. load() reads the files
 * into members, and the three show functions redraw the summary, the list and the pane from those
 * members. setHistory() goes back through load(), while setQuery() and select() redraw from what
 * is already in memory. The selection is kept as an id and not as a position, so it survives a
 * rebuilt or filtered list. The window wraps one such view, and the screen registered at the end
 * makes another.
 */
#include "setup/gtk/PinokioLibraryWindow.hpp"

#include "app/AppModel.hpp"
#include "studio/Paths.hpp"
#include "ui/Screens.hpp"
#include "ui/cards/CardStyle.hpp"

namespace ambrelle {

PinokioLibraryView::PinokioLibraryView(std::filesystem::path home)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 14), home_(std::move(home)) {
    // Only a default: the click handler looks up the member at each press, so a caller can replace
    // it later or empty it to make the button do nothing.
    retry = [] { AppModel::shared().reviewPinokioImport(); };
    set_margin(24);
    set_size_request(800, 540);

    auto* title = Gtk::make_managed<Gtk::Label>();
    title->set_markup("<span size=\"x-large\" weight=\"bold\">" + Glib::Markup::escape_text(PinokioLibrary::windowTitle) +
                      "</span>");
    title->set_xalign(0);
    append(*title);

    auto* summaryRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    summaryRow->set_valign(Gtk::Align::START);
    summaryText_.set_xalign(0);
    summaryText_.set_wrap(true);
    summaryText_.set_selectable(true);
    summaryText_.set_hexpand(true);
    summaryText_.add_css_class("dim-label");
    summaryRow->append(summaryText_);
    retryButton_.set_valign(Gtk::Align::START);
    retryButton_.signal_clicked().connect([this] {
        if (retry) retry();
    });
    summaryRow->append(retryButton_);
    append(*summaryRow);

    auto* controls = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    controls->append(*Gtk::make_managed<Gtk::Label>("Show"));
    auto* picker = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    picker->add_css_class("linked");
    picker->set_size_request(300, -1);
    creationsButton_.set_hexpand(true);
    historyButton_.set_hexpand(true);
    // Grouping makes the two buttons exclusive, so one click toggles both. Each handler therefore
    // acts only when its own button became active.
    historyButton_.set_group(creationsButton_);
    // Set before the handlers are connected, so this first activation does not call setHistory().
    creationsButton_.set_active(true);
    creationsButton_.signal_toggled().connect([this] {
        if (creationsButton_.get_active()) setHistory(false);
    });
    historyButton_.signal_toggled().connect([this] {
        if (historyButton_.get_active()) setHistory(true);
    });
    picker->append(creationsButton_);
    picker->append(historyButton_);
    controls->append(*picker);
    search_.set_placeholder_text("Search");
    search_.set_hexpand(true);
    search_.signal_changed().connect([this] { setQuery(search_.get_text()); });
    controls->append(search_);
    append(*controls);

    errorText_.set_xalign(0);
    errorText_.set_wrap(true);
    errorText_.add_css_class("dim-label");
    append(errorText_);
    countText_.set_xalign(0);
    countText_.add_css_class("dim-label");
    countText_.add_css_class("caption");
    append(countText_);

    auto* paned = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
    paned->set_vexpand(true);
    auto* left = Gtk::make_managed<Gtk::ScrolledWindow>();
    left->set_size_request(300, -1);
    list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
    list_.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
        // The first test ignores selections that showList() makes while it fills the list; a null
        // row means the selection was cleared.
        if (filling_ || !row) return;
        const int i = row->get_index();
        if (i >= 0 && i < static_cast<int>(listIds_.size())) {
            // Positions in the list match listIds_ because showList() fills both in the same
            // order.
            selected_ = listIds_[static_cast<size_t>(i)];
            showDetail();
        }
    });
    left->set_child(list_);
    paned->set_start_child(*left);
    paned->set_resize_start_child(true);
    paned->set_shrink_start_child(false);
    detail_.set_size_request(320, -1);
    detail_.set_margin(12);
    paned->set_end_child(detail_);
    paned->set_shrink_end_child(false);
    append(*paned);

    // The search takes the first focus; a focused summary line would show all its text selected.
    signal_map().connect([this] { search_.grab_focus(); });
    // Comes last because it writes into the widgets set up above.
    load();
}

// Drops the selection but keeps the query, so text already in the search field still filters the
// newly read rows.
void PinokioLibraryView::load() {
    rows_.clear();
    selected_.reset();
    error_.clear();
    summary_ = MigrationSummary::read(home_);
    rows_ = history_ ? PinokioLibrary::history(home_) : PinokioLibrary::creations(home_);
    // Judged on the unfiltered rows: a search without hits leaves this text hidden and shows only
    // in the count.
    if (rows_.empty()) error_ = PinokioLibrary::emptyText;
    showSummary();
    showList();
    showDetail();
}

void PinokioLibraryView::setHistory(bool history) {
    if (history == history_) return;
    history_ = history;
    // Needed when the call comes from code and not from a click. Activating the button runs its
    // handler, which calls setHistory() again; that call returns at once because history_ is
    // already updated.
    if (historyButton_.get_active() != history) (history ? historyButton_ : creationsButton_).set_active(true);
    load();
}

void PinokioLibraryView::setQuery(const std::string& query) {
    if (query == query_) return;
    query_ = query;
    // Writing the field fires its change signal and leads back here, so query_ must be set first.
    // Typed text already matches and is not written again, which would disturb the cursor.
    if (search_.get_text().raw() != query) search_.set_text(query);
    showList();
    showDetail();
}

// The id is not checked. An unknown one selects no row, and the pane shows the text for no
// selection.
void PinokioLibraryView::select(const std::optional<std::string>& id) {
    selected_ = id;
    showList();
    showDetail();
}

void PinokioLibraryView::showSummary() {
    summaryText_.set_text(summary_.text());
    retryButton_.set_visible(summary_.unfinished);
    errorText_.set_text(error_);
    errorText_.set_visible(!error_.empty());
}

void PinokioLibraryView::showList() {
    // Stays set until the list is complete, because select_row() below fires the same signal as a
    // user's click.
    filling_ = true;
    while (auto* row = list_.get_row_at_index(0)) list_.remove(*row);
    listIds_.clear();
    const auto shown = shownRows();
    for (const auto& r : shown) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        auto* title = Gtk::make_managed<Gtk::Label>(r.title);
        title->set_xalign(0);
        title->set_wrap(true);
        title->set_lines(2);
        title->set_ellipsize(Pango::EllipsizeMode::END);
        box->append(*title);
        if (r.path) {
            auto* file = Gtk::make_managed<Gtk::Label>(std::filesystem::path(*r.path).filename().string());
            file->set_xalign(0);
            file->add_css_class("dim-label");
            file->add_css_class("caption");
            box->append(*file);
        }
        list_.append(*box);
        listIds_.push_back(r.id);
        // append() wraps the box in a row of its own, so the row is fetched by index. The id has
        // just been added, which makes the last index size minus one: the third entry is row 2.
        if (selected_ && *selected_ == r.id) list_.select_row(*list_.get_row_at_index(static_cast<int>(listIds_.size() - 1)));
    }
    countText_.set_text(PinokioLibrary::countText(shown.size()));
    filling_ = false;
}

void PinokioLibraryView::showDetail() {
    cards::clearBox(detail_);
    // The pane shows the selected row of the whole list, also when the search hides it.
    const MigrationRow* row = nullptr;
    // The loop runs to the end, so the last of several rows with the same id wins. The pointer
    // leads into rows_ and must not be kept past this call, since load() clears that vector.
    for (const auto& r : rows_)
        if (selected_ && r.id == *selected_) row = &r;
    if (!row) {
        auto* none = Gtk::make_managed<Gtk::Label>(PinokioLibrary::noSelectionText);
        none->set_xalign(0);
        none->add_css_class("dim-label");
        detail_.append(*none);
        return;
    }
    if (row->path) {
        auto* reveal = Gtk::make_managed<Gtk::Button>("Reveal in Finder");
        reveal->set_halign(Gtk::Align::START);
        // The path is captured by copy because the button outlives the row pointer.
        reveal->signal_clicked().connect([path = *row->path] { cards::revealFile(path); });
        detail_.append(*reveal);
    }
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_vexpand(true);
    scroll->set_hexpand(true);
    auto* text = Gtk::make_managed<Gtk::Label>(row->detail);
    text->set_xalign(0);
    text->set_yalign(0);
    text->set_selectable(true);
    text->set_wrap(true);
    text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    text->add_css_class("monospace");
    text->add_css_class("caption");
    scroll->set_child(*text);
    detail_.append(*scroll);
}

PinokioLibraryWindow::PinokioLibraryWindow(std::filesystem::path home) : view_(std::move(home)) {
    set_title(PinokioLibrary::windowTitle);
    set_default_size(800, 540);
    set_child(view_);
    // Each showing reads the import's files again.
    signal_show().connect([this] { view_.load(); });
}

void PinokioLibraryWindow::presentShared(std::filesystem::path home) {
    // Only the first call uses its home argument; later calls present the window that already
    // exists.
    static PinokioLibraryWindow* window = nullptr;
    if (!window) {
        window = new PinokioLibraryWindow(std::move(home));
        // Closing only hides the window, which keeps the static pointer valid for the next call.
        window->set_hide_on_close(true);
    }
    window->present();
}

}  // namespace ambrelle

// The application's library window: each showing reads the import's files again.
AMBRELLE_SCREEN("MigrationLibraryView", [] {
    // The view has no window of its own to listen to here, so its map signal triggers the reading.
    auto* view = Gtk::make_managed<ambrelle::PinokioLibraryView>(ambrelle::Paths::home());
    view->signal_map().connect([view] { view->load(); });
    return view;
});
