/*
 * Both entry points copy the text into a closure queued asynchronously on the main queue, which
 * prints it there.
 */
#include "Common/SafePrint.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/MainQueue.h"

#include <string>

namespace
{

void printOnMainQueue(std::string_view message)
{
    platform::dispatchMainAsync([line = std::string(message)] { platform::printLine(line); });
}

} // namespace

void safeprint(std::string_view message)
{
    printOnMainQueue(message);
}

void debugprint(std::string_view message)
{
    printOnMainQueue(message);
}
