#pragma once
// The small card over the studio page: the background model download and the first clip.
#include <gtkmm.h>

#include <memory>
#include <optional>

#include "app/AppModel.hpp"
#include "ui/IdleRefresh.hpp"
#include "ui/cards/CardChoices.hpp"

namespace ambrelle::onboarding {
class TunnelView;
}

namespace ambrelle::cards {

class BackgroundCard : public Gtk::Box {
public:
    explicit BackgroundCard(AppModel& model = AppModel::shared());
    ~BackgroundCard() override;

    bool collapsed() const { return collapsed_; }
    void setCollapsed(bool c);
    // Redraws from the model now (changes also redraw on idle).
    void refresh();
    // What the buttons do; public so tests and the automation can press them.
    void perform(CardAction action);

private:
    void scheduleRefresh();
    void buildCollapsed(const CardInput& in);
    void buildExpanded(const CardInput& in);
    CardInput input() const;
    // Takes the tunnel out of the card about to be dropped; it is kept for the next one.
    void releaseTunnel();

    AppModel& model_;
    bool collapsed_ = false;
    std::optional<ModelsManager::State::Kind> lastLane_;
    std::unique_ptr<onboarding::TunnelView> tunnel_;
    Connection changes_;
    IdleRefresh idle_{[this] { refresh(); }};
};

}  // namespace ambrelle::cards
