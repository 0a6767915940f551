/*
 * Shows the selected support thread with its messages and reply composer, or a placeholder while
 * it loads or has failed. The constructor builds the widgets once; refresh() then fills them from
 * the support center and runs again through idle_ when the center signals a change. What the user
 * types or attaches is written to the center's reply drafts under the ticket's id and read back
 * from there, so each ticket keeps its own draft. The view remembers which thread, messages and
 * fix text it last showed, to decide when to rebuild the bubbles and when to scroll to the end.
 */
#include "support/gtk/SupportThreadView.hpp"

#include "app/AppModel.hpp"
#include "app/UpdatesSeam.hpp"
#include "onboarding/Look.hpp"
#include "support/SupportCenter.hpp"
#include "support/SupportPanelChoices.hpp"
#include "text/Copy.hpp"

namespace ambrelle::supportui {

namespace Choices = SupportPanelChoices;

// The spacer, at least 80 wide, takes the room beside the bubble. Placed after a support message
// it keeps the bubble at the start; placed before a user's message it pushes the bubble to the
// end. No bubble can therefore fill the whole row.
SupportBubble::SupportBubble(const SupportMessage& message) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0) {
    installSupportStyles();
    set_name("support-bubble");
    const bool support = message.fromSupport();
    auto* side = Gtk::make_managed<Gtk::Box>();
    side->set_size_request(80, -1);
    side->set_hexpand(true);

    auto* bubble = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
    bubble->add_css_class("sp-bubble");
    bubble->add_css_class(support ? "support" : "user");
    bubble->set_halign(support ? Gtk::Align::START : Gtk::Align::END);
    const auto align = support ? Gtk::Align::START : Gtk::Align::END;

    auto* author = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    author->set_halign(align);
    if (support) author->append(*symbol("sparkle", 9, "sp-cyan"));
    author->append(*text(Choices::authorName(message), support ? "sp-author sp-cyan" : "sp-author sp-muted"));
    // A time that comes back empty adds no label, so the author line has no stray gap.
    if (auto when = Choices::messageTime(message.at); !when.empty()) author->append(*text(when, "sp-s105 sp-muted"));
    bubble->append(*author);

    auto* body = text(message.body, "sp-s13", true);
    body->set_max_width_chars(78);  // about 560 wide at this size
    body->set_selectable(true);
    body->set_xalign(support ? 0 : 1);
    body->set_halign(align);
    bubble->append(*body);

    // A missing list and an empty one are treated alike: no paperclip line.
    if (message.attachments && !message.attachments->empty()) {
        auto* files = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        files->set_halign(align);
        files->append(*symbol("paperclip", 10));
        auto* names = text(Choices::attachmentLine(*message.attachments), "sp-s11");
        names->set_ellipsize(Pango::EllipsizeMode::END);
        names->set_max_width_chars(70);
        files->append(*names);
        bubble->append(*files);
    }
    if (support) {
        append(*bubble);
        append(*side);
    } else {
        append(*side);
        append(*bubble);
    }
}

