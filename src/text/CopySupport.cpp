// The support center.
#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::Copy::Support {

const std::string& notificationTitle() {
    static const std::string v = L("Ambrelle support replied");
    return v;
}

const std::string& waitingForUs() {
    static const std::string v = L("Waiting for us");
    return v;
}
const std::string& waitingForYou() {
    static const std::string v = L("Waiting for you");
    return v;
}
const std::string& closed() {
    static const std::string v = L("Closed");
    return v;
}
std::string fixedIn(const std::string& version) {
    if (version.empty()) return L("Fixed");
    return LF("Fixed in %@", version);
}

}  // namespace ambrelle::Copy::Support
