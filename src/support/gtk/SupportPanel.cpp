/*
 * Lays out the support panel as a sidebar, a content area and a footer, and swaps the content
 * between the new request form and the ticket thread. Sidebar clicks go to the support center; its
 * change signal schedules a refresh of sidebar and panel, and each compares the center's state
 * with what it already shows before replacing widgets. Sheets lie over the whole panel: present()
 * and dismiss() keep them in layers_ and mirror in the center whether one is open. Teardown has a
 * fixed order, because the form calls back into the panel while it is being destroyed.
 */
#include "support/gtk/SupportPanel.hpp"

#include <chrono>

#include "app/AppModel.hpp"
#include "onboarding/Look.hpp"
#include "platform/Workspace.hpp"
#include "support/SupportPanelChoices.hpp"
#include "support/gtk/SupportSheets.hpp"
#include "support/gtk/SupportThreadView.hpp"
#include "text/Copy.hpp"
#include "ui/Screens.hpp"
#include "ui/setup/SetupFrame.hpp"

namespace ambrelle::supportui {

namespace Choices = SupportPanelChoices;

namespace {

// Builds the sidebar button that starts a request of one kind. The click handler keeps a reference
// to the center, which therefore has to outlive the button.
Gtk::Button* door(SupportCenter& center, SupportKind kind) {
    const std::string raw = SupportKinds::raw(kind);
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->set_name("support-door-" + raw);
    b->add_css_class("sp-door");
    b->set_has_frame(false);
    b->set_hexpand(true);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* icon = Gtk::make_managed<GradientSymbol>(Copy::Support::icon(raw), 15);
    icon->set_size_request(22, -1);
    row->append(*icon);
    auto* words = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    words->append(*text(Copy::Support::title(raw), "sp-door-title"));
    auto* hint = text(Copy::Support::hint(raw), "sp-door-hint", true);
    // The hint wraps up to two lines and is then cut with an ellipsis, so a long one cannot
    // stretch the button.
    hint->set_lines(2);
    hint->set_ellipsize(Pango::EllipsizeMode::END);
    words->append(*hint);
    words->set_hexpand(true);
    row->append(*words);
    b->set_child(*row);
    b->signal_clicked().connect([&center, kind] { center.openNew(kind); });
    return b;
}

}  // namespace

// --- Sidebar ---

SupportRow::SupportRow(const SupportTicket& ticket, bool selected, bool unread) : id_(ticket.id) {
    // A row is a fixed picture of its ticket: selection, unread mark and time are set here and not
    // updated later. The sidebar replaces the row when one of them changes.
    installSupportStyles();
    set_name("support-row");
    add_css_class("sp-row");
    if (selected) add_css_class("selected");
    set_has_frame(false);
    set_hexpand(true);
    auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 7);

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* subject = text(ticket.subject, unread ? "sp-subject unread" : "sp-subject", true);
    subject->set_lines(2);
    subject->set_ellipsize(Pango::EllipsizeMode::END);
    subject->set_hexpand(true);
    subject->set_margin_end(4);
    header->append(*subject);
    if (unread) header->append(*unreadDot());
    stack->append(*header);

    // A ticket without a preview gets no line at all, so the row is shorter instead of showing an
    // empty one.
    if (auto preview = Choices::rowPreview(ticket)) {
        auto* line = text(*preview, "sp-preview");
        line->set_ellipsize(Pango::EllipsizeMode::END);
        line->set_single_line_mode(true);
        line->set_max_width_chars(1);  // takes the row's width, not the text's
        line->set_hexpand(true);
        line->set_halign(Gtk::Align::FILL);
        stack->append(*line);
    }

    auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    footer->append(*Gtk::make_managed<SupportChip>(ticket));
    // An empty box that takes the spare width, pushing the time to the far edge.
    auto* grow = Gtk::make_managed<Gtk::Box>();
    grow->set_hexpand(true);
    footer->append(*grow);
    // The relative time is worked out once, against the clock at this moment. It is renewed by a
    // rebuild, which is why the sidebar's key includes the current minute.
    if (auto updated = ticket.updated()) {
        auto* when = text(Choices::relativeTime(*updated, std::chrono::system_clock::now()), "sp-time");
        when->set_valign(Gtk::Align::CENTER);
        footer->append(*when);
    }
    stack->append(*footer);
    set_child(*stack);
}

