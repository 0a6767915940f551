// Small conditional GETs against a real HTTP peer on 127.0.0.1: entity tags, 304, the memory of
// missing files, byte limits at and past the limit, and answers that give nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/CannedHttp.hpp"
#include "updates/CheapGet.hpp"

using namespace ambrelle;
using test::CannedHttp;

namespace {

const RemoteChannel::Session quick{6, 12};

// A server whose answers are worked out from these fields on each request, so a test changes a
// field between two GETs to change the next answer. The statuses are atomic because requests are
// handled outside the test's thread; body and etag are plain strings and may only be changed while
// no request is running. http comes last so that the fields exist before it starts and outlive it.
struct Peer {
    std::atomic<int> status{200};
    std::string body = "hello";
    std::string etag = "W/\"abc\"";
    std::atomic<int> headStatus{200};
    CannedHttp http{[this](const CannedHttp::Seen& r) {
        // HEAD has its own status and is answered first, so a test can let HEAD and GET disagree
        // about the same file.
        if (r.method == "HEAD") return CannedHttp::Answer(headStatus.load());
        if (status == 304) return CannedHttp::Answer(304);
        std::string h = etag.empty() ? "" : "ETag: " + etag + "\r\n";
        return CannedHttp::Answer(status.load(), status == 200 ? body : "", h);
    }};
    std::string url() const { return "http://127.0.0.1:" + std::to_string(http.port()) + "/app/feed.json"; }
    // Looks at the request with index i, counted from 0 over GET and HEAD alike. A missing header
    // reads as an empty string, while an index past the last request throws.
    std::string ifNoneMatch(size_t i) const {
        auto seen = http.seen();
        auto it = seen.at(i).headers.find("if-none-match");
        return it == seen.at(i).headers.end() ? "" : it->second;
    }
};

}  // namespace

TEST(CheapGet, EntityTagsAndNotModified) {
    CheapGet get;
    Peer p;
    EXPECT_EQ(get.data(p.url(), 100, quick, "AmbrelleApp/1.0.0"), "hello");
    EXPECT_EQ(p.ifNoneMatch(0), "");
    EXPECT_EQ(p.http.seen().at(0).headers.at("user-agent"), "AmbrelleApp/1.0.0");

    p.status = 304;
    EXPECT_EQ(get.data(p.url(), 3, quick, "ua"), "hello");  // the kept body, no size test
    // The tag goes back exactly as it came, with the weak prefix and the quotes.
    EXPECT_EQ(p.ifNoneMatch(1), "W/\"abc\"");

    // A body without a tag drops the kept one: the next GET is unconditional, and 304 gives nothing.
    p.status = 200;
    p.etag = "";
    p.body = "second";
    EXPECT_EQ(get.data(p.url(), 100, quick, "ua"), "second");
    p.status = 304;
    EXPECT_EQ(get.data(p.url(), 100, quick, "ua"), std::nullopt);
    EXPECT_EQ(p.ifNoneMatch(3), "");
}

// A GET that ends in 404 is remembered for its URL. The next call asks with HEAD and stops there
// if the file is still missing, which saves the GET.
TEST(CheapGet, MissingFilesAreAskedWithHeadFirst) {
    CheapGet get;
    Peer p;
    p.status = 404;
    EXPECT_FALSE(get.data(p.url(), 100, quick, "ua"));
    p.headStatus = 404;
    EXPECT_FALSE(get.data(p.url(), 100, quick, "ua"));
    EXPECT_EQ(p.http.requests(), (std::vector<std::string>{"GET /app/feed.json", "HEAD /app/feed.json"}));

    p.headStatus = 405;  // a server that refuses HEAD still gets its GET
    // 410 counts as missing just like 404, so the call after this one starts with HEAD again.
    p.status = 410;
    EXPECT_FALSE(get.data(p.url(), 100, quick, "ua"));
    p.headStatus = 200;
    p.status = 200;
    // HEAD now says 200 and the GET brings a body, which clears the memory of the missing file.
    // The last call therefore goes straight to GET.
    EXPECT_EQ(get.data(p.url(), 100, quick, "ua"), "hello");
    EXPECT_EQ(get.data(p.url(), 100, quick, "ua"), "hello");
    auto r = p.http.requests();
    // The first two requests were checked above. The three calls since then made five: HEAD and
    // GET, HEAD and GET, then a lone GET.
    EXPECT_EQ(std::vector<std::string>(r.begin() + 2, r.end()),
              (std::vector<std::string>{"HEAD /app/feed.json", "GET /app/feed.json", "HEAD /app/feed.json",
                                        "GET /app/feed.json", "GET /app/feed.json"}));
}

