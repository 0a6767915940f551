// The loopback update mirror: its byte ranges (RFC 9110), its limits, and its downloader's
// resumption, against real stand-in servers on 127.0.0.1.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "platform/Crypto.hpp"
#include "support/StudioRig.hpp"
#include "support/TempDir.hpp"
#include "support/UpdateFeedServer.hpp"
#include "updates/UpdateMirror.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using namespace ambrelle::test;
using Kind = UpdateMirror::Range::Kind;

namespace {

// Repeatable test data. The i / 7 term breaks the 256-byte cycle that i * 131 alone would have, so
// a block served from an offset wrong by 256 does not compare equal.
std::string bytes(size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + i / 7) & 0xff);
    return s;
}

// Opens a blocking connection to the loopback address. The caller owns the descriptor and closes
// it; -1 means that nothing was listening.
int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes or `seconds` pass; the raw answer.
std::string readAnswer(int fd, double seconds) {
    std::string out;
    char buf[65536];
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // Waits in slices of 50 ms, so that a silent peer cannot hold the loop much beyond the
        // deadline.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means the peer has closed and a negative value is an error. Either way the bytes
        // read so far are returned, which lets a test look at an answer that was cut short.
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Sends one request head on a fresh connection and reads until the server closes it or the time is
// up. The head must already end in an empty line.
std::string request(int port, const std::string& head, double seconds = 10) {
    int fd = connectTo(port);
    if (fd < 0) return "";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    std::string out = readAnswer(fd, seconds);
    ::close(fd);
    return out;
}

// Finds a header whatever its case, while the value keeps the case in which it was sent. The name
// has to be passed in lower case, and an absent header gives an empty string.
std::string headerOf(const std::string& answer, const std::string& name) {
    const auto endHead = answer.find("\r\n\r\n");
    std::string head = answer.substr(0, endHead);
    for (auto& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The leading line break ties the match to the start of a line, so the name is not found
    // inside another header's value.
    std::string key = "\r\n" + name + ": ";
    auto at = head.find(key);
    if (at == std::string::npos) return "";
    // Searched in the full answer, because head was cut before the line break that ends its last
    // header. Lower-casing changes no lengths, so the positions fit both strings.
    auto eol = answer.find("\r\n", at + key.size());
    return answer.substr(at + key.size(), eol - at - key.size());
}

std::string bodyOf(const std::string& answer) {
    auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}

std::string pathOf(const std::string& url) { return url.substr(url.find('/', 8)); }

// A mirror with its own cache directory and short waits, so that retries take milliseconds. The
// cache is declared first and so outlives the mirror, whose files lie in it.
struct Mirror {
    TempDir cache;
    UpdateMirror m;
    Mirror() {
        m.cacheOverride = cache.path();
        m.backoff = {0.01};
        m.stallSeconds = 2;
    }
    // Registers and waits until the job is done or failed.
    std::shared_ptr<UpdateMirror::Job> mirror(const std::string& remote, std::int64_t length, std::string* local = nullptr) {
        // A refused registration gives no URL, and the caller then gets a null job.
        auto url = m.registerRemote(remote, length);
        if (!url) return nullptr;
        if (local) *local = *url;
        // Read straight after registering, while the new job is still the current one.
        auto job = m.current();
        waitFor([&] { return job->done() || job->failed(); }, 60);
        return job;
    }
};

}  // namespace

TEST(UpdateMirror, RangesFollowRfc9110) {
    struct Case {
        const char* header;
        std::int64_t total;
        Kind kind;
        std::int64_t first, last;
    };
    // First and last are inclusive. The last 500 of 10000 bytes start at 10000 - 500 = 9500 and
    // end at 9999. An end beyond the data is cut to 9999, and a range that covers everything
    // counts as whole.
    const std::vector<Case> cases = {
        // The examples of RFC 9110 section 14.1.2 on a 10000-byte representation.
        {"bytes=0-499", 10000, Kind::part, 0, 499},
        {"bytes=500-999", 10000, Kind::part, 500, 999},
        {"bytes=-500", 10000, Kind::part, 9500, 9999},
        {"bytes=9500-", 10000, Kind::part, 9500, 9999},
        {"bytes=0-0,-1", 10000, Kind::whole, 0, 9999},  // several ranges: the whole representation
        {"bytes=0-", 10000, Kind::whole, 0, 9999},
        {"bytes=-20000", 10000, Kind::whole, 0, 9999},
        {"bytes=9999-20000", 10000, Kind::part, 9999, 9999},
        {"BYTES = 400-", 1000, Kind::part, 400, 999},  // the unit is case-insensitive
        {"bytes=5000-", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=1000-", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=-0", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=-300", 1000, Kind::part, 700, 999},
        {"bytes=500-400", 1000, Kind::whole, 0, 999},  // invalid: ignored
        {"bytes=abc-", 1000, Kind::whole, 0, 999},
        {"items=0-5", 1000, Kind::whole, 0, 999},
        {"", 1000, Kind::whole, 0, 999},
    };
    for (const auto& c : cases) {
        auto r = UpdateMirror::parseRange(c.header, c.total);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        // An unsatisfiable range has no bytes, so its first and last are not compared.
        if (r.kind != Kind::unsatisfiable) {
            EXPECT_EQ(r.first, c.first) << c.header;
            EXPECT_EQ(r.last, c.last) << c.header;
        }
    }
}

TEST(UpdateMirror, ServesAFinishedDownloadWithRangesAndRefusesTheRest) {
    UpdateFeedServer remote;
    const std::string data = bytes(1000);
    remote.put("/u.tar.zst", data);
    Mirror mirror;
    std::string local;
    auto job = mirror.mirror(remote.url("/u.tar.zst"), 1000, &local);
    ASSERT_TRUE(job && job->done());
    const int port = mirror.m.port();
    const std::string path = pathOf(local);
    struct Case {
        std::string head;
        std::string status;
        std::string contentRange;
        std::string body;
    };
    // Builds a request head. An empty p stands for the path of the finished job, and extra must
    // bring its own line breaks.
    auto get = [&](const std::string& extra, const std::string& method = "GET", const std::string& p = "") {
        return method + " " + (p.empty() ? path : p) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
    };
    const std::vector<Case> cases = {
        {get(""), "200", "", data},
        {get("range: bytes=400-\r\n"), "206", "bytes 400-999/1000", data.substr(400)},
        {get("Range: bytes=400-499\r\n"), "206", "bytes 400-499/1000", data.substr(400, 100)},
        {get("Range: bytes=-300\r\n"), "206", "bytes 700-999/1000", data.substr(700)},
        {get("Range: bytes=0-\r\n"), "200", "", data},
        {get("Range: bytes=5000-\r\n"), "416", "bytes */1000", ""},
        {get("", "HEAD"), "200", "", ""},
        {get("", "POST"), "404", "", ""},
        {get("", "GET", "/x/" + job->id), "404", "", ""},
        {get("", "GET", "/m/"), "404", "", ""},
        {get("", "GET", "/m/00000000000000000000/x"), "404", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const std::string answer = request(port, c.head);
        // "HTTP/1.1 " is nine characters long, so the status code is the three that follow.
        EXPECT_EQ(answer.substr(9, 3), c.status);
        EXPECT_EQ(headerOf(answer, "content-range"), c.contentRange);
        // Compared inside EXPECT_TRUE so that a failure prints a size and not a thousand raw
        // bytes.
        EXPECT_TRUE(bodyOf(answer) == c.body) << bodyOf(answer).size() << " bytes";
        // HEAD announces the 1000 bytes that GET would send, although its body is empty.
        if (c.status == "200" || c.status == "206")
            EXPECT_EQ(headerOf(answer, "content-length"),
                      std::to_string(c.head.rfind("HEAD", 0) == 0 ? 1000 : c.body.size()));
    }
}

TEST(UpdateMirror, DownloaderResumesAndNeverRefetchesBytesItHas) {
    struct Case {
        const char* name;
        UpdateFeedServer::Behaviour b;
        std::int64_t cached;  // bytes of an earlier run's cache file
        // The Range header of each request the remote should see, in order. An empty string is a
        // request without one.
        std::vector<std::string> ranges;
    };
    UpdateFeedServer::Behaviour drops;
    // The first two connections are cut after 3000 bytes each, so the third one starts at 6000 and
    // can finish.
    drops.dropAfterBytes = 3000, drops.dropConnections = 2;
    UpdateFeedServer::Behaviour ignored = drops;
    // The remote now sends from byte 0 each time. The second connection repeats the 3000 bytes
    // already on file and brings nothing new, so the third asks for 3000 again. The repeated bytes
    // must not be appended.
    ignored.ignoreRanges = true;
    UpdateFeedServer::Behaviour shortBody;
    shortBody.dropAfterBytes = 4000, shortBody.dropConnections = 1;
    const std::vector<Case> cases = {
        {"drops twice", drops, 0, {"", "bytes=3000-", "bytes=6000-"}},
        {"ranges ignored", ignored, 0, {"", "bytes=3000-", "bytes=3000-"}},
        {"earlier run", {}, 5000, {"bytes=5000-"}},
        {"short body", shortBody, 0, {"", "bytes=4000-"}},
    };
    const std::string data = bytes(10000, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateFeedServer remote;
        remote.put("/u", data, c.b);
        Mirror mirror;
        const std::string url = remote.url("/u");
        if (c.cached > 0) {
            // An earlier run left the first bytes in the cache file named by the download's id.
            const std::string id = platform::Crypto::sha256Hex(url + "|10000").substr(0, 20);
            // The name has to match the one the mirror derives from URL and length, or the file
            // would not be found and the download would start at zero.
            std::ofstream(mirror.cache / (id + ".part"), std::ios::binary) << data.substr(0, c.cached);
        }
        // Counted first, so that the comparison below covers just the requests made for this job.
        const auto before = remote.seen().size();
        auto job = mirror.mirror(url, 10000);
        ASSERT_TRUE(job);
        ASSERT_TRUE(job->done()) << job->failed().value_or("");
        std::ifstream in(job->file, std::ios::binary);
        // The whole content is compared, which would show a gap or a doubled stretch at the point
        // where a download was resumed.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == data);
        std::vector<std::string> ranges;
        auto seen = remote.seen();
        for (size_t i = before; i < seen.size(); ++i) ranges.push_back(seen[i].range);
        EXPECT_EQ(ranges, c.ranges);
    }
}

TEST(UpdateMirror, GivesUpAfterFutileTriesAndRefusesBadRegistrations) {
    UpdateFeedServer remote;
    UpdateFeedServer::Behaviour b;
    b.notFound = true;
    remote.put("/u", "", b);
    Mirror mirror;
    // A 404 brings no bytes, so each try is futile and the job fails at the third.
    mirror.m.maxFutileTries = 3;
    auto job = mirror.mirror(remote.url("/u"), 500);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->failed(), "The connection kept dropping (0 of 500 bytes arrived).");
    EXPECT_EQ(job->tries(), 3);
    // Refused are a length of zero, a scheme other than http or https, a scheme in capitals and a
    // URL with no scheme.
    for (const auto& [url, length] : std::vector<std::pair<std::string, std::int64_t>>{
             {"https://x/u", 0}, {"ftp://x/u", 10}, {"HTTPS://x/u", 10}, {"x/u", 10}}) {
        EXPECT_FALSE(mirror.m.registerRemote(url, length)) << url;
    }
    // One download per URL and length; another length is another job.
    auto a = mirror.m.registerRemote(remote.url("/v"), 10), b2 = mirror.m.registerRemote(remote.url("/v"), 10),
         c = mirror.m.registerRemote(remote.url("/v"), 11);
    EXPECT_EQ(a, b2);
    EXPECT_NE(a, c);
}

TEST(UpdateMirror, StreamsAGrowingFileCapsStreamsAndClosesThoseOfADiscardedJob) {
    UpdateFeedServer remote;
    const std::string data = bytes(1000, 5);
    UpdateFeedServer::Behaviour slow;
    // The remote pauses after 300 of the 1000 bytes, so the stream to the client has to wait for
    // the rest in the middle of the body.
    slow.stallAfterBytes = 300, slow.stallSeconds = 1.5;
    remote.put("/grow", data, slow);
    UpdateFeedServer::Behaviour stuck;
    stuck.stallAfterBytes = 100, stuck.stallSeconds = 30;
    remote.put("/stuck", data, stuck);
    Mirror mirror;
    // Raised above the 30 seconds for which the second remote stalls, so that the mirror does not
    // give up on that connection and retry during the test.
    mirror.m.stallSeconds = 60;

    // A stream that starts before the bytes are there gets them as they arrive.
    auto grow = mirror.m.registerRemote(remote.url("/grow"), 1000);
    ASSERT_TRUE(grow);
    // Sent right after registering, without waiting for the job. The answer must still carry all
    // the bytes, in order.
    const std::string answer = request(mirror.m.port(), "GET " + pathOf(*grow) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 20);
    EXPECT_EQ(answer.substr(9, 3), "200");
    EXPECT_TRUE(bodyOf(answer) == data) << bodyOf(answer).size() << " bytes";

    // With room for one stream, a second is turned away; discarding the job closes the first.
    mirror.m.maxConnections = 1;
    auto stuckURL = mirror.m.registerRemote(remote.url("/stuck"), 1000);
    auto job = mirror.m.current();
    // Makes sure that the 100 bytes checked at the end are there before the stream opens.
    ASSERT_TRUE(waitFor([&] { return job->received() >= 100; }, 10));
    int first = connectTo(mirror.m.port());
    const std::string head = "GET " + pathOf(*stuckURL) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(first, head.data(), head.size(), MSG_NOSIGNAL);
    // The first stream must be counted before the second request goes out, or the second could
    // take the only place.
    ASSERT_TRUE(waitFor([&] { return mirror.m.openStreams() == 1; }, 10));
    EXPECT_EQ(request(mirror.m.port(), head, 5).substr(9, 3), "503");
    const auto t0 = std::chrono::steady_clock::now();
    // Discarded while the stream waits for byte 101, which the remote holds back for 30 seconds.
    mirror.m.discard(job);
    const std::string cut = readAnswer(first, 10);
    // Eight seconds is less than the ten that readAnswer would wait, so passing means the server
    // closed the stream and the read did not just run out of time.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    EXPECT_TRUE(bodyOf(cut) == data.substr(0, 100)) << bodyOf(cut).size() << " bytes";
    ::close(first);

    // A connection that never sends a request head is closed.
    mirror.m.requestHeadSeconds = 0.3;
    int silent = connectTo(mirror.m.port());
    const auto t1 = std::chrono::steady_clock::now();
    // An empty answer alone could also be a read that timed out; the time check on the next line
    // tells the two apart.
    EXPECT_EQ(readAnswer(silent, 10), "");
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(8));
    ::close(silent);
}
