/*
 * Edits the support center's draft through a form and sends it, with an optional preview on the
 * way. Input handlers write to the draft, and the center's change signal schedules refresh(),
 * which copies the draft and the form's own state back into the widgets. Two guard flags keep that
 * copying from being taken for user input. Preparing a preview and sending both end in callbacks
 * that may come after the form is gone, so these hold a weak pointer to alive_ and stop once it
 * has expired. Changes to error_, sending_ and preparing_ are local, so a direct refresh() follows
 * them.
 */
#include "support/gtk/SupportNewRequestSheet.hpp"

#include "onboarding/Look.hpp"
#include "support/SupportCenter.hpp"
#include "support/SupportPanelChoices.hpp"
#include "support/gtk/SupportSheets.hpp"
#include "text/Copy.hpp"

namespace ambrelle::supportui {

namespace Choices = SupportPanelChoices;

namespace {

// A button of a symbol and a title; the title is what the rig presses it by.
void symbolButton(Gtk::Button& b, const std::string& symbolName, const std::string& title, int size) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    box->append(*symbol(symbolName, size));
    box->append(*Gtk::make_managed<Gtk::Label>(title));
    b.set_child(*box);
}

}  // namespace

// Relies on center_ being declared before strip_, since attachments() reads it while the members
// are still being built. The layout is made once here; what depends on the draft is left to
// refresh().
SupportNewRequestSheet::SupportNewRequestSheet(SupportCenter& center, SheetPresenter sheets)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 16),
      center_(center),
      sheets_(std::move(sheets)),
      subject_("", [this](const std::string& s) { center_.draft.modify([&](SupportDraft& d) { d.subject = s; }); }),
      body_("", [this](const std::string& s) { center_.draft.modify([&](SupportDraft& d) { d.body = s; }); }, 130, 170),
      strip_(attachments()) {
    installSupportStyles();
    set_name("support-new-request");
    set_margin(26);

    // 1. Title row.
    title_.set_valign(Gtk::Align::BASELINE);
    icon_.set_valign(Gtk::Align::CENTER);
    kindTitle_.add_css_class("sp-kind-title");
    kindTitle_.set_xalign(0);
    auto* grow = Gtk::make_managed<Gtk::Box>();
    grow->set_hexpand(true);
    picker_.set_name("support-category");
    picker_.set_size_request(250, -1);
    picker_.set_tooltip_text(Copy::Support::category());
    picker_.set_valign(Gtk::Align::CENTER);
    picker_.property_selected().signal_changed().connect([this] {
        // refresh() also moves the selection; without this return its changes would be written
        // back as the user's choice.
        if (settingPicker_) return;
        const auto i = picker_.get_selected();
        // With nothing selected the index is GTK_INVALID_LIST_POSITION, far above any key's, so
        // the draft keeps its category.
        if (i < pickerKeys_.size())
            center_.draft.modify([&](SupportDraft& d) { d.category = pickerKeys_[i]; });
    });
    title_.append(icon_);
    title_.append(kindTitle_);
    title_.append(*grow);
    title_.append(picker_);
    append(title_);

    // 2. Subject, 3. description.
    subjectLabel_ = caption(Copy::Support::subject());
    subject_.set_name("support-subject");
    subjectBlock_.append(*subjectLabel_);
    subjectBlock_.append(subject_);
    append(subjectBlock_);
    bodyLabel_ = caption("");
    body_.set_name("support-body");
    bodyBlock_.append(*bodyLabel_);
    bodyBlock_.append(body_);
    append(bodyBlock_);

    // 4. Screenshots.
    shots_.set_name("support-screenshots");
    add_.set_name("support-add-screenshot");
    symbolButton(add_, "photo.badge.plus", Copy::Support::addScreenshot(), 14);
    onboarding::quietButton(add_);
    add_.set_valign(Gtk::Align::CENTER);
    add_.signal_clicked().connect([this] { AttachmentStrip::pick(*this, attachments()); });
    auto* help = text(Copy::Support::screenshotHelp(), "sp-s11 sp-muted", true);
    help->set_hexpand(true);
    help->set_valign(Gtk::Align::CENTER);
    shots_.append(strip_);
    shots_.append(add_);
    shots_.append(*help);
    append(shots_);

    // 5. Diagnostics card.
    auto* card = Gtk::make_managed<onboarding::Glass>(16, false);
    card->set_spacing(8);
    // Kept as a plain widget so that refresh() can disable the card together with the other
    // blocks.
    card_ = card;
    check_.set_name("support-include-diagnostics");
    check_.add_css_class("sp-check");
    auto* words = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    words->append(*text(Copy::Support::diagnostics(), "sp-s13 sp-semibold", true));
    words->append(*text(Copy::Support::diagnosticsHelp(), "sp-s115 sp-muted", true));
    words->set_hexpand(true);
    check_.set_child(*words);
    check_.signal_toggled().connect([this] {
        if (settingCheck_) return;
        const bool on = check_.get_active();
        // The draft must hold the new switch value before freeze() runs, because freeze() reads it
        // from there to decide between taking and dropping a snapshot.
        center_.draft.modify([&](SupportDraft& d) { d.diagnostics = on; });
        freeze();
    });
    card->append(check_);
    see_.set_name("support-see-whats-sent");
    see_.add_css_class("sp-link");
    see_.add_css_class("sp-see");
    see_.set_has_frame(false);
    symbolButton(see_, "eye", Copy::Support::seeWhatsSent(), 12);
    see_.set_halign(Gtk::Align::START);
    see_.set_margin_start(20);
    see_.signal_clicked().connect([this] { openPreview(); });
    card->append(see_);
    append(*card);

    // 6. Error row.
    errorRow_.set_name("support-form-error");
    errorRow_.append(*symbol("wifi.exclamationmark", 12, "sp-pink"));
    errorText_.add_css_class("sp-error");
    errorText_.set_wrap(true);
    errorText_.set_xalign(0);
    errorText_.set_hexpand(true);
    errorRow_.append(errorText_);
    append(errorRow_);

    // 7. Buttons.
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* fill = Gtk::make_managed<Gtk::Box>();
    fill->set_hexpand(true);
    row->append(*fill);
    cancel_.set_label(Copy::Support::cancel());
    cancel_.set_name("support-form-cancel");
    onboarding::quietButton(cancel_);
    // Clears the flag alone; the draft is not touched here. The panel takes the form down when it
    // next refreshes.
    cancel_.signal_clicked().connect([this] { center_.showNew.set(false); });
    send_.set_name("support-form-send");
    onboarding::glowButton(send_);
    send_.signal_clicked().connect([this] { send(); });
    row->append(cancel_);
    row->append(send_);
    append(*row);

    auto keys = Gtk::ShortcutController::create();
    // Managed scope hands the shortcut to the nearest ancestor that manages shortcuts, such as the
    // window, so Ctrl+Return does not depend on which field has the focus.
    keys->set_scope(Gtk::ShortcutScope::MANAGED);
    keys->add_shortcut(Gtk::Shortcut::create(
        Gtk::KeyvalTrigger::create(GDK_KEY_Return, Gdk::ModifierType::CONTROL_MASK),
        Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
            // send() would answer an incomplete draft with an error, so the key follows the
            // button's state instead. It counts as handled either way.
            if (send_.get_sensitive()) send();
            return true;
        })));
    add_controller(keys);
    AttachmentStrip::acceptDrops(*this, attachments());

    changes_ = center_.willChange.connect([this] { idle_.schedule(); });
    actions_ = center_.uiActions.connect([this](const std::string& action) {
        const auto a = Choices::uiAction(action);
        if (!a) return;  // any other text does nothing
        switch (*a) {
        case Choices::UiAction::preview: openPreview(); break;
        case Choices::UiAction::closePreview: closePreview(); break;
        case Choices::UiAction::send: send(); break;
        case Choices::UiAction::close: center_.showNew.set(false); break;
        }
    });
    // Typing goes to the subject, the first thing to write.
    signal_map().connect([this] { subject_.grab_focus(); });
    // Coming on screen with the switch on takes a fresh snapshot.
    if (center_.draft.get().diagnostics) freeze();
    // The first fill: kindShown_ is still empty, so the texts and categories of the draft's kind
    // are set as well. Setting the switch here is guarded and takes no snapshot, which is why
    // freeze() was called above.
    refresh();
}