// Stacks the new request buttons, the code link and the scrolling list. Everything above the list
// is built once; only the list follows the center.
SupportSidebar::SupportSidebar(SupportCenter& center) : Gtk::Box(Gtk::Orientation::VERTICAL, 0), center_(center) {
    installSupportStyles();
    set_name("support-sidebar");
    add_css_class("sp-sidebar");
    set_size_request(300, -1);
    set_hexpand(false);

    auto* doors = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    for (auto kind : {SupportKind::question, SupportKind::bug, SupportKind::feature}) doors->append(*door(center_, kind));
    doors->set_margin_start(16);
    doors->set_margin_end(16);
    doors->set_margin_top(16);
    doors->set_margin_bottom(6);
    append(*doors);

    auto* code = Gtk::make_managed<Gtk::Button>(Copy::Support::haveCode());
    code->set_name("support-have-code");
    code->add_css_class("sp-link");
    code->add_css_class("sp-code-link");
    code->set_has_frame(false);
    code->set_halign(Gtk::Align::START);
    code->set_margin_start(20);
    code->set_margin_end(20);
    code->set_margin_bottom(12);
    code->signal_clicked().connect([this] { center_.openCode(std::nullopt); });
    append(*code);

    list_.set_margin_start(12);
    list_.set_margin_end(12);
    list_.set_margin_bottom(14);
    listError_.add_css_class("sp-s115");
    listError_.add_css_class("sp-muted");
    listError_.set_wrap(true);
    listError_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    listError_.set_xalign(0);
    listError_.set_margin_top(8);
    listError_.set_name("support-list-error");
    // These three stay in place for good: refresh() fills the first two and sets the text of the
    // third, so their order holds whatever arrives first.
    list_.append(statusBox_);
    list_.append(rowsBox_);
    list_.append(listError_);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_child(list_);
    // No sideways scrolling, so the rows have to fit the sidebar's width and their texts wrap or
    // are cut.
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll->set_vexpand(true);
    scroll->add_css_class("sp-scroll");
    append(*scroll);

    // A change schedules a refresh instead of running one inside the signal, so a click handler is
    // not left working on a row that has just been removed.
    changes_ = center_.willChange.connect([this] { idle_.schedule(); });
    refresh();
}

SupportSidebar::~SupportSidebar() { changes_.reset(); }

// Updates the status mark, the rows and the error separately, so a change in one does not rebuild
// the others.
void SupportSidebar::refresh() {
    const auto status = Choices::listStatus(center_.loadingList.get(), center_.tickets.get().empty());
    const std::string name = status == Choices::ListStatus::loading ? "loading"
                             : status == Choices::ListStatus::empty ? "empty"
                                                                     : "";
    // The status widget is replaced only when the status differs from the one shown, so repeated
    // refreshes during loading keep the same mark.
    if (name != status_) {
        clear(statusBox_);
        if (name == "loading") {
            auto* mark = onboarding::miniMark();
            mark->set_size_request(28, 28);
            mark->set_halign(Gtk::Align::CENTER);
            mark->set_margin_top(20);
            statusBox_.append(*mark);
        } else if (name == "empty") {
            auto* empty = text(Copy::Support::listEmpty(), "sp-s12 sp-muted");
            empty->set_halign(Gtk::Align::FILL);
            empty->set_margin_start(6);
            empty->set_margin_end(6);
            empty->set_margin_top(8);
            empty->set_name("support-list-empty");
            statusBox_.append(*empty);
        }
        status_ = name;
    }
    statusBox_.set_visible(!name.empty());

    // The rows again only when what they show changed, so a click is never lost to a rebuild.
    const auto& tickets = center_.tickets.get();
    const auto& unreadIDs = center_.unreadIDs.get();
    const auto& selected = center_.selectedID.get();
    // The key is the text of everything the rows depend on: the selected id, the minute and a line
    // per ticket, with "u" added when it is unread. With two tickets and the second unread, the
    // last two lines are the first ticket's JSON and the second's followed by "u". Anything new
    // that a row shows must enter the key, or the row will go stale.
    std::string key = selected.value_or("") + "\n";
    // Whole minutes since the epoch, rounded down: second 119 gives 1 and second 120 gives 2. The
    // first refresh in a new minute thus rebuilds the rows with current times.
    const auto minute = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::system_clock::now().time_since_epoch()).count();
    key += std::to_string(minute) + "\n";
    for (const auto& t : tickets)
        key += SupportWire::encode(t).dump() + (Choices::rowUnread(t, unreadIDs) ? "u" : "") + "\n";
    if (key != shownKey_) {
        shownKey_ = key;
        clear(rowsBox_);
        rows_ = 0;
        for (const auto& t : tickets) {
            auto* row = Gtk::make_managed<SupportRow>(t, Choices::rowSelected(t, selected), Choices::rowUnread(t, unreadIDs));
            // The handler gets its own copy of the id, because the ticket list may have been
            // replaced by the time the row is clicked.
            const std::string id = t.id;
            row->signal_clicked().connect([this, id] { center_.open(id); });
            rowsBox_.append(*row);
            ++rows_;
        }
    }
    const auto& error = center_.listError.get();
    // The error appears below the rows and does not remove them, so tickets already loaded stay
    // usable after a failed load.
    listError_.set_visible(error.has_value());
    if (error) listError_.set_text(*error);
}

