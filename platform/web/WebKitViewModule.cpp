/*
 * Loads the web view library beside the executable on first use and keeps its entry point in a
 * function-local static. Each view is then made by calling that entry with a pointer to an empty
 * shared_ptr that it fills.
 */
#include "platform/web/WebKitViewModule.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/ProcessInfo.h"

#include <dlfcn.h>

#include <string>

namespace platform::web
{

std::shared_ptr<WebView> makeWebKitWebView()
{
    using Entry = void (*)(std::shared_ptr<WebView>*);
    static Entry entry = nullptr;
    if (!entry)
    {
        const std::string path = (ProcessInfo::processInfo().executableFolder() / kWebKitViewModule).string();
        void* const module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module)
            entry = reinterpret_cast<Entry>(::dlsym(module, "yoxMakeWebKitWebView"));
        if (!entry)
        {
            const char* const why = ::dlerror();
            printLine("WebKitViewModule: the web view library " + path +
                      " could not be loaded: " + (why ? why : "no reason given") + ".");
            return nullptr;
        }
    }
    std::shared_ptr<WebView> made;
    entry(&made);
    return made;
}

} // namespace platform::web
