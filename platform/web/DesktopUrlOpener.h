#pragma once
// The desktop's URI launcher: `xdg-open <address>` started with posix_spawnp and an argument list
// (never through a shell, so no character of the address can change the command). The child is
// reaped on a detached thread; `open` does not wait for the browser. Main thread.

#include "platform/web/UrlOpener.h"

namespace platform::web
{

class DesktopUrlOpener : public UrlOpener
{
public:
    bool open(const Url& url) override;
};

} // namespace platform::web
