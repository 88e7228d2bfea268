#pragma once
// Runs a call on this thread and ends the test program with a line naming it should it not return
// within a time far beyond any bounded wait of the code under test: a hang would otherwise hold the
// suite until its time limit, saying nothing. Prints how long the call took (for the record; tests
// never check it).

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace yoxtest
{

constexpr auto kHang = std::chrono::seconds(20);

template <class Call> void returns(const char* what, Call&& call)
{
    const auto began = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog(
        [&]
        {
            std::unique_lock lock(mutex);
            if (!done.wait_for(lock, kHang, [&] { return finished; }))
            {
                std::fprintf(stderr, "hung: %s\n", what);
                std::abort();
            }
        });
    call();
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    std::printf("%s returned after %.3f s\n", what,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

} // namespace yoxtest
