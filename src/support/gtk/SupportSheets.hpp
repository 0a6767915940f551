#pragma once
// The two sheets over the support panel: the support-code sheet that sends diagnostics under a
// code from Support, and the preview of a new request. Each lies on a dimming scrim that holds
// every click, at a fixed size, its top 40 below the panel's top; Escape closes it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include "app/Observable.hpp"
#include "support/SupportAttachment.hpp"
#include "ui/FixedSize.hpp"
#include "support/gtk/SupportLook.hpp"

namespace ambrelle {

class SupportCenter;

namespace supportui {

// A sheet's scrim and frame; `card` is the sheet itself.
class SheetLayer : public Gtk::Box {
public:
    SheetLayer(Gtk::Widget& card, int width, int height, std::function<void()> escape);
    Gtk::Widget& card() { return card_; }

private:
    Gtk::Widget& card_;
    Gtk::Box frame_;
    FixedSize size_;
};

class SupportCodeSheet : public Gtk::Box {
public:
    SupportCodeSheet(SupportCenter& center, const std::string& code);
    ~SupportCodeSheet() override;

    void send();
    void close();
    const nlohmann::json& diagnostics() const { return diag_; }
    std::string previewText() const;
    std::string code() const { return field_.get_text(); }
    bool sending() const { return sending_; }
    bool sent() const { return sent_; }
    const std::optional<std::string>& error() const { return error_; }
    SupportField& field() { return field_; }
    Gtk::Button& sendButton() { return send_; }
    Gtk::Button& closeButton() { return close_; }

private:
    void refresh();

    SupportCenter& center_;
    nlohmann::json diag_ = nlohmann::json::object();
    bool sending_ = false, sent_ = false;
    std::optional<std::string> error_;
    bool hadStudio_ = false;

    SupportField field_;
    Gtk::TextView preview_;
    Gtk::Box status_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label statusText_;
    Gtk::Image* statusIcon_ = nullptr;
    Gtk::Button close_, send_;
    Connection changes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class SupportPreviewSheet : public Gtk::Box {
public:
    SupportPreviewSheet(const nlohmann::json& body, const std::vector<SupportAttachment>& attachments,
                        std::function<void()> onSend, std::function<void()> onClose);

    std::string bodyText() const { return text_; }
    std::size_t cells() const { return cells_; }
    Gtk::Button& sendButton() { return send_; }
    Gtk::Button& closeButton() { return close_; }

private:
    std::string text_;
    std::size_t cells_ = 0;
    Gtk::TextView view_;
    Gtk::Button close_, send_;
};

}  // namespace supportui
}  // namespace ambrelle
