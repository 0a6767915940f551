#pragma once
// The automation interface's operations on the models lane, the first clip and the Pinokio
// import: `models`, `models_pause`, `models_start`, `first_clip`, `pinokio`, `pinokio_offer`,
// `pinokio_items` and `open_installed_studio`.
#include "app/AppModel.hpp"
#include "automation/Automation.hpp"

namespace ambrelle::ModelsManagerOps {

inline constexpr const char* itemsRefusal =
    "Pinokio import uses APFS clones; full copies and source links are not supported.";

nlohmann::json models(AppModel& m);
void handle(AppModel& m, const std::string& op, const nlohmann::json& command, Automation::Reply reply);
void registerAll(Automation& automation, AppModel& model = AppModel::shared());

}  // namespace ambrelle::ModelsManagerOps
