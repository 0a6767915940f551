#pragma once
// An append-only log file shared by threads: one lock per appender. A file that cannot be
// opened or written is left alone; every call then does nothing.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace ambrelle {

class LogAppender {
public:
    explicit LogAppender(const std::filesystem::path& file);
    ~LogAppender();
    LogAppender(const LogAppender&) = delete;
    LogAppender& operator=(const LogAppender&) = delete;

    void append(std::string_view bytes);
    void close();
    bool isOpen() const;

    static void appendOnce(std::string_view text, const std::filesystem::path& file);

private:
    int fd_ = -1;
    mutable std::mutex lock_;
};

}  // namespace ambrelle
