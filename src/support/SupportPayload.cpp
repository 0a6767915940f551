/*
 * Builds the JSON bodies for the support service, shrinks attachments to a byte budget, gives
 * resends a stable id, and reads ticket states and versions. SupportPayload makes the bodies, and
 * SupportPayload::json is the encoding that both the size measure and the fingerprint use, so the
 * two see the same bytes. SupportBudget::fit builds trial bodies through its caller's Build
 * function and measures them. Only SupportSubmission keeps state: stamp sets its id and
 * fingerprint, and acknowledge clears them.
 */
#include "support/SupportPayload.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <numeric>

#include "platform/Crypto.hpp"
#include "support/SupportImageShrink.hpp"

namespace ambrelle {

namespace {

// Invalid bytes are replaced first, because g_utf8_next_char trusts the lead byte and could step
// past the end of broken text.
std::vector<gunichar> scalars(const std::string& s) {
    std::vector<gunichar> out;
    gchar* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    for (const gchar* p = valid; *p; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
    g_free(valid);
    return out;
}

std::string utf8(const std::vector<gunichar>& cs, size_t from, size_t to) {
    std::string out;
    char buf[8];
    // g_unichar_to_utf8 writes at most 6 bytes, adds no terminator and returns the length, so 8
    // bytes are enough and the length must be passed on.
    for (size_t i = from; i < to; ++i) out.append(buf, static_cast<size_t>(g_unichar_to_utf8(cs[i], buf)));
    return out;
}

}  // namespace

namespace SupportPayload {

std::string json(const nlohmann::json& body) {
    try {
        // dump throws on a string that is not valid UTF-8. User texts are repaired by scalars, but
        // diagnostics and attachment names go in as given.
        return body.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

bool isCategory(const std::string& key) {
    return std::find(std::begin(categories), std::end(categories), key) != std::end(categories);
}

// Works on scalars, so wide spaces such as U+3000 go too. Text of nothing but white space becomes
// empty.
std::string trimmed(const std::string& userText) {
    auto cs = scalars(userText);
    size_t from = 0, to = cs.size();
    while (from < to && g_unichar_isspace(cs[from])) ++from;
    while (to > from && g_unichar_isspace(cs[to - 1])) --to;
    return utf8(cs, from, to);
}

std::string text(const std::string& userText) {
    auto cs = scalars(trimmed(userText));
    // Trimmed before counting, so outer blanks use up none of the limit. An emoji of 4 bytes can
    // count as one, and the cut cannot split a character.
    if (cs.size() <= maxBodyChars) return utf8(cs, 0, cs.size());
    return utf8(cs, 0, maxBodyChars);
}

nlohmann::json encode(const SupportAttachment& a) {
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(a.data.data()), a.data.size());
    nlohmann::json out{{"name", a.name}, {"b64", b64}};
    g_free(b64);
    return out;
}

namespace {

void addAttachments(nlohmann::json& body, const std::vector<SupportAttachment>& attachments) {
    // Without attachments the key is absent, not an empty array.
    if (attachments.empty()) return;
    auto list = nlohmann::json::array();
    for (const auto& a : attachments) list.push_back(encode(a));
    body["attachments"] = std::move(list);
}

}  // namespace

nlohmann::json ticket(const std::string& subject, const std::string& body, const std::string& category,
                      const std::optional<nlohmann::json>& diagnostics,
                      const std::vector<SupportAttachment>& attachments,
                      const std::optional<std::string>& requestID) {
    nlohmann::json out{{"subject", trimmed(subject)}, {"body", text(body)},
                       {"category", isCategory(category) ? category : "other"}};
    if (diagnostics) out["diagnostics"] = *diagnostics;
    addAttachments(out, attachments);
    if (requestID) out["request_id"] = *requestID;
    return out;
}

nlohmann::json message(const std::string& body, const std::vector<SupportAttachment>& attachments,
                       const std::optional<std::string>& requestID) {
    nlohmann::json out{{"body", text(body)}};
    addAttachments(out, attachments);
    if (requestID) out["request_id"] = *requestID;
    return out;
}

std::string preview(const nlohmann::json& body) {
    try {
        // A copy, so the caller's body keeps its image data.
        nlohmann::json shown = body;
        if (auto it = shown.find("attachments"); it != shown.end() && it->is_array()) {
            for (auto& a : *it) {
                // Looking up a key in a string or number would throw and reduce the whole preview
                // to "{}".
                if (!a.is_object()) continue;
                auto b = a.find("b64");
                const auto chars = b != a.end() && b->is_string() ? b->get_ref<const std::string&>().size() : 0;
                // Base64 holds 3 bytes in 4 characters: 400 characters show as 300 bytes. Padding
                // can make this up to 2 bytes too high.
                gchar* size = g_format_size(static_cast<guint64>(chars * 3 / 4));
                a["b64"] = std::string("<") + size + " of image data, shown above>";
                g_free(size);
            }
        }
        return shown.dump(2);
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

nlohmann::json diagnostics(const nlohmann::json& diagnostics, const std::optional<std::string>& code) {
    nlohmann::json body{{"diagnostics", diagnostics}};
    if (code) body["code"] = *code;
    return body;
}

}  // namespace SupportPayload

namespace SupportBudget {

std::size_t size(const nlohmann::json& body) { return SupportPayload::json(body).size(); }

std::optional<std::vector<SupportAttachment>> fit(std::vector<SupportAttachment> current, const Build& build,
                                                  std::size_t limit, const Shrink& shrinkGiven) {
    const Shrink shrink = shrinkGiven ? shrinkGiven : Shrink(&SupportImageShrink::jpeg);
    // Attachments past the third are dropped without a signal to the caller.
    if (current.size() > maxImages) current.resize(maxImages);
    auto fits = [&] {
        if (size(build(current)) > limit) return false;
        return std::all_of(current.begin(), current.end(),
                           [](const SupportAttachment& a) { return a.data.size() <= maxImageBytes; });
    };
    for (int round = 0; round < 3; ++round) {
        if (fits()) return current;
        std::vector<SupportAttachment> bare = current;
        // The body with emptied images gives the cost of all the rest: texts, names and JSON
        // syntax.
        for (auto& a : bare) a.data.clear();
        const std::size_t without = size(build(bare));
        // The first test keeps the unsigned subtraction from wrapping. Room of 3 characters or
        // less cannot hold even one Base64 group of 4.
        if (without >= limit || limit - without <= 3) return std::nullopt;
        const long long room = static_cast<long long>(limit - without);
        std::vector<long long> sizes;
        for (const auto& a : current) sizes.push_back(static_cast<long long>(a.data.size()));
        // Converts characters of room to image bytes, dividing first to count whole groups: 1003
        // characters give 250 groups, so 750 bytes.
        auto share = shares(sizes, room / 4 * 3);
        for (size_t i = 0; i < current.size(); ++i) {
            const auto cap = static_cast<std::size_t>(std::min<long long>(share[i], maxImageBytes));
            if (current[i].data.size() <= cap) continue;
            auto smaller = shrink(current[i], cap);
            // One image that cannot reach its cap fails the whole fit; it is not silently left
            // out.
            if (!smaller || smaller->data.empty() || smaller->data.size() > cap) return std::nullopt;
            current[i] = std::move(*smaller);
        }
    }
    // The last round's result is not measured yet. Every image is within its cap by now, so only
    // the total needs a test.
    if (size(build(current)) <= limit) return current;
    return std::nullopt;
}

// Goes from smallest to largest and hands on what small images leave over. Sizes 100, 500 and 900
// with a total of 1200: 100 is under 400, 500 is under 1100 / 2 = 550, and 900 is cut to the
// remaining 600. Results keep the input order. With no sizes the loop does not run, so n is not
// used as a zero divisor.
std::vector<long long> shares(const std::vector<long long>& sizes, long long total) {
    std::vector<long long> out = sizes;
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] < sizes[b]; });
    long long room = total;
    long long n = static_cast<long long>(sizes.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const long long even = room / n;
        if (sizes[order[i]] <= even) {
            room -= sizes[order[i]];
            --n;
            continue;
        }
        // All sizes from here on are at least this large, so they exceed the even share too.
        for (size_t j = i; j < order.size(); ++j) out[order[j]] = even;
        break;
    }
    return out;
}

}  // namespace SupportBudget

std::string SupportSubmission::fingerprint(const nlohmann::json& body) {
    return platform::Crypto::sha256Hex(SupportPayload::json(body));
}

std::string SupportSubmission::newID() {
    gchar* id = g_uuid_string_random();
    std::string out = id;
    g_free(id);
    return out;
}

nlohmann::json SupportSubmission::stamp(nlohmann::json body, const std::function<std::string()>& makeID) {
    // The old id must go before hashing, or a body stamped earlier would never match its own
    // fingerprint.
    if (body.is_object()) body.erase("request_id");
    const auto print = fingerprint(body);
    // Only the last content is remembered: sending A, then B, then A again gives three ids.
    if (!requestID || !lastFingerprint || *lastFingerprint != print) {
        requestID = makeID();
        lastFingerprint = print;
    }
    body["request_id"] = *requestID;
    return body;
}

void SupportSubmission::acknowledge() {
    // Without this, a later request with the same content would carry the old id and look like a
    // repeat.
    requestID.reset();
    lastFingerprint.reset();
}

namespace SupportStatus {

Chip chip(const SupportTicket& t) {
    if (t.state == "waiting-on-user") return {Chip::Kind::waitingForYou, ""};
    if (t.state == "fixed") return {Chip::Kind::fixed, t.fixed_in.value_or("")};
    if (t.state == "closed") return {Chip::Kind::closed, ""};
    // Any other state, even an unknown one, shows as waiting for us.
    return {Chip::Kind::waitingForUs, ""};
}

std::optional<std::vector<long long>> numbers(const std::string& version) {
    auto cs = scalars(version);
    // Narrower than trimmed: a line break is not blank here, so a version that starts with one
    // gives no numbers.
    auto blank = [](gunichar c) { return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR; };
    size_t from = 0, to = cs.size();
    while (from < to && blank(cs[from])) ++from;
    while (to > from && blank(cs[to - 1])) --to;
    if (from < to && (cs[from] == 'v' || cs[from] == 'V')) ++from;
    size_t end = from;
    while (end < to) {
        const auto type = g_unichar_type(cs[end]);
        const bool numeric = type == G_UNICODE_DECIMAL_NUMBER || type == G_UNICODE_LETTER_NUMBER ||
                             type == G_UNICODE_OTHER_NUMBER;
        if (!numeric && cs[end] != '.') break;
        ++end;
    }
    std::vector<long long> out;
    const std::string run = utf8(cs, from, end);
    size_t start = 0;
    // The <= lets a last empty piece through, which the check below drops: "1..2." gives 1 and 2.
    while (start <= run.size()) {
        size_t dot = run.find('.', start);
        if (dot == std::string::npos) dot = run.size();
        const std::string piece = run.substr(start, dot - start);
        long long value = 0;
        auto res = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // from_chars reads ASCII digits only. A piece with other numerals, or one too large for
        // long long, is dropped whole.
        if (!piece.empty() && res.ec == std::errc() && res.ptr == piece.data() + piece.size()) out.push_back(value);
        start = dot + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool needsUpdate(const std::optional<std::string>& running, const std::optional<std::string>& fixedIn) {
    auto fix = fixedIn ? numbers(*fixedIn) : std::nullopt;
    // Without a readable fix version there is nothing to update to, even when the running version
    // is unknown.
    if (!fix) return false;
    auto run = running ? numbers(*running) : std::nullopt;
    if (!run) return true;
    const size_t n = std::max(fix->size(), run->size());
    for (size_t i = 0; i < n; ++i) {
        // Missing parts count as 0, so 1.4 equals 1.4.0 and is older than 1.4.1. Parts compare as
        // numbers, so 1.10 is newer than 1.9.
        const long long a = i < run->size() ? (*run)[i] : 0, b = i < fix->size() ? (*fix)[i] : 0;
        if (a != b) return a < b;
    }
    return false;
}

}  // namespace SupportStatus

}  // namespace ambrelle
