#pragma once
// The automation interface's operations on the render watch: `native`, `notify_test`,
// `dock_png` and `drag_probe`.
#include <functional>
#include <optional>
#include <string>

#include "automation/Automation.hpp"

namespace ambrelle::RenderWatchOps {

nlohmann::json native();
void notifyTest(const nlohmann::json& command, Automation::Reply reply);
void dockPng(const nlohmann::json& command, Automation::Reply reply);
// Runs the page script through `evaluate` (answer: the script's text result, none on an error).
using Evaluate = std::function<void(const std::string& script, std::function<void(std::optional<std::string>)>)>;
void dragProbe(const nlohmann::json& command, Automation::Reply reply, const Evaluate& evaluate);
std::string dragProbeScript(const std::string& selector);

// Registers the four operations.
void registerAll(Automation& automation, Evaluate evaluate);

}  // namespace ambrelle::RenderWatchOps