// --- Footer ---

SupportFooter::SupportFooter() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 14) {
    installSupportStyles();
    set_name("support-footer");
    add_css_class("sp-footer");
    auto* grow = Gtk::make_managed<Gtk::Box>();
    grow->set_hexpand(true);
    append(*grow);
    auto* report = Gtk::make_managed<Gtk::Button>(Copy::Support::reportLink());
    report->set_name("support-report-link");
    report->add_css_class("sp-link");
    report->set_has_frame(false);
    // The report is opened through the application's shared model and not the support center, so
    // the footer needs no reference to either.
    report->signal_clicked().connect([] { AppModel::shared().showReport.set(true); });
    auto* privacy = Gtk::make_managed<Gtk::Button>(Copy::Support::privacy());
    privacy->set_name("support-privacy-link");
    privacy->add_css_class("sp-link");
    privacy->set_has_frame(false);
    // Shows where the link leads before it is clicked.
    privacy->set_tooltip_text(Copy::Support::privacyURL());
    privacy->signal_clicked().connect([] { platform::Workspace::openUri(Copy::Support::privacyURL()); });
    append(*report);
    append(*privacy);
}

// --- Panel ---

SupportPanel::SupportPanel(SupportCenter& center) : center_(center), sidebar_(center) {
    installSupportStyles();
    set_name("support-panel");
    add_css_class("sp-panel");
    set_hexpand(true);
    set_vexpand(true);

    divider_.add_css_class("sp-divider");
    divider_.set_size_request(1, -1);
    content_.add_css_class("sp-content");
    content_.set_hexpand(true);
    content_.set_vexpand(true);
    content_.set_name("support-content");
    row_.append(sidebar_);
    row_.append(divider_);
    row_.append(content_);
    row_.set_vexpand(true);
    column_.append(row_);
    column_.append(footer_);
    // The column is the overlay's main child, so sheets added later cover the sidebar and footer
    // as well as the content.
    set_child(column_);

    changes_ = center_.willChange.connect([this] { idle_.schedule(); });
    // Each opening of the panel loads the list once.
    signal_map().connect([this] {
        // A widget can be mapped again after being hidden; the flag keeps that from loading the
        // list a second time in this panel's life.
        if (loaded_) return;
        loaded_ = true;
        center_.loadList();
    });
    // Run directly and not scheduled, so the panel has its form or thread before it is first
    // shown.
    refresh();
}

// closing_ has to be set first. Removing the form runs its destructor, which may dismiss a preview
// whose layer has already been removed here; dismiss() then returns before it touches the sheet or
// the list.
SupportPanel::~SupportPanel() {
    closing_ = true;
    changes_.reset();
    // The content first, while everything it may call back into is still here.
    for (auto& [sheet, layer] : layers_) remove_overlay(*layer);
    layers_.clear();
    if (formScroll_) content_.remove(*formScroll_);
    if (thread_) content_.remove(*thread_);
    // The containers held these widgets, so the pointers are dead after the removal and are
    // cleared.
    formScroll_ = nullptr;
    form_ = nullptr;
    thread_ = nullptr;
    code_ = nullptr;
    center_.sheetOpen = false;
}

