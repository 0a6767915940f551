#pragma once
// The accepted channel manifests, each in a folder named by its digest with its signature, and
// state.json: the one in use, the one before it, and those that failed to start here.
// A stored manifest is re-verified every time it is handed out.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "updates/RemoteChannel.hpp"

namespace ambrelle::RemoteChannel {

class Store {
public:
    struct State {
        std::optional<std::string> current;
        std::optional<std::string> previous;
        std::vector<std::string> quarantined;  // oldest first, at most 20
        bool operator==(const State&) const = default;
    };
    // How a state file read went: `complete` false means some of it could not be decoded.
    struct Read {
        State state;
        bool exists = false;
        bool complete = true;
    };
    struct Stored {
        std::string body, sig;
    };
    struct Active {
        std::filesystem::path url;
        Manifest manifest;
    };

    static constexpr size_t maxQuarantined = 20;

    static Store standard();
    explicit Store(std::filesystem::path dir);
    Store(Store&& o) noexcept : dir_(std::move(o.dir_)) {}

    const std::filesystem::path& dir() const { return dir_; }
    State state() const;
    std::filesystem::path manifestURL(const std::string& digest) const;
    std::optional<Stored> read(const std::string& digest) const;
    // False when the files or the state could not be saved; the state is then as it was.
    bool accept(const Manifest& manifest, const std::string& signature);
    // False when the state could not be saved.
    bool quarantine(const std::string& digest);
    std::optional<Active> active(std::string_view bundled, std::string_view publicKey, std::int64_t appBuild) const;

    // Field by field: what decodes is kept, so one bad field never costs the quarantine list.
    static Read decode(const std::string& text);
    static std::string encode(const State& state);

private:
    Read readStateLocked() const;
    // Sets a damaged state file aside before it is replaced; false when that failed.
    bool setAsideLocked(const Read& read);
    bool writeStateLocked(const State& state);
    void pruneLocked(const std::vector<std::string>& keep);

    std::filesystem::path dir_;
    mutable std::mutex lock_;
};

}  // namespace ambrelle::RemoteChannel
