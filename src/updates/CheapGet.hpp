#pragma once
// Small polled GETs that cost as little as possible: the entity tag of every body is kept and
// sent back ("If-None-Match"), so an unchanged file is a bodiless 304; an address that answered
// 404 or 410 is asked with HEAD first. Bodies over the caller's limit are cut off while they
// arrive. Never throws: every failure is no data. Blocking; worker threads only.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "updates/RemoteChannel.hpp"

namespace ambrelle {

class CheapGet {
public:
    static CheapGet& shared();

    std::optional<std::string> data(const std::string& url, size_t limit, RemoteChannel::Session session,
                                    const std::string& userAgent);
    void forget();

    // One exchange on the wire, for data() and for tests.
    struct Answer {
        bool answered = false;  // an HTTP answer came
        int status = 0;
        std::string etag;
        std::string body;
        bool overLimit = false;
    };
    static Answer exchange(const std::string& method, const std::string& url, size_t limit,
                           RemoteChannel::Session session, const std::string& userAgent,
                           const std::optional<std::string>& ifNoneMatch);

private:
    struct Kept {
        std::string etag, data;
    };
    std::mutex lock_;
    std::map<std::string, Kept> kept_;
    std::set<std::string> missing_;
};

}  // namespace ambrelle
