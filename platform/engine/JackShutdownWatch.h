#pragma once
// What PortAudio's JACK host API cannot do by itself once its JACK server has gone away (killed,
// or stopped in order) while PortAudio is initialised:
// - Pa_StopStream, Pa_AbortStream and Pa_StartStream wait on a condition that only a JACK process
//   cycle or the client's shutdown handler signals; a wait that begins after the shutdown handler
//   has run is never woken (PortAudio gives up after ten minutes);
// - closing the stream and terminating PortAudio then unregister the ports, deactivate and close
//   a client whose server is gone; libjack answers failure, and PortAudio asserts success.
//
// This file stands between PortAudio and libjack for those calls: it defines jack_on_shutdown,
// jack_port_unregister, jack_deactivate and jack_client_close, each forwarding to libjack's own
// (dlsym RTLD_NEXT). It notes the shutdown handler each client registers and which clients have
// lost their server, and answers success for those clients' clean-up calls (libjack still frees
// the client). While a JackShutdownWaker lives, the registered shutdown handler of every client
// whose server went away is run again every millisecond, which wakes any wait of PortAudio's on
// that server. For clients whose server still runs, every call is libjack's, unchanged.
//
// These definitions take the place of libjack's for PortAudio because the library holding them
// comes before libjack in the program's library search order (it links both, libjack through it).
// shutdownHandlersSeen() tells whether they did: it counts the registrations seen.
//
// Threads: any. Shutdown notices arrive on libjack's threads; the waker runs a thread of its own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform::jackwatch
{

// True while a client whose shutdown handler was registered here has lost its server and is not
// closed yet. Any thread; takes no lock.
bool serverGone();

// Shutdown handlers registered through this file since the program started.
uint64_t shutdownHandlersSeen();

// See the top of this file. Made around a PortAudio call that may wait on a JACK server (a stream's
// start, stop or close); destroyed before PortAudio is terminated.
class JackShutdownWaker
{
public:
    JackShutdownWaker();
    ~JackShutdownWaker();
    JackShutdownWaker(const JackShutdownWaker&) = delete;
    JackShutdownWaker& operator=(const JackShutdownWaker&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace platform::jackwatch
