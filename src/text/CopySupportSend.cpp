// The support center's sending flows.
#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::Copy::Support {

// Says that shrinking was already tried and nothing was sent, so it fits only a request stopped
// before sending.
const std::string& tooLargeToSend() {
    static const std::string v = L("Too large to send, even with the screenshots shrunk. Remove a screenshot or shorten the text. Nothing was sent.");
    return v;
}
// About the form of the code; codeUnknown() is about a code that is no longer valid.
const std::string& codeInvalid() {
    static const std::string v = L("That code doesn't look right. It starts with S- followed by 8 letters and numbers.");
    return v;
}
const std::string& codeUnknown() {
    static const std::string v = L("This code is not valid any more. Reply to Support's email and ask for a new one.");
    return v;
}

}  // namespace ambrelle::Copy::Support
