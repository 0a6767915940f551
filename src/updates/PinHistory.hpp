#pragma once
// The signed list of earlier studio versions, each with a complete channel manifest (its pin);
// which installed studio folders may go; and the chosen pin kept in channel/rollback so that
// setup runs install and keep that version until the pin is cleared.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ambrelle::PinHistory {

inline constexpr size_t maxBytes = 2097152;
// The site origin of the bundle properties with /app/Ambrelle-pins/history.json.
std::string defaultURL();

struct Entry {
    std::string tag;
    std::vector<int> version;
    std::string date;
    std::string pin;  // the pin object serialised again: the bytes of the pinned channel.json
    std::int64_t minApp = 0;
    bool operator==(const Entry&) const = default;
};

enum class Refusal { badSignature, malformed, wrongChannel, notListed, appTooOld };
std::string rawValue(Refusal r);

template <class T>
struct Result {
    std::optional<T> value;
    Refusal refusal = Refusal::malformed;
    static Result ok(T v) { return {std::move(v), Refusal::malformed}; }
    static Result refused(Refusal r) { return {std::nullopt, r}; }
};

Result<std::vector<Entry>> entries(std::string_view body, std::string_view signature, std::string_view publicKey,
                                   std::string_view bundled, std::int64_t appBuild);
Result<Entry> pick(const std::string& tag, std::string_view body, std::string_view signature,
                   std::string_view publicKey, std::string_view bundled, std::int64_t appBuild);
std::vector<std::string> foldersToPrune(const std::vector<std::string>& names, const std::string& running,
                                        const std::set<std::string>& keepAlso);

class Store {
public:
    struct State {
        std::string tag;
        std::string from;
        double at = 0;
        bool operator==(const State&) const = default;
    };
    struct Active {
        std::filesystem::path url;
        std::string tag;
    };

    static Store standard();
    explicit Store(std::filesystem::path dir);
    Store(Store&& o) noexcept : dir_(std::move(o.dir_)) {}

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path pinURL() const { return dir_ / "channel.json"; }
    std::optional<State> state() const;
    // Stages the new pin whole and then switches it in; on any failure the earlier pin stays.
    bool choose(const Entry& entry, const std::string& from, const std::string& history, const std::string& signature,
                double now);
    bool choose(const Entry& entry, const std::string& from, const std::string& history, const std::string& signature);
    void clear();
    std::optional<Active> active(std::string_view bundled, std::string_view publicKey, std::int64_t appBuild) const;

private:
    std::optional<State> stateLocked() const;
    void removeLocked();
    std::filesystem::path dir_;
    mutable std::mutex lock_;
};

}  // namespace ambrelle::PinHistory
