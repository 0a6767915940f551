#pragma once
// A stand-in for the application feed and its archives on 127.0.0.1 (port 0): one thread per
// connection, honest Range answers by default, and the failure switches that updates must
// survive: 404, ignored ranges, dropped connections, stalls and bodies shorter than announced.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ambrelle::test {

class UpdateFeedServer {
public:
    struct Behaviour {
        bool notFound = false;
        bool ignoreRanges = false;
        int dropAfterBytes = -1;   // close after this many body bytes...
        int dropConnections = 0;   // ...on this many connections (then serve normally)
        double stallSeconds = 0;   // pause this long once `stallAfterBytes` are sent
        int stallAfterBytes = -1;
        int stallConnections = 1;  // how many connections stall
        int shortBy = 0;           // announce the full length but send this many bytes fewer
    };
    struct Seen {
        std::string method, path, range;
    };

    UpdateFeedServer();
    ~UpdateFeedServer();
    UpdateFeedServer(const UpdateFeedServer&) = delete;
    UpdateFeedServer& operator=(const UpdateFeedServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    void put(const std::string& path, std::string body);
    void put(const std::string& path, std::string body, Behaviour b);
    std::vector<Seen> seen() const;

private:
    void acceptLoop();
    void serve(int fd);
    struct File {
        std::string body;
        Behaviour b;
        int connections = 0;
    };
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::map<std::string, File> files_;
    std::vector<Seen> seen_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace ambrelle::test
