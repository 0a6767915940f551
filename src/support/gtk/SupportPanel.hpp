#pragma once
// The support panel inside the main window's modal panel: the sidebar (doors to a new request of
// each kind, the code button, the ticket list), a hairline, the content column (the new request
// form or the selected thread) and the footer; the sheets lie over all of it. All state is the
// support center's; the panel loads the ticket list each time it comes on screen.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtkmm.h>

#include "app/Observable.hpp"
#include "support/SupportCenter.hpp"
#include "support/gtk/SupportLook.hpp"
#include "support/gtk/SupportNewRequestSheet.hpp"
#include "ui/IdleRefresh.hpp"

namespace ambrelle::supportui {

class SupportCodeSheet;
class SupportThreadView;

// One ticket of the sidebar list; a click opens it.
class SupportRow : public Gtk::Button {
public:
    SupportRow(const SupportTicket& ticket, bool selected, bool unread);
    const std::string& ticketID() const { return id_; }

private:
    std::string id_;
};

class SupportSidebar : public Gtk::Box {
public:
    explicit SupportSidebar(SupportCenter& center);
    ~SupportSidebar() override;
    void refresh();
    int rows() const { return rows_; }
    // What stands above the rows: "loading", "empty" or "".
    std::string status() const { return status_; }

private:
    SupportCenter& center_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Box statusBox_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box rowsBox_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label listError_;
    std::string status_;
    std::string shownKey_;
    int rows_ = 0;
    Connection changes_;
    IdleRefresh idle_{[this] { refresh(); }};
};

class SupportFooter : public Gtk::Box {
public:
    SupportFooter();
};

class SupportPanel : public Gtk::Overlay {
public:
    explicit SupportPanel(SupportCenter& center = SupportCenter::shared());
    ~SupportPanel() override;
    void refresh();

    SupportSidebar& sidebar() { return sidebar_; }
    SupportNewRequestSheet* form() { return form_; }
    SupportThreadView* thread() { return thread_; }
    SupportCodeSheet* codeSheet() { return code_; }
    int sheets() const { return static_cast<int>(layers_.size()); }

private:
    void present(Gtk::Widget& sheet, int width, int height, std::function<void()> escape);
    void dismiss(Gtk::Widget& sheet);

    SupportCenter& center_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 0};
    SupportSidebar sidebar_;
    Gtk::Box divider_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 0};
    SupportFooter footer_;
    Gtk::Widget* formScroll_ = nullptr;
    SupportNewRequestSheet* form_ = nullptr;
    SupportThreadView* thread_ = nullptr;
    SupportCodeSheet* code_ = nullptr;
    std::vector<std::pair<Gtk::Widget*, Gtk::Widget*>> layers_;  // sheet, its layer
    bool closing_ = false;
    bool loaded_ = false;
    Connection changes_;
    IdleRefresh idle_{[this] { refresh(); }};
};

}  // namespace ambrelle::supportui
