#pragma once
// What the studio's web view may load, must save, or hands to the user's default application.
// Pure functions: the studio is http://127.0.0.1:<port> and nothing else.
#include <optional>
#include <set>
#include <string>

namespace ambrelle::NavPolicy {

struct Decision {
    enum class Kind { cancel, allow, download };
    Kind kind = Kind::cancel;
    bool openExternally = false;  // cancel only

    static Decision cancel(bool openExternally) { return {Kind::cancel, openExternally}; }
    static Decision allow() { return {Kind::allow, false}; }
    static Decision download() { return {Kind::download, false}; }
    bool operator==(const Decision&) const = default;
};

// The parts of an address the rules look at. The scheme is lower-cased; a missing one is empty.
struct Address {
    std::string scheme;
    std::string host;
    std::optional<int> port;  // only when written explicitly
};
Address parse(const std::string& url);

const std::set<std::string>& inPageSchemes();    // about, blob, data
const std::set<std::string>& externalSchemes();  // http, https, mailto

bool isStudio(const std::string& url, int port);
bool isLocal(const std::string& url, int port);
bool mayOpenExternally(const std::string& url);
Decision navigation(const std::string& url, int port, bool download, bool linkActivated, bool mainFrame);
Decision newWindow(const std::string& url, int port);

// "http://127.0.0.1:<port>" as the page sees its own origin.
std::string studioOrigin(int port);

}  // namespace ambrelle::NavPolicy
