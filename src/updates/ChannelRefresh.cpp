/*
 * Fetches a release manifest and its signature, has decide() judge them against the bundled and
 * the stored manifest, and saves the new one if the caller allows it. A failed download or save
 * comes back as offline, a refusal as rejected with its reason.
 */
#include <algorithm>

#include "updates/ChannelStore.hpp"
#include "updates/CheapGet.hpp"
#include "updates/RemoteChannel.hpp"

namespace ambrelle::RemoteChannel {

Outcome refresh(const std::string& from, Store& store, std::string_view publicKey, std::string_view bundled,
                std::int64_t appBuild, Session session, const std::function<bool()>& mayActivate) {
    std::string host = hostOf(from);
    const std::string couldNot = "could not fetch " + (host.empty() ? std::string("the manifest") : host);
    auto body = CheapGet::shared().data(from, maxManifestBytes, session, userAgent());
    if (!body) return Outcome::offline(couldNot);
    auto sig = CheapGet::shared().data(signatureURL(from), maxSignatureBytes, session, userAgent());
    if (!sig) return Outcome::offline(couldNot);

    const Store::State state = store.state();
    std::optional<std::string> current;
    // A stored manifest counts as current only if its signature still verifies. Otherwise decide()
    // gets no current manifest, just as on a first run.
    if (state.current)
        if (auto stored = store.read(*state.current); stored && isValid(stored->sig, stored->body, publicKey))
            current = stored->body;
    const std::set<std::string> quarantined(state.quarantined.begin(), state.quarantined.end());
    Decision d = decide(*body, *sig, publicKey, bundled, current, appBuild, quarantined);
    if (d.kind == Decision::Kind::reject) return Outcome::rejected(d.reason);
    if (d.kind == Decision::Kind::unchanged) return Outcome::unchanged();
    const Manifest& m = *d.manifest;
    // Asked only after the downloads and the decision, so the answer is fresh. An empty function
    // counts as no: the outcome is still accepted, with tag and digest, but nothing is written to
    // the store.
    if (mayActivate && mayActivate()) {
        if (!store.accept(m, *sig)) return Outcome::offline("could not save the manifest");
    }
    return Outcome::accepted(m.tag, m.digest);
}

}  // namespace ambrelle::RemoteChannel