// strip_ is given accessors that take the address of center_, so center_ must be initialised
// before strip_.
SupportThreadView::SupportThreadView(SupportCenter& center)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      center_(center),
      strip_(replyAttachments()),
      reply_(Copy::Support::replyPlaceholder(),
             [this](const std::string& s) {
                 // The text goes to the draft of the thread shown at that moment. The draft is
                 // read, given the new text and written back whole, which keeps its attachments;
                 // with no thread there is nowhere to store it.
                 const auto id = ticketID();
                 if (id.empty()) return;
                 center_.replies.modify([&](SupportReplyDrafts& r) {
                     auto d = r.get(id);
                     d.text = s;
                     r.set(id, std::move(d));
                 });
             },
             64, 110) {
    installSupportStyles();
    set_name("support-thread");
    set_hexpand(true);
    set_vexpand(true);

    placeholder_.set_vexpand(true);
    placeholder_.set_valign(Gtk::Align::CENTER);
    placeholder_.set_halign(Gtk::Align::CENTER);
    append(placeholder_);

    // Header.
    header_.add_css_class("sp-thread-header");
    subject_.add_css_class("sp-thread-subject");
    subject_.set_xalign(0);
    subject_.set_wrap(true);
    subject_.set_lines(2);
    subject_.set_ellipsize(Pango::EllipsizeMode::END);
    subject_.set_name("support-thread-subject");
    header_.append(subject_);
    // A blank ticket stands in until refresh() sets the real one.
    chip_ = Gtk::make_managed<SupportChip>(SupportTicket{});
    number_.add_css_class("sp-mono11");
    number_.set_selectable(true);
    category_.add_css_class("sp-s115");
    category_.add_css_class("sp-muted");
    headerRow_.append(*chip_);
    headerRow_.append(number_);
    headerRow_.append(*text("\u00B7", "sp-muted"));
    headerRow_.append(category_);
    header_.append(headerRow_);
    loaded_.append(header_);

    // Fix banner.
    fix_.set_margin_start(26);
    fix_.set_margin_end(26);
    fix_.set_margin_top(14);
    fix_.set_name("support-fix-banner");
    auto* glass = Gtk::make_managed<onboarding::Glass>(16, true);
    auto* fixRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
    fixRow->append(*Gtk::make_managed<GradientSymbol>("checkmark.seal.fill", 22));
    auto* fixWords = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    fixText_.add_css_class("sp-s13");
    fixText_.set_wrap(true);
    fixText_.set_xalign(0);
    fixWords->append(fixText_);
    update_.set_label(Copy::Support::updateNow());
    update_.set_name("support-update-now");
    update_.set_halign(Gtk::Align::START);
    onboarding::glowButton(update_);
    update_.signal_clicked().connect([] { UpdatesSeam::checkForUpdates(); });
    fixWords->append(update_);
    upToDate_.append(*symbol("checkmark", 12, "sp-cyan"));
    upToDate_.append(*text(Copy::Support::upToDate(), "sp-s12 sp-semibold sp-cyan"));
    upToDate_.set_halign(Gtk::Align::START);
    fixWords->append(upToDate_);
    fixRow->append(*fixWords);
    glass->append(*fixRow);
    fix_.append(*glass);
    loaded_.append(fix_);

    // Messages.
    list_.set_margin_start(26);
    list_.set_margin_end(26);
    list_.set_margin_top(18);
    list_.set_margin_bottom(18);
    auto* note = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    note->set_name("support-expectation");
    note->append(*symbol("clock", 12, "sp-muted"));
    expectText_ = text("", "sp-s12 sp-muted");
    expectText_->set_ellipsize(Pango::EllipsizeMode::END);
    note->append(*expectText_);
    expect_ = note;
    list_.append(*note);
    list_.append(messages_);
    auto* end = Gtk::make_managed<Gtk::Box>();
    end->set_name("end");
    end->set_size_request(-1, 1);
    list_.append(*end);
    scroll_.set_child(list_);
    scroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll_.set_vexpand(true);
    scroll_.add_css_class("sp-scroll");
    // The adjustment reports a change when the content or the viewport changes size. While
    // stickToEnd_ is set, each such change moves the view back to the end: with an upper bound of
    // 1200 and a page of 400, the value becomes 800. At other times the user's scroll position is
    // left alone.
    scroll_.get_vadjustment()->signal_changed().connect([this] {
        if (!stickToEnd_) return;
        auto adj = scroll_.get_vadjustment();
        adj->set_value(adj->get_upper() - adj->get_page_size());
    });
    loaded_.append(scroll_);

    // Composer.
    composer_.add_css_class("sp-composer");
    composer_.set_name("support-composer");
    reopen_ = text(Copy::Support::reopenNote(), "sp-s11 sp-muted");
    composer_.append(*reopen_);
    composer_.append(strip_);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    reply_.set_name("support-reply");
    reply_.set_valign(Gtk::Align::END);
    row->append(reply_);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    buttons->set_valign(Gtk::Align::END);
    add_.set_name("support-reply-add");
    add_.set_child(*symbol("paperclip", 14));
    add_.set_tooltip_text(Copy::Support::addScreenshot());
    onboarding::quietButton(add_);
    add_.signal_clicked().connect([this] { AttachmentStrip::pick(*this, replyAttachments()); });
    send_.set_name("support-reply-send");
    onboarding::glowButton(send_);
    send_.signal_clicked().connect([this] {
        // No thread means no id, and the press is ignored.
        if (auto id = ticketID(); !id.empty()) center_.sendReply(id);
    });
    buttons->append(add_);
    buttons->append(send_);
    row->append(*buttons);
    composer_.append(*row);
    replyError_.add_css_class("sp-s115");
    replyError_.add_css_class("sp-pink");
    replyError_.set_wrap(true);
    replyError_.set_xalign(0);
    replyError_.set_name("support-reply-error");
    composer_.append(replyError_);
    // Files can be dropped anywhere on the composer, not just on the strip.
    AttachmentStrip::acceptDrops(composer_, replyAttachments());
    auto keys = Gtk::ShortcutController::create();
    keys->add_shortcut(Gtk::Shortcut::create(
        Gtk::KeyvalTrigger::create(GDK_KEY_Return, Gdk::ModifierType::CONTROL_MASK),
        Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
            // The shortcut goes through the button, so it follows the same rule for when a reply
            // may be sent. It counts as handled even when the button is disabled.
            if (send_.get_sensitive()) send_.activate();
            return true;
        })));
    composer_.add_controller(keys);
    loaded_.append(composer_);
    loaded_.set_vexpand(true);
    append(loaded_);

    // The signal only schedules a refresh; the direct call after it fills the view for the first
    // time.
    changes_ = center_.willChange.connect([this] { idle_.schedule(); });
    refresh();
}

