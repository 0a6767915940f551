#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus. The server
// keeps no user info, so it is kept here by notification id and handed back on a click.
// Main thread only.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ambrelle::platform {

struct NotificationRequest {
    // Posting again under the same identifier replaces the earlier notification.
    std::string identifier;
    std::string title;
    std::string body;
    std::map<std::string, std::string> userInfo;
    std::optional<std::filesystem::path> image;
    bool removeImageWhenClosed = false;  // a still made for this notification only
    bool sound = true;
};

class Notifications {
public:
    static Notifications& shared();
    Notifications();
    ~Notifications();

    using ClickHandler = std::function<void(const std::map<std::string, std::string>& userInfo)>;
    // Starts listening for clicks on the notifications this process posted: a click whose user
    // info has a key given to the keyed form goes to that handler, every other click to this one.
    void setClickHandler(ClickHandler handler);
    void setClickHandler(const std::string& key, ClickHandler handler);
    // Sends the request; done(false) when there is no bus or no server answered.
    void add(const NotificationRequest& request, std::function<void(bool ok)> done = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace ambrelle::platform
