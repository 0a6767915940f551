#pragma once
// Bounded reads of log files: the start of a file, or its end from a line boundary. Unreadable
// files give none; bytes that are not UTF-8 come out as U+FFFD.
#include <filesystem>
#include <optional>
#include <string>

namespace ambrelle::LogTail {

std::optional<std::string> head(const std::filesystem::path& file, long long maxBytes);
std::optional<std::string> read(const std::filesystem::path& file, long long maxBytes);
// The last `n` pieces between line feeds, empty ones included.
std::string lastLines(const std::string& text, int n);
// UTF-8 with every invalid byte replaced.
std::string decode(const std::string& bytes);

}  // namespace ambrelle::LogTail
