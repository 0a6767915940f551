/*
 * Splits an address into scheme, host and port and turns them into a cancel, allow or download
 * decision. The predicates and both decision functions parse the text afresh, so nothing is
 * remembered between calls. An address without a valid scheme leaves each part empty and ends in
 * cancel with nothing opened outside.
 */
#include "studio/NavPolicy.hpp"

#include <algorithm>
#include <cctype>

namespace ambrelle::NavPolicy {

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
// A scheme starts with a letter and may then hold digits, "+", "-" or ".": "svn+ssh" passes, "3d"
// does not.
bool validSchemeChar(char c, bool first) {
    if (std::isalpha(static_cast<unsigned char>(c))) return true;
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}
}  // namespace

Address parse(const std::string& url) {
    Address a;
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return a;
    for (size_t i = 0; i < colon; ++i)
        if (!validSchemeChar(url[i], i == 0)) return a;
    a.scheme = lower(url.substr(0, colon));
    if (url.compare(colon + 1, 2, "//") != 0) return a;  // no authority (mailto:, data:, about:)
    size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string hostPort = authority;
    std::string portText;
    // A bracketed IPv6 host has colons of its own, so the port is looked for only after the "]".
    if (!hostPort.empty() && hostPort[0] == '[') {
        size_t close = hostPort.find(']');
        if (close == std::string::npos) return a;
        a.host = lower(hostPort.substr(0, close + 1));
        if (close + 1 < hostPort.size() && hostPort[close + 1] == ':') portText = hostPort.substr(close + 2);
    } else {
        size_t c = hostPort.rfind(':');
        a.host = lower(hostPort.substr(0, c));
        if (c != std::string::npos) portText = hostPort.substr(c + 1);
    }
    // Five digits at most keep stoi in range; 99999 still converts and is then dropped by the
    // limit below, leaving the port unset.
    if (!portText.empty() && portText.size() <= 5 &&
        std::all_of(portText.begin(), portText.end(), [](unsigned char ch) { return std::isdigit(ch); })) {
        int p = std::stoi(portText);
        if (p <= 65535) a.port = p;
    }
    return a;
}

const std::set<std::string>& inPageSchemes() {
    static const std::set<std::string> s{"about", "blob", "data"};
    return s;
}
const std::set<std::string>& externalSchemes() {
    static const std::set<std::string> s{"http", "https", "mailto"};
    return s;
}

bool isStudio(const std::string& url, int port) {
    if (port <= 0) return false;
    Address a = parse(url);
    if (a.scheme != "http") return false;
    if (a.host != "127.0.0.1") return false;
    // The port must be written out, so an address without one is never the studio, even when port
    // is 80.
    return a.port && *a.port == port;
}

bool isLocal(const std::string& url, int port) {
    return isStudio(url, port) || inPageSchemes().count(parse(url).scheme) > 0;
}

bool mayOpenExternally(const std::string& url) { return externalSchemes().count(parse(url).scheme) > 0; }

Decision navigation(const std::string& url, int port, bool download, bool linkActivated, bool mainFrame) {
    bool studio = isStudio(url, port);
    bool inPage = inPageSchemes().count(parse(url).scheme) > 0;
    if (studio && download) return Decision::download();
    if (studio) return Decision::allow();
    if (download && inPage) return Decision::download();
    if (download) return Decision::cancel(false);
    if (inPage) return Decision::allow();
    // Only a link followed in the main frame may reach another application; a script, redirect or
    // inner frame is cancelled without a trace.
    if (!linkActivated || !mainFrame) return Decision::cancel(false);
    return Decision::cancel(mayOpenExternally(url));
}

Decision newWindow(const std::string& url, int port) {
    // In-page schemes get no window: "about:blank" is cancelled here, though navigation() allows
    // it.
    if (isStudio(url, port)) return Decision::allow();
    return Decision::cancel(mayOpenExternally(url));
}

std::string studioOrigin(int port) { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace ambrelle::NavPolicy
