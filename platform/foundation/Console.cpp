/*
 * Sends all console output through one mutex, either to an installed sink or, when there is none,
 * to standard output, which is flushed after each write.
 */
#include "platform/foundation/Console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace platform
{

Console& Console::shared()
{
    static Console console;
    return console;
}

void Console::write(std::string_view text)
{
    // The sink runs with the lock held, so writes never interleave, and a sink must not write to
    // this console itself.
    std::lock_guard lock(mutex_);
    if (sink_)
    {
        sink_(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Console::writeLine(std::string_view line)
{
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    write(text);
}

void Console::printf(const char* format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The copy is needed because the first vsnprintf consumes args: a 600-character result does
    // not fit in small, so it is formatted again from the copy into a 601-byte buffer.
    va_copy(again, args);
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0)
    {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(needed) < sizeof small)
    {
        va_end(again);
        write(std::string_view(small, static_cast<size_t>(needed)));
        return;
    }
    std::vector<char> large(static_cast<size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    va_end(again);
    write(std::string_view(large.data(), static_cast<size_t>(needed)));
}

void Console::setSink(Sink sink)
{
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

} // namespace platform
