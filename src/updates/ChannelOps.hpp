#pragma once
// The automation operations of the release channel and the notice centre: channel,
// notice_refresh, banner_act, banner_dismiss, and update_status when the updater has not
// registered its own.
namespace ambrelle {

class Automation;
class AppModel;

namespace ChannelOps {
void registerAll(Automation& a, AppModel& m);
}

}  // namespace ambrelle
