/*
 * Opens an https address in the desktop's browser by spawning xdg-open with the address as its
 * only argument. Addresses that mayOpen rejects are refused. The call returns as soon as the child
 * has started.
 */
#include "platform/web/DesktopUrlOpener.h"

#include "platform/foundation/Console.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace platform::web
{

bool DesktopUrlOpener::open(const Url& url)
{
    if (!mayOpen(url))
    {
        printLine("UrlOpener: not opening '" + url.absoluteString() +
                  "': only https addresses leave the app.");
        return false;
    }
    std::string program = "xdg-open";
    std::string address = url.absoluteString();
    char* const argv[] = {program.data(), address.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp searches PATH for the program and returns an error number instead of setting
    // errno, so the message is built from strerror(result).
    const int result = posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ);
    if (result != 0)
    {
        printLine("UrlOpener: could not start xdg-open: " + std::string(std::strerror(result)) + ".");
        return false;
    }
    // A detached thread waits for the child so that it does not linger as a zombie; a wait
    // interrupted by a signal (EINTR) is simply retried.
    std::thread(
        [child]
        {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
    return true;
}

} // namespace platform::web
