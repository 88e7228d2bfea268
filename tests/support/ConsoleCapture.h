/*
 * Console output goes into a string behind a mutex through a sink lambda that holds this, so
 * writes from any thread append in turn and text() hands back a copy.
 */
#pragma once
// Captures everything written to the console while it lives; restores standard output after.

#include "platform/foundation/Console.h"

#include <mutex>
#include <string>

namespace yoxtest
{

class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        platform::Console::shared().setSink(
            [this](std::string_view text)
            {
                std::lock_guard lock(mutex_);
                text_.append(text);
            });
    }
    ~ConsoleCapture() { platform::Console::shared().setSink({}); }
    // No copying: the installed sink points at this object, and a copy's destructor would clear
    // the sink the original relies on.
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string text() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        text_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

} // namespace yoxtest
