/*
 * Answers automation commands about the release channel and the notice banner. The channel command
 * builds its reply from the coordinator, its store and the model, after a refresh if the command
 * asks for one. The other three pass straight to NoticeCenter and reply ok without a result.
 */
#include "updates/ChannelOps.hpp"

#include "app/AppModel.hpp"
#include "automation/Automation.hpp"
#include "automation/AutomationText.hpp"
#include "updates/NoticeCenter.hpp"
#include "updates/RemoteChannelCoordinator.hpp"

namespace ambrelle::ChannelOps {

using nlohmann::json;

namespace {

// The set of keys is the same in every reply: with no active file the path reads "bundled", and
// with no trial the value is null. state is the text made by Store::encode, so a client gets a
// string and has to parse it a second time.
json channelReply(AppModel& m, const std::string& outcome) {
    auto& c = RemoteChannelCoordinator::shared();
    auto file = c.activeFile();
    return {{"ok", true},
            {"outcome", outcome},
            {"active_file", file ? file->string() : std::string("bundled")},
            {"running_label", m.runningStudioVersion().value_or("")},
            {"phase", AutomationText::phase(m.phase.get())},
            {"state", RemoteChannel::Store::encode(c.store().state())},
            {"trial", c.trial() ? json(*c.trial()) : json(nullptr)}};
}

}  // namespace

// m is captured by reference, also in the posted task and the refresh callback, so the model must
// outlive them all.
void registerAll(Automation& a, AppModel& m) {
    a.registerOp("channel", [&m](const json& cmd, Automation::Reply r) {
        const bool check = Automation::argBool(cmd, "check").value_or(false);
        // Replies later, from the main loop, like the refresh it may wait for.
        platform::MainLoop::shared().post([&m, check, r] {
            if (!check) return r(channelReply(m, "not asked"));
            RemoteChannelCoordinator::shared().refreshNow(
                false, [&m, r](RemoteChannel::Outcome o) { r(channelReply(m, o.text())); });
        });
    });
    a.registerOp("notice_refresh", [](const json&, Automation::Reply r) {
        NoticeCenter::shared().refresh();
        r(Automation::ok());
    });
    a.registerOp("banner_act", [](const json&, Automation::Reply r) {
        NoticeCenter::shared().act();
        r(Automation::ok());
    });
    a.registerOp("banner_dismiss", [](const json&, Automation::Reply r) {
        NoticeCenter::shared().dismiss();
        r(Automation::ok());
    });
}

}  // namespace ambrelle::ChannelOps
