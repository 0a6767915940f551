#pragma once
// The automation operations of the release channel and the notice centre: channel,
// notice_refresh, banner_act, banner_dismiss. update_status, with its notice part, is the updater's.
namespace ambrelle {

class Automation;
class AppModel;

namespace ChannelOps {
void registerAll(Automation& a, AppModel& m);
}

}  // namespace ambrelle