// Wraps the sheet in a layer over the panel and records the pair, since a caller later knows only
// its sheet while the overlay needs the layer. The escape callback is passed to the layer.
void SupportPanel::present(Gtk::Widget& sheet, int width, int height, std::function<void()> escape) {
    auto* layer = Gtk::make_managed<SheetLayer>(sheet, width, height, std::move(escape));
    add_overlay(*layer);
    layers_.emplace_back(&sheet, layer);
    center_.sheetOpen = true;
}

void SupportPanel::dismiss(Gtk::Widget& sheet) {
    if (closing_) return;  // the sheets go with the panel
    // Sheets are matched by address, and one that is not listed changes nothing. The loop has to
    // stop after the erase, which invalidates the iterator.
    for (auto it = layers_.begin(); it != layers_.end(); ++it)
        if (it->first == &sheet) {
            remove_overlay(*it->second);
            layers_.erase(it);
            break;
        }
    // Worked out from what is left: with two sheets up, dismissing one keeps the flag true.
    center_.sheetOpen = !layers_.empty();
}

// Brings the content and the code sheet in line with the center. Afterwards exactly one of form_
// and thread_ is set. If the right one is already there it is left alone, so a change in the
// center does not wipe the form's error or sending state.
void SupportPanel::refresh() {
    const bool composing = Choices::showsForm(center_.showNew.get(), center_.selectedID.get());
    if (composing && !form_) {
        if (thread_) {
            content_.remove(*thread_);
            thread_ = nullptr;
        }
        // The form gets these two functions instead of the panel itself, so its preview covers the
        // whole panel and not just the content area.
        SheetPresenter sheets{[this](Gtk::Widget& s, int w, int h, std::function<void()> esc) { present(s, w, h, std::move(esc)); },
                              [this](Gtk::Widget& s) { dismiss(s); }};
        form_ = Gtk::make_managed<SupportNewRequestSheet>(center_, std::move(sheets));
        auto* clamp = Gtk::make_managed<setupui::WidthClamp>(*form_, 680);
        clamp->set_hexpand(true);
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroll->set_name("support-form-scroll");
        scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroll->set_child(*clamp);
        scroll->set_vexpand(true);
        scroll->set_hexpand(true);
        scroll->add_css_class("sp-scroll");
        // The scroller, not the form, is the child of content_, so it is the widget to remove
        // later.
        formScroll_ = scroll;
        content_.append(*scroll);
    } else if (!composing && !thread_) {
        if (formScroll_) {
            // The form's own state goes with it; its preview sheet too.
            content_.remove(*formScroll_);
            formScroll_ = nullptr;
            form_ = nullptr;
        }
        // The thread view is given the center and no ticket, and it stays when another ticket is
        // selected, as this branch runs only while there is none.
        thread_ = Gtk::make_managed<SupportThreadView>(center_);
        content_.append(*thread_);
    }

    const auto& code = center_.codeSheet.get();
    // The center's value decides whether the sheet is up. It is read when the sheet is made; a
    // different value while the sheet is open does not rebuild it here.
    if (code && !code_) {
        code_ = Gtk::make_managed<SupportCodeSheet>(center_, *code);
        // Escape asks the sheet to close and does not remove the layer itself. The layer goes in
        // the branch below, once the center's value is empty.
        present(*code_, 680, 600, [this] {
            if (code_) code_->close();
        });
    } else if (!code && code_) {
        auto* sheet = code_;
        // Cleared before the dismissal, so the escape callback cannot reach a sheet that is being
        // removed.
        code_ = nullptr;
        dismiss(*sheet);
    }
}

}  // namespace ambrelle::supportui

// Registers the panel under this name with a function that makes a new managed one on each call,
// to be owned by the container it is put in.
AMBRELLE_SCREEN("SupportPanel", [] { return Gtk::make_managed<ambrelle::supportui::SupportPanel>(); });
