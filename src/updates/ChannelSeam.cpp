// The release channel, the version rollback and the notice centre where the application calls them.
#include "app/UpdatesSeam.hpp"
#include "updates/NoticeCenter.hpp"
#include "updates/RemoteChannelCoordinator.hpp"
#include "updates/VersionRollback.hpp"

namespace ambrelle::UpdatesSeam {

void noticesStart() { NoticeCenter::shared().start(); }

void rollbackInstall() { VersionRollback::install(); }

void rollbackRequest(const std::string& tag) { VersionRollback::shared().request(tag); }

void channelStudioRunning() { RemoteChannelCoordinator::shared().studioRunning(); }

bool channelFallbackAfterFailure() { return RemoteChannelCoordinator::shared().fallbackAfterFailure(); }

// With no active file this gives nullopt, not the word "bundled" that the automation reply uses.
std::optional<std::string> channelFile() {
    auto f = RemoteChannelCoordinator::shared().activeFile();
    if (!f) return std::nullopt;
    return f->string();
}

// Runs with the manual flag off and drops the outcome: the caller learns that the refresh has
// ended, not whether it succeeded. It can ask channelFile() afterwards. done may be empty.
void channelRefresh(std::function<void()> done) {
    RemoteChannelCoordinator::shared().refreshNow(false, [done = std::move(done)](RemoteChannel::Outcome) {
        if (done) done();
    });
}

}  // namespace ambrelle::UpdatesSeam
