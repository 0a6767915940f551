/*
 * Builds the sheets that lie over the support panel and the scrim layer that frames them. The code
 * sheet holds a snapshot of the diagnostics and a small state of sending, sent and error; its
 * events change that state and then call refresh(), which redraws the preview, the status line and
 * the send button from it. Sending goes through the support center, and its callback reports the
 * outcome. The preview sheet is fixed once built: it shows the body and attachments it was given
 * and passes its two buttons on to the caller's callbacks.
 */
#include "support/gtk/SupportSheets.hpp"

#include <algorithm>

#include "onboarding/Look.hpp"
#include "support/SupportCenter.hpp"
#include "support/SupportPanelChoices.hpp"
#include "support/SupportPayload.hpp"
#include "text/Copy.hpp"
#include "ui/Scrim.hpp"

namespace ambrelle::supportui {

namespace Choices = SupportPanelChoices;

namespace {

// The monospaced, selectable text in its dark rounded box, taking the height left.
Gtk::Widget* textBox(Gtk::TextView& view, const std::string& name) {
    view.set_name(name);
    view.set_editable(false);
    view.set_cursor_visible(false);
    view.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    for (auto set : {&Gtk::TextView::set_left_margin, &Gtk::TextView::set_right_margin,
                     &Gtk::TextView::set_top_margin, &Gtk::TextView::set_bottom_margin})
        (view.*set)(14);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_child(view);
    // No horizontal scrolling makes the text wrap at the box's width, so long lines grow downwards
    // and scroll vertically.
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll->set_vexpand(true);
    scroll->set_hexpand(true);
    scroll->add_css_class("sp-box");
    // Clips the text at the box's rounded corners.
    scroll->set_overflow(Gtk::Overflow::HIDDEN);
    return scroll;
}

// The empty expanding box takes the spare width and pushes the buttons to the end of the row. A
// null send leaves close alone there.
Gtk::Box* buttonRow(Gtk::Button& close, Gtk::Button* send) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* grow = Gtk::make_managed<Gtk::Box>();
    grow->set_hexpand(true);
    row->append(*grow);
    row->append(close);
    if (send) row->append(*send);
    return row;
}

}  // namespace

// The card is held by reference and placed in the frame, which size_ then holds to the given width
// and height. The frame must be constructed before size_, which takes it as an argument; the order
// of the member declarations ensures that.
SheetLayer::SheetLayer(Gtk::Widget& card, int width, int height, std::function<void()> escape)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), card_(card), size_(frame_, width, height) {
    installSupportStyles();
    set_name("support-sheet-layer");
    add_css_class("sp-sheet-scrim");
    set_hexpand(true);
    set_vexpand(true);
    holdInput(*this);

    frame_.add_css_class("sp-sheet");
    frame_.set_name("support-sheet");
    frame_.set_overflow(Gtk::Overflow::HIDDEN);
    card_.set_hexpand(true);
    card_.set_vexpand(true);
    frame_.append(card_);
    size_.set_halign(Gtk::Align::CENTER);
    size_.set_valign(Gtk::Align::START);
    size_.set_margin_top(40);
    append(size_);

    // Escape closes the sheet before the panel under it hears of it.
    auto keys = Gtk::EventControllerKey::create();
    // The capture phase runs from the outer widgets inwards, so the layer sees Escape before a
    // focused text field in the card can use it up.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [escape](guint key, guint, Gdk::ModifierType) {
            // Other keys pass on to the card. Escape is swallowed even when no callback was given,
            // so it does not reach the focused widget.
            if (key != GDK_KEY_Escape) return false;
            if (escape) escape();
            return true;
        },
        false);
    add_controller(keys);
    // Keys go to the sheet, not to what lies under it.
    set_focusable(true);
    signal_map().connect([this] {
        // The key handler hears keys only while the focus is inside the layer. If nothing in the
        // card can take the focus, the layer takes it itself, which is why it was made focusable.
        if (!card_.child_focus(Gtk::DirectionType::TAB_FORWARD)) grab_focus();
    });
}

// --- Support code sheet ---

SupportCodeSheet::SupportCodeSheet(SupportCenter& center, const std::string& code)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 14),
      center_(center),
      field_(Copy::Support::codePlaceholder(), [this](const std::string&) { refresh(); }) {
    installSupportStyles();
    set_name("support-code-sheet");
    set_margin(24);

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    header->append(*Gtk::make_managed<GradientSymbol>("stethoscope", 17));
    header->append(*text(Copy::Support::codeTitle(), "sp-sheet-title"));
    append(*header);
    append(*text(Copy::Support::codeLead(), "sp-s125 sp-muted", true));

    auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    group->append(*caption(Copy::Support::codeField()));
    field_.set_name("support-code-field");
    field_.set_hexpand(false);
    field_.set_halign(Gtk::Align::START);
    field_.set_size_request(260, -1);
    field_.set_max_width_chars(14);
    field_.show(code);
    group->append(field_);
    append(*group);
    append(*text(Copy::Support::diagnosticsHelp(), "sp-s115 sp-muted", true));
    append(*textBox(preview_, "support-code-preview"));

    status_.set_name("support-code-status");
    statusText_.set_wrap(true);
    statusText_.set_xalign(0);
    statusText_.set_hexpand(true);
    statusIcon_ = symbol("checkmark.circle.fill", 13, "sp-cyan");
    status_.append(*statusIcon_);
    status_.append(statusText_);
    append(status_);

    close_.set_label(Copy::Support::close());
    close_.set_name("support-code-close");
    onboarding::quietButton(close_);
    close_.signal_clicked().connect([this] { close(); });
    send_.set_name("support-code-send");
    onboarding::glowButton(send_);
    send_.signal_clicked().connect([this] { send(); });
    append(*buttonRow(close_, &send_));

    // The facts are taken once on opening, so the preview and the later send work from the same
    // document.
    diag_ = center_.codeDiagnostics();
    hadStudio_ = center_.draft.get().studio.has_value();
    changes_ = center_.draft.changes().connect([this](const SupportDraft& d) {
        const bool has = d.studio.has_value();
        // The draft also changes for other reasons, so only the studio part appearing or
        // disappearing gets past this line.
        if (has == hadStudio_) return;
        hadStudio_ = has;
        // A document being sent, or sent already, is not replaced under the user's eyes.
        if (Choices::codeTakesNewFacts(sending_, sent_)) {
            diag_ = center_.codeDiagnostics();
            refresh();
        }
    });
    refresh();
}