// The delayed scrolls are given alive_, and the change signal captures this. Both are called off
// here, before the widgets they use are destroyed.
SupportThreadView::~SupportThreadView() {
    *alive_ = false;
    changes_.reset();
}

// The id of the loaded thread, not of the selection. An empty string means that no thread is
// loaded, and callers take it as a reason to do nothing.
std::string SupportThreadView::ticketID() const {
    const auto& t = center_.thread.get();
    return t ? t->id : std::string();
}

// A getter and a setter over the attachments of the current reply draft. The id is looked up at
// each call, so one pair keeps working when another thread is shown. Without a thread the getter
// gives an empty list and the setter drops what it is given. Both reach the id through this, so
// they must not be called after the view is gone.
Attachments SupportThreadView::replyAttachments() {
    SupportCenter* c = &center_;
    auto id = [this] { return ticketID(); };
    return {[c, id] { return id().empty() ? std::vector<SupportAttachment>{} : c->replies.get().get(id()).attachments; },
            [c, id](std::vector<SupportAttachment> list) {
                const auto ticket = id();
                if (ticket.empty()) return;
                c->replies.modify([&](SupportReplyDrafts& r) {
                    // Read, changed and written back whole, so the text typed so far survives a
                    // change of attachments.
                    auto d = r.get(ticket);
                    d.attachments = std::move(list);
                    r.set(ticket, std::move(d));
                });
            }};
}

void SupportThreadView::scrollToEnd(bool) {
    // Held to the end while the new rows settle into their height.
    stickToEnd_ = true;
    // Jumps at once using the height known now; for the next 0.4 seconds the adjustment's handler
    // corrects the position as the layout grows.
    auto adj = scroll_.get_vadjustment();
    adj->set_value(adj->get_upper() - adj->get_page_size());
    onboarding::Motion::later(0.4, alive_, [this] { stickToEnd_ = false; });
}