// The preview sits in the panel's overlay and not inside the form, so it would outlive the form if
// it were not dismissed here, with callbacks pointing at a form that is gone.
SupportNewRequestSheet::~SupportNewRequestSheet() {
    *alive_ = false;
    changes_.reset();
    actions_.reset();
    if (preview_ && sheets_.dismiss) sheets_.dismiss(*preview_);
}

// Captures the center and not the form, so a file picker that finishes after the form has closed
// can still store its images in the draft.
Attachments SupportNewRequestSheet::attachments() {
    SupportCenter* c = &center_;
    return {[c] { return c->draft.get().attachments; },
            [c](std::vector<SupportAttachment> list) {
                c->draft.modify([&](SupportDraft& d) { d.attachments = std::move(list); });
            }};
}

void SupportNewRequestSheet::refresh() {
    const auto& d = center_.draft.get();
    const std::string kind = SupportKinds::raw(d.kind);
    // Texts and categories depend on the kind alone, so they are replaced only when it changes and
    // not on every edit.
    if (kind != kindShown_) {
        kindShown_ = kind;
        icon_.setSymbol(Copy::Support::icon(kind));
        kindTitle_.set_text(Copy::Support::title(kind));
        subject_.set_placeholder_text(Copy::Support::subjectPlaceholder(kind));
        bodyLabel_->set_text(Choices::caption(Copy::Support::bodyLabel(kind)));
        body_.setPlaceholder(Copy::Support::bodyPlaceholder(kind));
        pickerKeys_.clear();
        std::vector<Glib::ustring> names;
        for (const auto& [key, name] : Copy::Support::categoriesOf(kind)) {
            pickerKeys_.push_back(key);
            names.push_back(name);
        }
        // A new model can move the selection; unguarded, that would overwrite the draft's category
        // before it is looked up below.
        settingPicker_ = true;
        picker_.set_model(Gtk::StringList::create(names));
        settingPicker_ = false;
    }
    picker_.set_visible(Choices::showsCategoryPicker(kind));
    // Finds the draft's category among the keys: with three keys and the second one matching, at
    // becomes 1. If none matches, it stays invalid and the picker shows no choice.
    guint at = GTK_INVALID_LIST_POSITION;
    for (guint i = 0; i < pickerKeys_.size(); ++i)
        if (pickerKeys_[i] == d.category) at = i;
    if (picker_.get_selected() != at) {
        settingPicker_ = true;
        picker_.set_selected(at);
        settingPicker_ = false;
    }
    // An edit in a field comes back here through the draft's change signal; show() then finds the
    // same text and leaves the field alone.
    subject_.show(d.subject);
    body_.show(d.body);
    strip_.refresh();
    add_.set_sensitive(Choices::canAddScreenshot(d.attachments.size()));
    if (check_.get_active() != d.diagnostics) {
        settingCheck_ = true;
        check_.set_active(d.diagnostics);
        settingCheck_ = false;
    }
    see_.set_sensitive(Choices::seeWhatsSentEnabled(preparing_, sending_));
    // Locks the inputs while a send runs. Cancel is not among them, so the form can still be left.
    for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(&title_), static_cast<Gtk::Widget*>(&subjectBlock_),
                           static_cast<Gtk::Widget*>(&bodyBlock_), static_cast<Gtk::Widget*>(&shots_), card_})
        w->set_sensitive(!sending_);
    errorRow_.set_visible(error_.has_value());
    if (error_) errorText_.set_text(*error_);
    cancel_.set_visible(Choices::showsCancel(center_.selectedID.get()));
    const auto button = Choices::formSend(d.isSendable(), sending_);
    send_.set_label(button.title);
    send_.set_sensitive(button.enabled);
}

