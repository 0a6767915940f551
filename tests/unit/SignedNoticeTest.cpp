// The signed notice format: every rule that lets a notice through or keeps it out.
#include <gtest/gtest.h>

#include "support/TestSigner.hpp"
#include "updates/SignedNotice.hpp"

using namespace ambrelle;
using namespace ambrelle::SignedNotice;

namespace {

// The two hosts follow different rules in the cases below: the first also admits its subdomains,
// so blog.ambrelle.app passes, while the second has to match exactly, so gist.github.com is
// refused. A plain suffix match would not do, since evilambrelle.app ends in the first host's
// name.
const LinkHosts hosts{"ambrelle.app", "github.com"};
const double now = 1893456000;  // 2030-01-01T00:00:00Z

std::string notice(const std::string& members) { return "{" + members + "}"; }

}  // namespace

TEST(SignedNotice, Versions) {
    // One to four numeric parts parse; an empty part, a letter or a fifth part gives nullopt, not
    // a shortened version.
    const std::pair<const char*, std::optional<std::vector<long long>>> cases[] = {
        {"1.2.3", std::vector<long long>{1, 2, 3}}, {"7", std::vector<long long>{7}},
        {"1.2.3.4", std::vector<long long>{1, 2, 3, 4}}, {"v1.2", std::nullopt},
        {"1..2", std::nullopt},                       {"1.2.3.4.5", std::nullopt},
        {"", std::nullopt},                           {"1.2a", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parts(text), want) << text;
    // Missing parts count as zero, so 1.2.0 equals 1.2. Parts compare as numbers from the left:
    // 1.10 beats 1.9.9 because 10 is above 9 in the second place, whatever follows.
    EXPECT_EQ(compare({1, 2, 0}, {1, 2}), 0);
    EXPECT_EQ(compare({1, 1, 9}, {1, 2}), -1);
    EXPECT_EQ(compare({1, 10}, {1, 9, 9}), 1);
}

TEST(SignedNotice, EveryRule) {
    test::TestSigner signer, other;
    // In this raw string the \n is a JSON escape, so it becomes a line break only when the body is
    // parsed. White space at both ends is then trimmed, which is why the wanted text is plain
    // Hello there.
    const std::string base = R"("id":"n-1","text":"  Hello there \n")";
    // An absent action comes out as update, and action link with no link becomes none, but an
    // unknown action or a link to a wrong place refuses the whole notice; a link that isn't a
    // string is just dropped. Length counts characters as read: 400 times e plus a combining
    // accent is 800 code points and still fits. An app version that doesn't parse refuses even a
    // notice without version bounds.
    struct Case {
        const char* what;
        std::string body;
        std::string app = "1.2.0";
        std::optional<Notice> want;
    } cases[] = {
        {"plain", notice(base), "1.2.0", Notice{"n-1", "Hello there", "update", std::nullopt}},
        {"extra keys and a link of another type", notice(base + R"(,"x":1,"link":5)"), "1.2.0", Notice{"n-1", "Hello there", "update", std::nullopt}},
        {"id of 64", notice(R"("id":")" + std::string(64, 'a') + R"(","text":"t")"), "1.2.0", Notice{std::string(64, 'a'), "t", "update", std::nullopt}},
        {"id of 65", notice(R"("id":")" + std::string(65, 'a') + R"(","text":"t")"), "1.2.0", std::nullopt},
        {"id with a space", notice(R"("id":"a b","text":"t")"), "1.2.0", std::nullopt},
        {"id not a string", notice(R"("id":5,"text":"t")"), "1.2.0", std::nullopt},
        {"only white space", notice(R"("id":"a","text":" \n\t ")"), "1.2.0", std::nullopt},
        {"400 characters", notice(R"("id":"a","text":")" + std::string(400, 'x') + "\""), "1.2.0", Notice{"a", std::string(400, 'x'), "update", std::nullopt}},
        {"401 characters", notice(R"("id":"a","text":")" + std::string(401, 'x') + "\""), "1.2.0", std::nullopt},
        {"400 accented characters", notice(R"("id":"a","text":")" + [] { std::string s; for (int i = 0; i < 400; ++i) s += "e\u0301"; return s; }() + "\""), "1.2.0", Notice{"a", [] { std::string s; for (int i = 0; i < 400; ++i) s += "e\u0301"; return s; }(), "update", std::nullopt}},
        {"line break inside", notice(R"("id":"a","text":"one\ntwo")"), "1.2.0", std::nullopt},
        {"joined emoji", notice(R"("id":"a","text":"\ud83d\udc68\u200d\ud83d\udc69")"), "1.2.0", std::nullopt},
        {"min version with fewer parts", notice(base + R"(,"min_version":"1.2")"), "1.2.0", Notice{"n-1", "Hello there", "update", std::nullopt}},
        {"min version above", notice(base + R"(,"min_version":"1.2.1")"), "1.2.0", std::nullopt},
        {"max version below", notice(base + R"(,"max_version":"1.1.9")"), "1.2.0", std::nullopt},
        {"bad min version", notice(base + R"(,"min_version":"1.x")"), "1.2.0", std::nullopt},
        {"app version unreadable", notice(base), "1.2.0-beta", std::nullopt},
        {"expires later", notice(base + R"(,"expires_at":"2030-01-01T00:00:01Z")"), "1.2.0", Notice{"n-1", "Hello there", "update", std::nullopt}},
        {"expires now", notice(base + R"(,"expires_at":"2030-01-01T00:00:00Z")"), "1.2.0", std::nullopt},
        {"expires with an offset", notice(base + R"(,"expires_at":"2030-01-01T01:00:00+01:00")"), "1.2.0", std::nullopt},
        {"expiry no date", notice(base + R"(,"expires_at":"soon")"), "1.2.0", std::nullopt},
        {"link without link", notice(base + R"(,"action":"link")"), "1.2.0", Notice{"n-1", "Hello there", "none", std::nullopt}},
        {"link on the site", notice(base + R"(,"action":"link","link":"https://ambrelle.app/news")"), "1.2.0", Notice{"n-1", "Hello there", "link", "https://ambrelle.app/news"}},
        {"link on a subdomain", notice(base + R"(,"action":"none","link":"https://blog.ambrelle.app/x")"), "1.2.0", Notice{"n-1", "Hello there", "none", "https://blog.ambrelle.app/x"}},
        {"link on the source host", notice(base + R"(,"link":"https://github.com/a/b")"), "1.2.0", Notice{"n-1", "Hello there", "update", "https://github.com/a/b"}},
        {"link over http", notice(base + R"(,"link":"http://ambrelle.app/")"), "1.2.0", std::nullopt},
        {"link elsewhere", notice(base + R"(,"link":"https://evilambrelle.app/")"), "1.2.0", std::nullopt},
        {"link on a source subdomain", notice(base + R"(,"link":"https://gist.github.com/")"), "1.2.0", std::nullopt},
        {"unknown action", notice(base + R"(,"action":"install")"), "1.2.0", std::nullopt},
        {"not an object", "[]", "1.2.0", std::nullopt},
    };
    // The body is signed with the key it is checked against, so a refusal here comes from the
    // content rules and not from the signature.
    for (const auto& c : cases) {
        auto got = accept(c.body, signer.signBase64(c.body), signer.publicKey(), c.app, now, hosts);
        EXPECT_EQ(got, c.want) << c.what;
    }
    const std::string good = notice(base);
    // The same body passes in the table's first row, so only the foreign signature can refuse it.
    EXPECT_FALSE(accept(good, other.signBase64(good), signer.publicKey(), "1.2.0", now, hosts));
    const std::string shell = notice(R"("id":"a","text":"t","pad":"")");
    // The padding is maxBytes less the size of the notice with an empty pad, so the filled one
    // lands exactly on the limit, which is still accepted.
    const std::string full = notice(R"("id":"a","text":"t","pad":")" + std::string(maxBytes - shell.size(), 'x') + "\"");
    ASSERT_EQ(full.size(), maxBytes);
    EXPECT_TRUE(accept(full, signer.signBase64(full), signer.publicKey(), "1.2.0", now, hosts));
    // A trailing space leaves the JSON valid and the new signature matches, so the one extra byte
    // alone causes the refusal.
    const std::string over = full + " ";
    EXPECT_FALSE(accept(over, signer.signBase64(over), signer.publicKey(), "1.2.0", now, hosts));
}
