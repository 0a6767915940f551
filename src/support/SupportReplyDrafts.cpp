/*
 * Keeps the reply being written for each ticket and takes it through one send. begin marks the
 * ticket and copies out its text and images, useFitted can swap in fitted images, stamp adds the
 * request id, and finish lifts the mark and takes away what was sent. Drafts are copied out with
 * get and stored again with set, so a change to a copy counts only after set.
 */
#include "support/SupportReplyDrafts.hpp"

#include <algorithm>

namespace ambrelle {

bool SupportReplyDraft::isEmpty() const { return SupportPayload::trimmed(text).empty() && attachments.empty(); }

SupportReplyDraft SupportReplyDrafts::get(const std::string& ticket) const {
    auto it = drafts_.find(ticket);
    return it == drafts_.end() ? SupportReplyDraft{} : it->second;
}

void SupportReplyDrafts::set(const std::string& ticket, SupportReplyDraft draft) {
    if (draft.isEmpty() && !draft.submission.requestID) drafts_.erase(ticket);
    else drafts_[ticket] = std::move(draft);
}

bool SupportReplyDrafts::canSend(const std::string& ticket) const {
    return !isSending(ticket) && !SupportPayload::trimmed(get(ticket).text).empty();
}

std::optional<SupportReplySnapshot> SupportReplyDrafts::begin(const std::string& ticket) {
    if (!canSend(ticket)) return std::nullopt;
    sending_.insert(ticket);
    const auto draft = get(ticket);
    return SupportReplySnapshot{ticket, draft.text, draft.attachments};
}

void SupportReplyDrafts::useFitted(SupportReplySnapshot& snapshot, const std::vector<SupportAttachment>& fitted) {
    if (fitted == snapshot.attachments) return;
    auto draft = get(snapshot.ticketID);
    // Images edited since begin win: the draft is replaced only while it still matches the
    // snapshot, which gains the fitted images either way.
    if (draft.attachments == snapshot.attachments) {
        draft.attachments = fitted;
        set(snapshot.ticketID, std::move(draft));
    }
    // Both the images as added and their shrunk copies leave the draft on success.
    for (const auto& a : fitted)
        if (std::find(snapshot.attachments.begin(), snapshot.attachments.end(), a) == snapshot.attachments.end())
            snapshot.attachments.push_back(a);
}

nlohmann::json SupportReplyDrafts::stamp(const nlohmann::json& body, const std::string& ticket,
                                         const std::function<std::string()>& makeID) {
    // Stamping can change the submission inside this copy, so it must be stored again, or a retry
    // would lose its request id.
    auto draft = get(ticket);
    auto out = draft.submission.stamp(body, makeID);
    set(ticket, std::move(draft));
    return out;
}

void SupportReplyDrafts::finish(const SupportReplySnapshot& snapshot, bool succeeded) {
    // The mark goes on failure too, or canSend would refuse the ticket from then on.
    sending_.erase(snapshot.ticketID);
    if (!succeeded) return;
    auto draft = get(snapshot.ticketID);
    // With "Hi" sent and "Hi there" in the draft now, "there" stays. Text that no longer starts
    // with what was sent is kept whole.
    if (draft.text == snapshot.text) draft.text.clear();
    else if (draft.text.rfind(snapshot.text, 0) == 0)
        draft.text = SupportPayload::trimmed(draft.text.substr(snapshot.text.size()));
    // One match is erased per sent image, so a second equal one added meanwhile stays, and one
    // already removed is skipped.
    for (const auto& sent : snapshot.attachments) {
        auto it = std::find(draft.attachments.begin(), draft.attachments.end(), sent);
        if (it != draft.attachments.end()) draft.attachments.erase(it);
    }
    // The next reply must not carry the request id of the one just delivered.
    draft.submission = SupportSubmission{};
    set(snapshot.ticketID, std::move(draft));
}

}  // namespace ambrelle
