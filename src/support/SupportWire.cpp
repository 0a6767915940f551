/*
 * Turns the support service's JSON into plain value structs and back, and folds failures of
 * different origins into one SupportError. Text goes through SupportWire::parse and then to the
 * decoder for the expected shape, which checks each member's type and gives up on the first bad
 * one, so a caller gets a whole value or none. The encoders write the same keys back. Dates stay
 * as the received text and are converted only when date() or updated() is asked.
 */
#include "support/SupportWire.hpp"

#include <glib.h>

#include <regex>

#include "platform/OutsideJson.hpp"

namespace ambrelle {

using nlohmann::json;

// Compares only the field that carries meaning for the kind: two server errors differ by status,
// 500 against 503, while two offline errors are equal whatever their other fields hold.
bool SupportError::operator==(const SupportError& o) const {
    if (kind != o.kind) return false;
    if (kind == Kind::invalid) return code == o.code;
    if (kind == Kind::server) return status == o.status;
    return true;
}

// The status picks the kind and the body's "error" string refines it. A body that is not a JSON
// object, or has no such string, leaves code empty, so 429 with "thread_too_long" gives
// threadTooLong and 429 with an HTML page gives rateLimited.
SupportError SupportError::from(int status, const std::string& data) {
    std::string code;
    if (auto j = SupportWire::parse(data); j && j->is_object()) {
        auto it = j->find("error");
        if (it != j->end() && it->is_string()) code = it->get<std::string>();
    }
    switch (status) {
    case 400:
    case 415:
        return invalid(code.empty() ? "bad_request" : code);
    case 403:
        // Only this code means blocked; a 403 for another reason stays a server error and keeps
        // its status.
        return code == "support_blocked" ? of(Kind::blocked) : server(403);
    case 404:
        return of(Kind::notFound);
    case 413:
        return of(Kind::tooLarge);
    case 429:
        if (code == "too_many_open_tickets") return of(Kind::tooManyOpen);
        if (code == "thread_too_long") return of(Kind::threadTooLong);
        return of(Kind::rateLimited);
    default:
        return server(status);
    }
}

// Rethrows the stored exception so that the catch clauses can sort it by type. A SupportError
// passes through unchanged, keeping its code and status.
SupportError SupportError::from(std::exception_ptr error) {
    static constexpr int offline[] = {
        SupportUrlCode::notConnectedToInternet, SupportUrlCode::timedOut,
        SupportUrlCode::cannotFindHost,         SupportUrlCode::cannotConnectToHost,
        SupportUrlCode::networkConnectionLost,  SupportUrlCode::dnsLookupFailed,
        SupportUrlCode::internationalRoamingOff, SupportUrlCode::dataNotAllowed,
        SupportUrlCode::secureConnectionFailed};
    try {
        if (error) std::rethrow_exception(error);
    } catch (const SupportError& e) {
        return e;
    } catch (const SupportTokenStoreError& e) {
        return of(e.kind == SupportTokenStoreError::Kind::notSaved ? Kind::tokenNotSaved : Kind::tokenUnavailable);
    } catch (const SupportUrlError& e) {
        for (int c : offline)
            if (c == e.code) return of(Kind::offline);
        // A URL code outside the offline list is kept as the status: cancelled arrives as
        // server(-999), not as offline.
        return server(e.code);
    } catch (...) {
    }
    // Reached for a null pointer, which is never rethrown, and for exception types not named
    // above.
    return server(-1);
}

namespace {

// The pointer leads into j and is good only while j lives unchanged. Null means the key is absent;
// a JSON null gives a pointer to a null value.
const json* member(const json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// For required members: absent, null and non-string alike return false and leave out untouched.
bool text(const json& j, const char* key, std::string& out) {
    const json* m = member(j, key);
    if (!m || !m->is_string()) return false;
    out = m->get<std::string>();
    return true;
}

// Optional members may be absent or null; any other type fails the whole answer.
bool optText(const json& j, const char* key, std::optional<std::string>& out) {
    const json* m = member(j, key);
    if (!m || m->is_null()) return true;
    if (!m->is_string()) return false;
    out = m->get<std::string>();
    return true;
}

// Accepts only numbers written as integers; 3.0 and "3" both fail.
bool integer(const json& j, const char* key, std::int64_t& out) {
    const json* m = member(j, key);
    if (!m || !m->is_number_integer()) return false;
    out = m->get<std::int64_t>();
    return true;
}

bool boolean(const json& j, const char* key, bool& out) {
    const json* m = member(j, key);
    if (!m || !m->is_boolean()) return false;
    out = m->get<bool>();
    return true;
}

// Appends as it goes, so a failure can leave earlier elements in out; callers drop the result
// then. An empty array succeeds.
bool texts(const json& j, std::vector<std::string>& out) {
    if (!j.is_array()) return false;
    for (const auto& e : j) {
        if (!e.is_string()) return false;
        out.push_back(e.get<std::string>());
    }
    return true;
}

}  // namespace

namespace SupportWire {

// The JSON library marks a failed parse with a discarded value, which is turned into an empty
// optional here so that no decoder meets one.
std::optional<json> parse(const std::string& data) {
    auto j = platform::parseOutsideJson(data);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::optional<SupportMessage> message(const json& j) {
    if (!j.is_object()) return std::nullopt;
    SupportMessage m;
    if (!integer(j, "id", m.id) || !optText(j, "at", m.at) || !text(j, "author", m.author) ||
        !text(j, "via", m.via) || !text(j, "body", m.body))
        return std::nullopt;
    // Absent or null leaves the optional empty, while [] gives an empty vector. encode keeps that
    // difference.
    if (const json* a = member(j, "attachments"); a && !a->is_null()) {
        std::vector<std::string> names;
        if (!texts(*a, names)) return std::nullopt;
        m.attachments = std::move(names);
    }
    return m;
}

std::optional<SupportTicket> ticket(const json& j) {
    if (!j.is_object()) return std::nullopt;
    SupportTicket t;
    if (!text(j, "id", t.id) || !text(j, "subject", t.subject) || !text(j, "category", t.category) ||
        !text(j, "priority", t.priority) || !text(j, "status", t.status) || !text(j, "state", t.state) ||
        !optText(j, "fixed_in", t.fixed_in) || !optText(j, "fix_text", t.fix_text) ||
        !optText(j, "created_at", t.created_at) || !optText(j, "updated_at", t.updated_at) ||
        !boolean(j, "unread", t.unread) || !optText(j, "expect", t.expect))
        return std::nullopt;
    if (const json* l = member(j, "last_message"); l && !l->is_null()) {
        if (!l->is_object()) return std::nullopt;
        SupportTicket::Last last;
        if (!text(*l, "author", last.author) || !text(*l, "preview", last.preview)) return std::nullopt;
        t.last_message = last;
    }
    // A ticket without messages is valid, but one unreadable message rejects the whole ticket
    // rather than leaving a gap in the thread.
    if (const json* ms = member(j, "messages"); ms && !ms->is_null()) {
        if (!ms->is_array()) return std::nullopt;
        std::vector<SupportMessage> out;
        for (const auto& e : *ms) {
            auto m = message(e);
            if (!m) return std::nullopt;
            out.push_back(std::move(*m));
        }
        t.messages = std::move(out);
    }
    return t;
}

// One bad ticket fails the list. The unread count is taken as sent, not counted from the tickets.
std::optional<SupportList> list(const json& j) {
    if (!j.is_object()) return std::nullopt;
    SupportList l;
    const json* ts = member(j, "tickets");
    if (!ts || !ts->is_array() || !integer(j, "unread", l.unread)) return std::nullopt;
    for (const auto& e : *ts) {
        auto t = ticket(e);
        if (!t) return std::nullopt;
        l.tickets.push_back(std::move(*t));
    }
    return l;
}

// Here "tickets" is an array of strings, unlike in list, where it holds ticket objects.
std::optional<SupportUnread> unread(const json& j) {
    if (!j.is_object()) return std::nullopt;
    SupportUnread u;
    const json* ts = member(j, "tickets");
    if (!integer(j, "unread", u.unread) || !ts || !texts(*ts, u.tickets)) return std::nullopt;
    return u;
}

// No member is required, so {} decodes to a receipt with three empty fields; a present member of
// the wrong type still fails.
std::optional<SupportDiagnosticsReceipt> receipt(const json& j) {
    if (!j.is_object()) return std::nullopt;
    SupportDiagnosticsReceipt r;
    if (const json* ok = member(j, "ok"); ok && !ok->is_null()) {
        if (!ok->is_boolean()) return std::nullopt;
        r.ok = ok->get<bool>();
    }
    if (!optText(j, "ticket", r.ticket) || !optText(j, "code", r.code)) return std::nullopt;
    return r;
}

namespace {

// Leaves the key out for an empty optional instead of writing null.
template <class T>
void put(nlohmann::ordered_json& j, const char* key, const std::optional<T>& v) {
    if (v) j[key] = *v;
}

}  // namespace

// ordered_json keeps insertion order, so the order of these statements is the order of the keys in
// the output.
nlohmann::ordered_json encode(const SupportMessage& m) {
    nlohmann::ordered_json j;
    j["id"] = m.id;
    put(j, "at", m.at);
    j["author"] = m.author;
    j["via"] = m.via;
    j["body"] = m.body;
    put(j, "attachments", m.attachments);
    return j;
}

nlohmann::ordered_json encode(const SupportTicket& t) {
    nlohmann::ordered_json j;
    j["id"] = t.id;
    j["subject"] = t.subject;
    j["category"] = t.category;
    j["priority"] = t.priority;
    j["status"] = t.status;
    j["state"] = t.state;
    put(j, "fixed_in", t.fixed_in);
    put(j, "fix_text", t.fix_text);
    put(j, "created_at", t.created_at);
    put(j, "updated_at", t.updated_at);
    j["unread"] = t.unread;
    // The library reads a braced list of pairs that each start with a string as an object, so this
    // writes {"author": ..., "preview": ...}.
    if (t.last_message) j["last_message"] = {{"author", t.last_message->author}, {"preview", t.last_message->preview}};
    put(j, "expect", t.expect);
    if (t.messages) {
        // Starting from an explicit array makes an empty thread come out as []; a default value
        // with nothing pushed would be null.
        auto ms = nlohmann::ordered_json::array();
        for (const auto& m : *t.messages) ms.push_back(encode(m));
        j["messages"] = std::move(ms);
    }
    return j;
}

nlohmann::ordered_json encode(const SupportList& l) {
    auto ts = nlohmann::ordered_json::array();
    for (const auto& t : l.tickets) ts.push_back(encode(t));
    nlohmann::ordered_json j;
    j["tickets"] = std::move(ts);
    j["unread"] = l.unread;
    return j;
}

nlohmann::ordered_json encode(const SupportUnread& u) {
    nlohmann::ordered_json j;
    j["unread"] = u.unread;
    j["tickets"] = u.tickets;
    return j;
}

nlohmann::ordered_json encode(const SupportDiagnosticsReceipt& r) {
    // Starts as an object so that a receipt with no fields gives {}, which receipt() can read
    // back, and not null, which it refuses.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    put(j, "ok", r.ok);
    put(j, "ticket", r.ticket);
    put(j, "code", r.code);
    return j;
}

}  // namespace SupportWire

namespace SupportTime {

// The patterns demand a full date, time and zone, since GLib's parser accepts looser ISO 8601
// forms. Both "+02:00" and "+0200" pass.
std::optional<std::chrono::system_clock::time_point> parse(const std::string& text) {
    static const std::regex whole(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:?\d{2}))");
    static const std::regex fractional(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d+(Z|[+-]\d{2}:?\d{2}))");
    if (!std::regex_match(text, whole) && !std::regex_match(text, fractional)) return std::nullopt;
    GDateTime* dt = g_date_time_new_from_iso8601(text.c_str(), nullptr);
    // Text of the right shape can still name no real date, such as month 13.
    if (!dt) return std::nullopt;
    // Whole seconds and the fraction are joined as microseconds: 1970-01-01T00:00:01.5Z gives
    // 1000000 + 500000 = 1500000.
    const auto micros = g_date_time_to_unix(dt) * 1000000 + g_date_time_get_microsecond(dt);
    g_date_time_unref(dt);
    return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

}  // namespace SupportTime

// Parsed afresh on each call; none both when at is absent and when its text cannot be read.
std::optional<std::chrono::system_clock::time_point> SupportMessage::date() const {
    return at ? SupportTime::parse(*at) : std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> SupportTicket::updated() const {
    return updated_at ? SupportTime::parse(*updated_at) : std::nullopt;
}

std::optional<std::string> supportSafeID(const std::string& id) {
    if (id.empty() || id.size() > 12) return std::nullopt;
    // Explicit ranges do not depend on the locale and refuse '/', '.', '%' and non-ASCII bytes:
    // "AB12" passes, "ab12" and "A/B" do not.
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return std::nullopt;
    return id;
}

}  // namespace ambrelle