void SupportThreadView::refresh() {
    const auto& thread = center_.thread.get();
    const auto shows = Choices::threadShows(thread.has_value(), center_.threadError.get().has_value());
    const std::string name = shows == Choices::ThreadShows::thread ? "thread"
                             : shows == Choices::ThreadShows::error ? "error"
                                                                    : "loading";
    // The placeholder is rebuilt only when the state changes, so a refresh during loading does not
    // replace the loading mark with a new one.
    if (name != shows_) {
        clear(placeholder_);
        if (name == "error") placeholder_.append(*text(*center_.threadError.get(), "sp-s13 sp-muted", true));
        else if (name == "loading") placeholder_.append(*onboarding::loadingMark(160));
        shows_ = name;
    } else if (name == "error") {
        // Still an error, but perhaps a different one: the text is replaced in the existing label.
        if (auto* l = dynamic_cast<Gtk::Label*>(placeholder_.get_first_child())) l->set_text(*center_.threadError.get());
    }
    placeholder_.set_visible(name != "thread");
    loaded_.set_visible(name == "thread");
    // Forgetting what was shown makes the next thread count as a first showing, even if it is the
    // same ticket again, so its bubbles are rebuilt and the view goes to its end.
    if (!thread) {
        messagesShown_.reset();
        threadID_.clear();
        return;
    }
    const auto& t = *thread;
    const bool newThread = t.id != threadID_;
    threadID_ = t.id;

    subject_.set_text(t.subject);
    chip_->setTicket(t);
    number_.set_text("#" + t.id);
    category_.set_text(Copy::Support::categoryName(t.category));

    fix_.set_visible(t.fix_text.has_value());
    const auto fix = Choices::fixAction(t, center_.runningPanelVersion());
    fixText_.set_text(t.fix_text.value_or(""));
    update_.set_visible(fix == Choices::FixAction::updateNow);
    upToDate_.set_visible(fix == Choices::FixAction::upToDate);

    const bool expect = Choices::showsExpectation(center_.lastExpect.get(), center_.selectedID.get(), t.id);
    expect_->set_visible(expect);
    // The text is read without a check of its own, so showsExpectation() must answer true only
    // when lastExpect holds a value.
    if (expect) expectText_->set_text(*center_.lastExpect.get());

    const auto messages = t.messages.value_or(std::vector<SupportMessage>{});
    const bool firstShow = newThread || !messagesShown_;
    // Worked out before messagesShown_ is overwritten below. If three messages were shown and four
    // arrive, the bubbles are rebuilt and the view scrolls to the end; if there are still three
    // but one differs, they are rebuilt without scrolling.
    const bool countChanged = messagesShown_ && messagesShown_->size() != messages.size();
    // Unchanged messages keep their widgets, so a refresh for some other reason does not drop text
    // the user has selected in a bubble.
    if (!messagesShown_ || *messagesShown_ != messages || newThread) {
        clear(messages_);
        for (const auto& m : messages) messages_.append(*Gtk::make_managed<SupportBubble>(m));
        bubbles_ = static_cast<int>(messages.size());
        messagesShown_ = messages;
    }
    // A missing fix text and an empty one compare as equal, so going from one to the other causes
    // no scroll.
    const std::string fixNow = t.fix_text.value_or("");
    const bool fixChanged = !firstShow && fixShown_ && *fixShown_ != fixNow;
    fixShown_ = fixNow;
    // New messages scroll at once. A change of the fix text alone waits 0.15 seconds, because the
    // banner above the list changes the height left for it and the end has to be measured after
    // that.
    if (firstShow || countChanged) scrollToEnd(!firstShow);
    else if (fixChanged) onboarding::Motion::later(0.15, alive_, [this] { scrollToEnd(true); });

    reopen_->set_visible(Choices::showsReopenNote(t.status));
    const auto& replies = center_.replies.get();
    const auto draft = replies.get(t.id);
    strip_.refresh();
    // Shows the draft of this ticket, which also swaps the text when another thread is selected.
    reply_.show(draft.text);
    add_.set_sensitive(Choices::canAddScreenshot(draft.attachments.size()));
    const auto button = Choices::replySend(replies, t.id);
    send_.set_label(button.title);
    send_.set_sensitive(button.enabled);
    const auto& errors = center_.replyErrors.get();
    // Errors are kept by ticket id, so a failed reply in one thread does not show under another.
    auto e = errors.find(t.id);
    replyError_.set_visible(e != errors.end());
    if (e != errors.end()) replyError_.set_text(e->second);
}

}  // namespace ambrelle::supportui
