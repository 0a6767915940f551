/*
 * Talks to the support service over HTTP and turns its JSON answers into typed results, or throws
 * a SupportError. A request that needs a token passes through call(), which takes the stored token
 * or registers for one, and tries once more with a replacement after a 401. Registration runs on a
 * thread of its own, and callers that need a token at the same moment wait for the same result.
 * The lock guards the registration slot and its thread, and it must not be held while waiting for
 * that result.
 */
#include "support/SupportClient.hpp"

#include <glib.h>
#include <pthread.h>

#include <thread>

#include "platform/Bundle.hpp"
#include "platform/Env.hpp"

namespace ambrelle {

using nlohmann::json;
using K = SupportError::Kind;

namespace {

// Relative resolution drops whatever follows the last slash of the base. With "/api" the path
// "v1/support/tickets" would replace "api", while with "/api/" it is added after it.
std::string withSlash(std::string base) {
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

template <class T>
T decoded(const std::string& data, std::optional<T> (*decode)(const json&)) {
    auto j = SupportWire::parse(data);
    // Text that is not JSON and JSON of the wrong shape give the same code, -2, which sets them
    // apart from the HTTP statuses passed to server() elsewhere.
    if (!j) throw SupportError::server(-2);
    auto v = decode(*j);
    if (!v) throw SupportError::server(-2);
    return std::move(*v);
}

}  // namespace

SupportClient::SupportClient(std::shared_ptr<SupportTokenStore> store, const std::string& base)
    : base_(withSlash(base)), store_(std::move(store)) {}

SupportClient::~SupportClient() {
    // Cancelling first lets a registration that is waiting on the network end early, so the join
    // below does not have to sit out the timeout.
    cancel_.cancel();
    std::thread last;
    {
        std::lock_guard lk(lock_);
        // The thread is moved out under the lock but joined after it is released. runRegistration
        // takes the same lock to clear its slot, so joining while holding it would never finish.
        last = std::move(registrar_);
    }
    if (last.joinable()) last.join();
}

SupportAnswer SupportClient::exchange(SupportExchange r) {
    r.timeoutSeconds = timeoutSeconds;
    r.maxAnswerBytes = answerLimit;
    auto res = supportExchange(r, &cancel_);
    // A nonzero urlCode means the exchange itself failed, and that is thrown here. An HTTP error
    // status is returned normally, because call() has to see a 401 to act on it.
    if (res.urlCode != 0) throw SupportError::from(std::make_exception_ptr(SupportUrlError{res.urlCode}));
    return res;
}

std::string SupportClient::ticketPath(const std::string& id) {
    auto safe = safeID(id);
    // An id the service never issued names no ticket: nothing is sent.
    if (!safe) throw SupportError::of(K::notFound);
    return "tickets/" + *safe;
}

std::string SupportClient::production() { return platform::Bundle::property("supportBase"); }

std::string SupportClient::defaultBase() {
    // The override is taken only when its host is this machine. An unreadable address or any other
    // host falls through to the production base.
    if (auto v = platform::Env::get("AMBRELLE_SUPPORT_SERVER")) {
        if (GUri* uri = g_uri_parse(v->c_str(), G_URI_FLAGS_NONE, nullptr)) {
            const char* host = g_uri_get_host(uri);
            std::string h = host ? host : "";
            g_uri_unref(uri);
            // Brackets around an IPv6 host are removed before comparing, so "[::1]" becomes "::1".
            if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
            if (h == "127.0.0.1" || h == "localhost" || h == "::1") return *v;
        }
    }
    return production();
}

std::string SupportClient::url(const std::string& path) const {
    // Slashes stay as separators and other reserved characters are escaped. A "?" in the path
    // therefore becomes part of a name and cannot start a query.
    gchar* escaped = g_uri_escape_string(("v1/support/" + path).c_str(), "/", FALSE);
    gchar* resolved = g_uri_resolve_relative(base_.c_str(), escaped, G_URI_FLAGS_ENCODED, nullptr);
    g_free(escaped);
    std::string out = resolved ? resolved : "";
    g_free(resolved);
    return out;
}

std::map<std::string, std::string> SupportClient::headers(const std::string& token) const {
    return {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}, {"User-Agent", userAgent_}};
}

std::string SupportClient::encodeChecked(const json& body) {
    std::string data = SupportPayload::json(body);
    // Callers run this before call(), so a body that is too large is refused before a token is
    // loaded or registered. A body of exactly bodyLimit bytes still passes.
    if (data.size() > bodyLimit) throw SupportError::of(K::tooLarge);
    return data;
}

SupportClient::TokenState SupportClient::tokenState() const {
    try {
        return store_->load() ? TokenState::present : TokenState::missing;
    } catch (...) {
        return TokenState::unavailable;
    }
}

bool SupportClient::hasToken() const { return tokenState() == TokenState::present; }

std::string SupportClient::currentToken() {
    std::optional<std::string> token;
    try {
        token = store_->load();
    } catch (...) {
        throw SupportError::of(K::tokenUnavailable);
    }
    if (token) return *token;
    return replaceToken(std::nullopt);
}

// Pass the token the service refused, or nothing when none was stored. The store is read again
// under the lock because another caller may have replaced the token already: if two calls both
// fail with token A and the first registers B, the second finds B here and returns it without
// registering again.
std::string SupportClient::replaceToken(const std::optional<std::string>& rejected) {
    std::shared_future<std::string> wait;
    {
        std::lock_guard lk(lock_);
        if (registration_) {
            wait = *registration_;
        } else {
            std::optional<std::string> stored;
            try {
                stored = store_->load();
            } catch (...) {
                throw SupportError::of(K::tokenUnavailable);
            }
            if (stored && (!rejected || *rejected != *stored)) return *stored;
            auto promise = std::make_shared<std::promise<std::string>>();
            wait = promise->get_future().share();
            registration_ = wait;
            // The last registration has cleared its slot, so it is done or about to be.
            if (registrar_.joinable()) registrar_.join();
            try {
                registrar_ = std::thread([this, promise] { runRegistration(*promise); });
            } catch (const std::system_error&) {
                registration_.reset();  // no thread: nobody would ever clear the slot
                throw SupportError::server(-1);
            }
        }
    }
    // The wait happens outside the lock, which the registration thread needs to finish. A failure
    // stored in the promise is thrown again here for each waiting caller.
    return wait.get();
}

void SupportClient::runRegistration(std::promise<std::string>& promise) {
    pthread_setname_np(pthread_self(), "support-token");
    std::exception_ptr failure;
    std::string token;
    try {
        token = requestToken();
        try {
            store_->save(token);
        } catch (...) {
            // A token that could not be saved counts as a failure, so the waiting callers get this
            // error and not a token that would be missing on the next load.
            failure = std::make_exception_ptr(SupportError::of(K::tokenNotSaved));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    {
        // The slot is cleared before the promise is fulfilled. A caller that wakes up with an
        // error and tries again then finds an empty slot and can start a new registration, instead
        // of joining the finished one.
        std::lock_guard done(lock_);
        registration_.reset();
    }
    if (failure) promise.set_exception(failure);
    else promise.set_value(token);
}

std::string SupportClient::requestToken() {
    SupportExchange r;
    r.method = "POST";
    r.url = url("register");
    r.headers = {{"Accept", "application/json"}, {"User-Agent", userAgent_}};
    auto res = exchange(r);
    if (res.status == 200 || res.status == 201) {
        auto j = SupportWire::parse(res.body);
        if (j && j->is_object()) {
            auto t = j->find("token");
            // The token is taken only if it is a string that starts with tokenPrefix. Otherwise a
            // 200 or 201 is still reported as a server error with that status.
            if (t != j->end() && t->is_string() && t->get<std::string>().rfind(tokenPrefix, 0) == 0)
                return t->get<std::string>();
        }
        throw SupportError::server(res.status);
    }
    throw SupportError::from(res.status, res.body);
}

std::string SupportClient::call(const std::string& method, const std::string& path,
                                const std::optional<std::string>& body, const std::set<int>& expect) {
    std::string token = currentToken();
    // The loop runs at most twice. A first 401 swaps the token and sends the same body again, and
    // a second 401 goes to the throw below like any other unexpected status.
    for (int attempt = 0;; ++attempt) {
        SupportExchange r;
        r.method = method;
        r.url = url(path);
        r.headers = headers(token);
        if (body) {
            r.body = *body;
            r.contentType = "application/json";
        }
        auto res = exchange(r);
        if (expect.count(res.status)) return res.body;
        if (res.status == 401 && attempt == 0) {
            token = replaceToken(token);
            continue;
        }
        throw SupportError::from(res.status, res.body);
    }
}

SupportTicket SupportClient::createTicket(const json& body) {
    auto data = encodeChecked(body);
    return decoded<SupportTicket>(call("POST", "tickets", data, {201, 200}), &SupportWire::ticket);
}

SupportList SupportClient::list() { return decoded<SupportList>(call("GET", "tickets", std::nullopt, {200}), &SupportWire::list); }

SupportTicket SupportClient::thread(const std::string& id) {
    return decoded<SupportTicket>(call("GET", ticketPath(id), std::nullopt, {200}), &SupportWire::ticket);
}

SupportTicket SupportClient::reply(const std::string& id, const json& body) {
    // The id is checked before the body is encoded, so a bad id is reported as not found even when
    // the body is too large as well.
    const auto path = ticketPath(id) + "/messages";
    auto data = encodeChecked(body);
    return decoded<SupportTicket>(call("POST", path, data, {201, 200}),
                                  &SupportWire::ticket);
}

SupportDiagnosticsReceipt SupportClient::sendDiagnostics(const std::optional<std::string>& code, const json& diagnostics) {
    auto data = encodeChecked(SupportPayload::diagnostics(diagnostics, code));
    return decoded<SupportDiagnosticsReceipt>(call("POST", "diagnostics", data, {201, 200}), &SupportWire::receipt);
}

std::optional<SupportUnread> SupportClient::unread() {
    // Without this test call() would register a token just to ask for a count. A store that cannot
    // be read also ends here with an empty result and no error.
    if (!hasToken()) return std::nullopt;
    auto data = call("GET", "unread", std::nullopt, {200});
    auto j = SupportWire::parse(data);
    if (!j) throw SupportError::server(-2);
    // A JSON null is a valid answer that carries no count, so it gives an empty result, while an
    // unreadable body throws.
    if (j->is_null()) return std::nullopt;
    auto u = SupportWire::unread(*j);
    if (!u) throw SupportError::server(-2);
    return u;
}

}  // namespace ambrelle
