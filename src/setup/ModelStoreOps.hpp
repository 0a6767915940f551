#pragma once
// The automation interface's operations on the model store and the settings window: `storage`,
// `storage_move`, `storage_stop`, `drive_missing` and `settings`.
#include <functional>
#include <string>

#include "app/AppModel.hpp"
#include "automation/Automation.hpp"

namespace ambrelle::ModelStoreOps {

nlohmann::json storage(AppModel& m);
// Opens the settings window and answers how; the window layer hands it in.
using OpenSettings = std::function<std::string()>;
void handle(AppModel& m, const std::string& op, const nlohmann::json& command, Automation::Reply reply,
            const OpenSettings& openSettings = {});
void registerAll(Automation& automation, AppModel& model, OpenSettings openSettings);

}  // namespace ambrelle::ModelStoreOps