SupportCodeSheet::~SupportCodeSheet() {
    *alive_ = false;
    // The subscription captures this, so it is ended before the members it would touch are
    // destroyed.
    changes_.reset();
}

// Rebuilt from the snapshot and the code now in the field, the same two values that send() hands
// to the center.
std::string SupportCodeSheet::previewText() const { return Choices::codePreview(diag_, code()); }

// Safe to repeat: it derives all it shows from the current state, and runs on typing, on sending
// and on the result.
void SupportCodeSheet::refresh() {
    const std::string shown = previewText();
    auto buffer = preview_.get_buffer();
    // Setting a text buffer drops the selection, so an unchanged preview is left alone.
    if (buffer->get_text().raw() != shown) buffer->set_text(shown);
    const auto status = Choices::codeStatus(error_, sent_);
    status_.set_visible(status != Choices::CodeStatus::none);
    statusIcon_->set_visible(status == Choices::CodeStatus::sent);
    // Both looks are removed first; otherwise a retry that succeeds after an error would keep the
    // pink beside the cyan.
    statusText_.remove_css_class("sp-pink");
    statusText_.remove_css_class("sp-cyan");
    statusText_.remove_css_class("sp-s12");
    statusText_.remove_css_class("sp-s125");
    if (status == Choices::CodeStatus::error) {
        statusText_.set_text(*error_);
        addClasses(statusText_, "sp-pink sp-s12");
    } else if (status == Choices::CodeStatus::sent) {
        statusText_.set_text(Copy::Support::codeSent());
        addClasses(statusText_, "sp-cyan sp-s125");
    }
    // No value means there is no send button to offer; otherwise the value gives both its title
    // and whether it can be pressed.
    const auto button = Choices::codeSend(sending_, sent_, code());
    send_.set_visible(button.has_value());
    if (button) {
        send_.set_label(button->title);
        send_.set_sensitive(button->enabled);
    }
}

void SupportCodeSheet::send() {
    // One request at a time, and none after a success. A failure leaves sent_ false, so the user
    // can try again.
    if (sending_ || sent_) return;
    // Set before the call, so that a callback arriving at once would still be the last to write
    // it.
    sending_ = true;
    error_.reset();
    refresh();
    const nlohmann::json document = diag_;
    // A weak pointer is needed here: a shared copy in the callback would keep the flag alive, and
    // it would not expire when the sheet is destroyed.
    std::weak_ptr<bool> alive = alive_;
    center_.sendCode(code(), document, [this, alive](std::optional<std::string> failure) {
        if (alive.expired()) return;  // the sheet was closed: its result goes with it
        sending_ = false;
        if (failure) error_ = *failure;
        else sent_ = true;
        refresh();
    });
}

// Only clears the center's value; the sheet does not remove its own widget.
void SupportCodeSheet::close() { center_.codeSheet.set(std::nullopt); }

// --- Request preview sheet ---

SupportPreviewSheet::SupportPreviewSheet(const nlohmann::json& body, const std::vector<SupportAttachment>& attachments,
                                         std::function<void()> onSend, std::function<void()> onClose)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 14) {
    installSupportStyles();
    set_name("support-preview-sheet");
    set_margin(24);
    append(*text(Copy::Support::previewTitle(), "sp-sheet-title"));
    append(*text(Copy::Support::previewLead(), "sp-s125 sp-muted", true));

    if (!attachments.empty()) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        row->set_name("support-preview-thumbs");
        for (const auto& a : attachments) {
            auto* cell = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
            cell->set_name("support-preview-cell");
            // An attachment without a picture still gets its cell with the caption, and still
            // counts in cells_.
            if (auto* picture = thumb(a.data, 160, 90, 8, 0.12)) cell->append(*picture);
            auto* name = supportui::text(Choices::attachmentCaption(a), "sp-time");
            name->set_max_width_chars(22);
            // Cutting in the middle keeps both ends of a long caption readable.
            name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
            cell->append(*name);
            row->append(*cell);
            ++cells_;
        }
        append(*row);
    }

    // Kept as well as shown, so bodyText() returns exactly the string that went into the view.
    text_ = SupportPayload::preview(body);
    view_.get_buffer()->set_text(text_);
    append(*textBox(view_, "support-preview-text"));

    close_.set_label(Copy::Support::close());
    close_.set_name("support-preview-close");
    onboarding::quietButton(close_);
    // The callbacks are captured by value and may be empty; an empty one makes the button do
    // nothing.
    close_.signal_clicked().connect([onClose] {
        if (onClose) onClose();
    });
    send_.set_label(Copy::Support::send());
    send_.set_name("support-preview-send");
    onboarding::glowButton(send_);
    // Decided once from the body given here; it is not worked out again while the sheet is open.
    send_.set_sensitive(Choices::previewSendEnabled(body));
    send_.signal_clicked().connect([onSend] {
        if (onSend) onSend();
    });
    append(*buttonRow(close_, &send_));
}

}  // namespace ambrelle::supportui
