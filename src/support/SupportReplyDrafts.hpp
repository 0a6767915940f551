#pragma once
// One reply draft per ticket, and the guard against sending a reply twice. Text typed and images
// added while a reply is on its way survive its success; a failure keeps everything for a retry.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/SupportAttachment.hpp"
#include "support/SupportPayload.hpp"

namespace ambrelle {

struct SupportReplyDraft {
    std::string text;
    std::vector<SupportAttachment> attachments;
    SupportSubmission submission;

    bool isEmpty() const;
    bool operator==(const SupportReplyDraft&) const = default;
};

// What one reply send works on.
struct SupportReplySnapshot {
    std::string ticketID;
    std::string text;
    std::vector<SupportAttachment> attachments;
    bool operator==(const SupportReplySnapshot&) const = default;
};

class SupportReplyDrafts {
public:
    // The stored draft, or a new empty one.
    SupportReplyDraft get(const std::string& ticket) const;
    // Stores the draft; an empty one without a request id removes the entry instead.
    void set(const std::string& ticket, SupportReplyDraft draft);

    bool isSending(const std::string& ticket) const { return sending_.count(ticket) > 0; }
    // Not sending and with text: images alone are not sent.
    bool canSend(const std::string& ticket) const;
    // Marks the ticket as sending and gives what to send; none when already sending or without text.
    std::optional<SupportReplySnapshot> begin(const std::string& ticket);
    // Takes the images that fitting gave into the draft (if untouched since) and the snapshot.
    void useFitted(SupportReplySnapshot& snapshot, const std::vector<SupportAttachment>& fitted);
    // The body stamped with the draft's request id, kept while its content is unchanged.
    nlohmann::json stamp(const nlohmann::json& body, const std::string& ticket,
                         const std::function<std::string()>& makeID = &SupportSubmission::newID);
    // Ends the send: on success what was sent leaves the draft, what came in meanwhile stays.
    void finish(const SupportReplySnapshot& snapshot, bool succeeded);

    const std::map<std::string, SupportReplyDraft>& drafts() const { return drafts_; }
    const std::set<std::string>& sending() const { return sending_; }
    bool operator==(const SupportReplyDrafts&) const = default;

private:
    std::map<std::string, SupportReplyDraft> drafts_;
    std::set<std::string> sending_;
};

}  // namespace ambrelle
