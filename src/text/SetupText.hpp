#pragma once
// The setup script announces each English text it is about to show, as a template and its
// arguments ("@@i18n <base64 template> <base64 arg>..."). SetupText remembers the
// announcements so the text can later be shown translated, with the arguments as they came.
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ambrelle {

class SetupText {
public:
    static constexpr size_t kMaxHints = 512;

    SetupText() = default;

    // One whole output line of the setup script. Anything malformed is ignored silently.
    void receive(const std::string& line);
    // The localised form of a text the setup script produced.
    std::string localized(const std::string& text) const;

    size_t size() const { return hints_.size(); }

    bool operator==(const SetupText&) const = default;

private:
    std::unordered_map<std::string, std::pair<std::string, std::vector<std::string>>> hints_;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

}  // namespace ambrelle