// Stores the diagnostics as they are now in the draft, so the draft carries this snapshot rather
// than a live reading. With the switch off the snapshot is empty, which clears an earlier one.
void SupportNewRequestSheet::freeze() {
    const auto& d = center_.draft.get();
    std::optional<nlohmann::json> snapshot;
    if (d.diagnostics) snapshot = center_.diagnostics(d.job);
    center_.draft.modify([&](SupportDraft& draft) { draft.frozenDiagnostics = std::move(snapshot); });
}

// Has the center prepare the ticket, then shows the result in a sheet. While that runs, preparing_
// turns further calls away; it is cleared before the result is looked at, so a refusal can be
// followed by another try.
void SupportNewRequestSheet::openPreview() {
    if (preparing_) return;  // one preparation at a time
    preparing_ = true;
    error_.reset();
    refresh();
    // alive_ is the sole owner of the flag, so this pointer expires when the form is destroyed. It
    // is tested before any member is used.
    std::weak_ptr<bool> alive = alive_;
    center_.prepareTicket([this, alive](SupportCenter::Prepared p) {
        if (alive.expired()) return;
        preparing_ = false;
        if (!p.ready()) {
            error_ = p.refusal;
            refresh();
            return;
        }
        // Drops a preview that is still up, since preview_ can keep track of one sheet only.
        closePreview();
        preview_ = Gtk::make_managed<SupportPreviewSheet>(
            *p.body, p.attachments,
            [this] {
                closePreview();
                send();
            },
            [this] { closePreview(); });
        if (sheets_.present) sheets_.present(*preview_, 720, 600, [this] { closePreview(); });
        refresh();
    });
}

void SupportNewRequestSheet::closePreview() {
    if (!preview_) return;
    auto* sheet = preview_;
    // Cleared before the dismissal, so a call that comes back in during it finds no preview and
    // returns.
    preview_ = nullptr;
    if (sheets_.dismiss) sheets_.dismiss(*sheet);
}

// The button is disabled when sending is not possible, but the preview and the center's actions
// call this directly, so the rule is checked here again. An incomplete draft sets the error; a
// send already running just clears it.
void SupportNewRequestSheet::send() {
    switch (Choices::sendRule(center_.draft.get().isSendable(), sending_)) {
    case Choices::SendRule::missing:
        error_ = Copy::Support::missing();
        refresh();
        return;
    case Choices::SendRule::busy:
        error_.reset();
        refresh();
        return;
    case Choices::SendRule::start: break;
    }
    sending_ = true;
    error_.reset();
    refresh();
    std::weak_ptr<bool> alive = alive_;
    // Held apart from the form because closing the form below may destroy it, and the center is
    // still in use at that moment.
    SupportCenter* center = &center_;
    center_.submitDraft([this, alive, center](std::optional<std::string> failure) {
        if (alive.expired()) return;  // the form was left; the send went on regardless
        sending_ = false;
        if (failure) {
            // On failure the form stays open with the draft as it was left here, so the user can
            // send again.
            error_ = *failure;
            refresh();
            return;
        }
        // Setting the flag runs the center's listeners, which may take the form down, so alive is
        // tested a second time before refresh().
        center->showNew.set(false);
        if (!alive.expired()) refresh();
    });
}

}  // namespace ambrelle::supportui
