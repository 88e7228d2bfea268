/*
 * Wraps libjack's shutdown registration and clean-up calls for each JACK client. jack_on_shutdown
 * records the owner's handler in a shared list and gives libjack serverWentAway instead, with the
 * client as its argument. When a server goes, that notice marks the client and runs the owner's
 * handler. The clean-up wrappers look up the mark to turn libjack's failures into success. A waker
 * thread keeps rerunning the marked clients' handlers until those clients are closed. All list
 * access goes through Watch's mutex; only the gone count is read without it.
 */
#include "platform/engine/JackShutdownWatch.h"

#include <dlfcn.h>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace platform::jackwatch
{
namespace
{

// The waker's polling period: its wait_for wakes at least this often, so a gone server's handlers
// are rerun roughly every millisecond.
constexpr auto kWakeInterval = std::chrono::milliseconds(1);

struct Client
{
    jack_client_t* client;
    JackShutdownCallback handler; // the one its owner registered
    void* argument;
    bool serverGone;
};

// The clients that registered a shutdown handler and are not closed yet.
struct Watch
{
    std::mutex mutex;
    std::vector<Client> clients;
    // Kept equal to the number of entries with serverGone set: raised only on an entry's first
    // mark, lowered when such an entry is erased, so serverGone() can read it without the mutex.
    std::atomic<int> gone{0}; // clients in the list whose server went away
    std::atomic<uint64_t> registrations{0};
};

Watch& watch()
{
    static Watch* const shared = new Watch(); // lives as long as libjack may call back
    return *shared;
}

template <class Function> Function libjack(const char* name)
{
    // RTLD_NEXT finds the next definition after this library's own; when none is found this is
    // null, and the wrappers then skip the call or answer -1.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// libjack's thread, once per client when its server goes away.
void serverWentAway(void* argument)
{
    auto* client = static_cast<jack_client_t*>(argument);
    JackShutdownCallback handler = nullptr;
    void* handlerArgument = nullptr;
    {
        Watch& shared = watch();
        std::lock_guard lock(shared.mutex);
        for (auto& entry : shared.clients)
            if (entry.client == client)
            {
                // A repeated notice for the same client leaves the count unchanged.
                if (!entry.serverGone)
                    shared.gone.fetch_add(1);
                entry.serverGone = true;
                handler = entry.handler;
                handlerArgument = entry.argument;
            }
    }
    // Called after the lock is released, so a handler that reaches back into these wrappers does
    // not block on the non-recursive mutex.
    if (handler)
        handler(handlerArgument);
}

bool clientLostItsServer(jack_client_t* client)
{
    Watch& shared = watch();
    std::lock_guard lock(shared.mutex);
    return std::any_of(shared.clients.begin(), shared.clients.end(),
                       [client](const Client& entry) { return entry.client == client && entry.serverGone; });
}

void forget(jack_client_t* client)
{
    Watch& shared = watch();
    std::lock_guard lock(shared.mutex);
    std::erase_if(shared.clients,
                  [&](const Client& entry)
                  {
                      if (entry.client != client)
                          return false;
                      if (entry.serverGone)
                          shared.gone.fetch_sub(1);
                      return true;
                  });
}

// Runs the handlers of the clients whose server went away once more (their owners' wake-ups).
void runGoneHandlers()
{
    // Copied under the lock and run after it, as in serverWentAway, so a handler may call into
    // this file.
    std::vector<std::pair<JackShutdownCallback, void*>> handlers;
    {
        Watch& shared = watch();
        std::lock_guard lock(shared.mutex);
        for (const auto& entry : shared.clients)
            if (entry.serverGone && entry.handler)
                handlers.emplace_back(entry.handler, entry.argument);
    }
    for (const auto& [handler, argument] : handlers)
        handler(argument);
}

} // namespace

bool serverGone()
{
    return watch().gone.load() > 0;
}

uint64_t shutdownHandlersSeen()
{
    return watch().registrations.load();
}

JackShutdownWaker::JackShutdownWaker()
    : thread_(
          [this]
          {
              std::unique_lock lock(mutex_);
              while (!done_)
              {
                  // The handlers run with the waker's own mutex released, so the destructor can
                  // set done_ meanwhile; the wait's predicate then returns at once.
                  if (serverGone())
                  {
                      lock.unlock();
                      runGoneHandlers();
                      lock.lock();
                  }
                  wake_.wait_for(lock, kWakeInterval, [this] { return done_; });
              }
          })
{
}

JackShutdownWaker::~JackShutdownWaker()
{
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_one();
    // Returns only once any handler run in progress on the thread has finished.
    thread_.join();
}

} // namespace platform::jackwatch

// --- libjack's calls, as PortAudio makes them -------------------------------------------------------

using namespace platform::jackwatch;

extern "C" void jack_on_shutdown(jack_client_t* client, JackShutdownCallback handler, void* argument)
{
    static const auto own =
        libjack<void (*)(jack_client_t*, JackShutdownCallback, void*)>("jack_on_shutdown");
    {
        Watch& shared = watch();
        std::lock_guard lock(shared.mutex);
        const auto found = std::find_if(shared.clients.begin(), shared.clients.end(),
                                        [client](const Client& entry) { return entry.client == client; });
        // A repeated registration replaces the handler but keeps the entry's serverGone mark;
        // every call is counted in registrations, repeats included.
        if (found != shared.clients.end())
        {
            found->handler = handler;
            found->argument = argument;
        }
        else
            shared.clients.push_back(Client{client, handler, argument, false});
        shared.registrations.fetch_add(1);
    }
    if (own)
        own(client, &serverWentAway, client);
}

extern "C" int jack_port_unregister(jack_client_t* client, jack_port_t* port)
{
    static const auto own = libjack<int (*)(jack_client_t*, jack_port_t*)>("jack_port_unregister");
    const int result = own ? own(client, port) : -1;
    // libjack's call is still made, so its clean-up runs; only its answer is replaced for a client
    // marked gone.
    return clientLostItsServer(client) ? 0 : result;
}

extern "C" int jack_deactivate(jack_client_t* client)
{
    static const auto own = libjack<int (*)(jack_client_t*)>("jack_deactivate");
    const int result = own ? own(client) : -1;
    return clientLostItsServer(client) ? 0 : result;
}

extern "C" int jack_client_close(jack_client_t* client)
{
    static const auto own = libjack<int (*)(jack_client_t*)>("jack_client_close");
    // Read before forget, which erases the entry this lookup depends on.
    const bool lost = clientLostItsServer(client);
    forget(client); // before libjack frees it: no handler of it runs again
    const int result = own ? own(client) : -1;
    return lost ? 0 : result;
}