TEST(CheapGet, LimitsAndAnswersThatGiveNothing) {
    CheapGet get;
    Peer p;
    p.body = std::string(1024, 'x');
    // A body of exactly the limit is accepted; one byte more, 1025 against 1024, is refused.
    EXPECT_EQ(get.data(p.url(), 1024, quick, "ua"), p.body);
    p.body = std::string(1025, 'y');
    EXPECT_FALSE(get.data(p.url(), 1024, quick, "ua"));
    p.status = 304;  // the earlier kept entry is still there
    EXPECT_EQ(get.data(p.url(), 1024, quick, "ua"), std::string(1024, 'x'));

    // A new object has no kept body, so even 304 has nothing to fall back on. 201 and 204 are
    // successes in HTTP but give nothing here either.
    CheapGet fresh;
    for (int status : {500, 503, 201, 204, 304}) {
        p.status = status;
        EXPECT_FALSE(fresh.data(p.url(), 1024, quick, "ua")) << status;
    }
    p.status = 200;
    // An empty body with status 200 also counts as nothing. The good answer after it shows that
    // none of these failures stops a later GET.
    p.body = "";
    EXPECT_FALSE(fresh.data(p.url(), 1024, quick, "ua"));
    p.body = "back";
    EXPECT_EQ(fresh.data(p.url(), 1024, quick, "ua"), "back");
}

TEST(CheapGet, TheLimitHoldsWhileTheBodyArrives) {
    // A chunked body has no length to refuse up front: the read stops once it passes the limit,
    // long before the peer is done sending.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one and getsockname reads it back into the same
    // struct for the URL below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::atomic<long> sent{0};
    std::thread peer([fd, &sent] {
        int c = ::accept(fd, nullptr, nullptr);
        char buf[4096];
        (void)::recv(c, buf, sizeof buf, 0);
        std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        (void)::send(c, head.data(), head.size(), MSG_NOSIGNAL);
        // Chunk sizes are hexadecimal: 1000 stands for the 4096 bytes that follow. The third chunk
        // brings the body to 12288 bytes and past the limit of 10000.
        const std::string chunk = "1000\r\n" + std::string(4096, 'z') + "\r\n";
        for (int i = 0; i < 16384; ++i) {  // 64 MiB unless the reader stops
            // When the reader hangs up, MSG_NOSIGNAL turns the broken connection into an error
            // return. Without it SIGPIPE would end the whole test program.
            if (::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
            sent += long(chunk.size());
        }
        ::close(c);
    });
    // Calls exchange directly because data would only return nothing, without telling a body over
    // the limit from a peer that never answered.
    auto got = CheapGet::exchange("GET", "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/big", 10000,
                                  quick, "ua", std::nullopt);
    peer.join();
    ::close(fd);
    EXPECT_TRUE(got.answered);
    EXPECT_TRUE(got.overLimit);
    EXPECT_TRUE(got.body.empty());
    // Half of what the peer would send in full. The wide margin over the 10000 byte limit leaves
    // room for data the socket buffers took before the connection closed.
    EXPECT_LT(sent.load(), 32L << 20);
}

TEST(CheapGet, ASlowPeerOrNoPeerGivesNothingInTime) {
    CheapGet get;
    // The peer's 4 has to stay above both session values, 1 and 1.5, or the answer would arrive in
    // time.
    CannedHttp slow([](const CannedHttp::Seen&) { return CannedHttp::Answer(200, "late", "", 4); });
    EXPECT_FALSE(get.data("http://127.0.0.1:" + std::to_string(slow.port()) + "/x", 100, {1, 1.5}, "ua"));
    int closedPort;
    {
        // Borrows a port from a server that is gone at the end of this block, so the address is
        // well formed but nothing listens there.
        CannedHttp gone([](const CannedHttp::Seen&) { return CannedHttp::Answer(200); });
        closedPort = gone.port();
    }
    EXPECT_FALSE(get.data("http://127.0.0.1:" + std::to_string(closedPort) + "/x", 100, quick, "ua"));
}
