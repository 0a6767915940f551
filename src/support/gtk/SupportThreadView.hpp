/*
 * Declares a GTK box that presents one support request, and a smaller box built from a single
 * message. refresh() can be called from outside, and idle_ holds a callback that calls it too. The
 * query methods read the view's own widgets and fields, so they answer for what the view holds
 * now, not for the state of the support center.
 */
#pragma once
// The selected request: its header, the fix banner, the conversation as bubbles, and the reply
// composer, whose draft lives in the support center by request id.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm.h>

#include "app/Observable.hpp"
#include "support/SupportWire.hpp"
#include "support/gtk/SupportLook.hpp"
#include "ui/IdleRefresh.hpp"

namespace ambrelle {

class SupportCenter;

namespace supportui {

class SupportBubble : public Gtk::Box {
public:
    explicit SupportBubble(const SupportMessage& message);
};

class SupportThreadView : public Gtk::Box {
public:
    explicit SupportThreadView(SupportCenter& center);
    ~SupportThreadView() override;
    void refresh();

    // What shows: "thread", "error" or "loading".
    std::string shows() const { return shows_; }
    int bubbles() const { return bubbles_; }
    std::string subject() const { return subject_.get_text(); }
    Gtk::Button& sendButton() { return send_; }
    Gtk::Button& addButton() { return add_; }
    SupportTextArea& replyArea() { return reply_; }
    // get_visible() reads the label's own flag, so this can be true while a parent box is hidden.
    // reopen_ is dereferenced unchecked and must be set first.
    bool reopenNoteShown() const { return reopen_->get_visible(); }
    bool fixBannerShown() const { return fix_.get_visible(); }
    bool updateOffered() const { return update_.get_visible(); }
    bool expectationShown() const { return expect_ && expect_->get_visible(); }

private:
    std::string ticketID() const;
    Attachments replyAttachments();
    void scrollToEnd(bool animated);

    SupportCenter& center_;
    std::string shows_;
    int bubbles_ = 0;
    // No value differs from an empty vector, so "nothing recorded yet" and "a thread without
    // messages" stay distinct.
    std::optional<std::vector<SupportMessage>> messagesShown_;
    std::string threadID_;
    std::optional<std::string> fixShown_;

    Gtk::Box placeholder_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box loaded_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box header_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label subject_;
    Gtk::Box headerRow_{Gtk::Orientation::HORIZONTAL, 8};
    SupportChip* chip_ = nullptr;
    Gtk::Label number_, category_;
    Gtk::Box fix_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Label fixText_;
    Gtk::Button update_;
    Gtk::Box upToDate_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::ScrolledWindow scroll_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 14};
    Gtk::Widget* expect_ = nullptr;
    Gtk::Label* expectText_ = nullptr;
    Gtk::Box messages_{Gtk::Orientation::VERTICAL, 14};
    Gtk::Box composer_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label* reopen_ = nullptr;
    AttachmentStrip strip_;
    SupportTextArea reply_;
    Gtk::Button add_, send_;
    Gtk::Label replyError_;
    Connection changes_;
    // The callback captures this. Declared after the widgets, idle_ is destroyed before them, and
    // that order should stay.
    IdleRefresh idle_{[this] { refresh(); }};
    bool stickToEnd_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace supportui
}  // namespace ambrelle
