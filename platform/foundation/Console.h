#pragma once
// The process's console: every line the system prints goes through here, so that tests can
// capture it. Code prints a line with `printLine`; `write` and `printf` are for text that is not
// one whole line. Text is written with its explicit length (embedded NULs survive). The one
// exception: a misuse that ends the process (SerialQueue::sync from its own queue) says so on
// standard error just before it aborts.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace platform
{

class Console
{
public:
    using Sink = std::function<void(std::string_view)>;

    static Console& shared();

    // Any thread. Writes the text as it is, with no newline added.
    void write(std::string_view text);
    // Any thread. Writes the text followed by "\n".
    void writeLine(std::string_view line);
    // Any thread. printf-style formatting; the result is written as it is.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Replaces where the text goes (tests); an empty sink restores standard output.
    void setSink(Sink sink);

private:
    Console() = default;
    std::mutex mutex_;
    Sink sink_;
};

// Any thread. One line on the shared console, written on the calling thread.
inline void printLine(std::string_view line)
{
    Console::shared().writeLine(line);
}

} // namespace platform
