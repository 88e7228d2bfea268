#pragma once
// Facts about the running process. The platform layer is the only place that reads the
// environment; the system's own code asks here or for the folders built from it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform
{

class ProcessInfo
{
public:
    // Any thread.
    static ProcessInfo& processInfo();

    // Any thread. A text that differs on every call, in this and every other process.
    std::string globallyUniqueString();
    // Any thread.
    int processIdentifier() const;
    // Any thread. The executable's file name.
    std::string processName() const;
    // Any thread. The folder of the running executable (where the program's own parts lie beside
    // it); empty when it cannot be read.
    std::filesystem::path executableFolder() const;
    // Any thread. An environment variable; no value when unset or empty.
    std::optional<std::string> environmentValue(const char* name) const;
    // Any thread. $HOME, or the user's entry in the password database; none if neither is known.
    std::optional<std::filesystem::path> homeDirectory() const;

private:
    ProcessInfo() = default;
    std::atomic<uint64_t> uniqueCounter_{0};
};

} // namespace platform
