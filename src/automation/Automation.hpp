#pragma once
// File-driven command interface for test rigs: JSON commands dropped into <dir>/in/, replies
// written under the same name into <dir>/out/. Off unless AMBRELLE_AUTOMATION_DIR names a folder.
// Anyone who can write the folder can drive the application, so it must be the user's own and
// private (0700, not a symbolic link, not writable by group or others).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/MainLoop.hpp"

namespace ambrelle {

class Automation {
public:
    using Reply = std::function<void(nlohmann::json)>;
    using Op = std::function<void(const nlohmann::json& command, Reply reply)>;

    static Automation& shared();
    Automation();
    ~Automation();
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    // Reads AMBRELLE_AUTOMATION_DIR; nothing happens when it is unset or empty.
    void startIfEnabled();
    // Creates and checks the folder, then polls it every 0.5 s. False when the folder is refused.
    bool start(const std::filesystem::path& dir);
    const std::optional<std::filesystem::path>& dir() const { return dir_; }

    // One tick of the poll: every command file in name order.
    void poll();
    // Runs the operation named by "op"; ops nobody knows go to the fallback (support), then
    // get {"ok": false, "error": "unknown op"}.
    void handle(const nlohmann::json& command, Reply reply);

    // Operations are registered by the subsystems that own them.
    void registerOp(const std::string& name, Op op);
    bool hasOp(const std::string& name) const { return ops_.count(name) > 0; }
    // Answers ops the built-in table does not know; returns false when it does not know them either.
    std::function<bool(const nlohmann::json&, Reply)> fallback;

    // The film timer lives here so film_stop can end it.
    platform::Timer film;

    // Writes one reply atomically, replacing an earlier reply of the same name.
    static bool writeReply(const std::filesystem::path& dir, const std::string& name, const nlohmann::json& reply);
    // The folder rules: owned by this user, a real folder, no group or other write.
    // Returns an empty string when acceptable, else why not.
    static std::string folderProblem(const std::filesystem::path& dir);
    // The rules for the whole way there, checked before every read and write: the folder, in/ and
    // out/, and every folder above them owned by this user or root and writable by no one else
    // (a root-owned sticky folder such as /tmp is allowed: no one else may rename what lies in it).
    static std::string treeProblem(const std::filesystem::path& dir, bool withInbox = true);
    // The largest command file read; a larger one is set aside and refused.
    static constexpr size_t maxCommandBytes = 1 << 20;

    // Argument reading: a value of another kind counts as absent.
    static std::optional<std::string> argString(const nlohmann::json& c, const char* key);
    static std::optional<double> argNumber(const nlohmann::json& c, const char* key);
    static std::optional<bool> argBool(const nlohmann::json& c, const char* key);
    static std::optional<std::vector<std::string>> argStrings(const nlohmann::json& c, const char* key);

    static nlohmann::json ok() { return {{"ok", true}}; }
    static nlohmann::json failure(const std::string& error) { return {{"ok", false}, {"error", error}}; }

private:
    std::optional<std::filesystem::path> dir_;
    platform::Timer timer_;
    std::map<std::string, Op> ops_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::string lastProblem_;  // logged once until it changes
};

}  // namespace ambrelle
