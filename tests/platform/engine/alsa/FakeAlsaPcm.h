#pragma once
// A playback PCM of the test's own, made through alsa-lib's I/O plug-in interface (pcm_ioplug.h):
// alsa-lib runs it like any PCM (states, buffer pointers, poll descriptors, start threshold), while
// the test decides what its "hardware" does. Handed to AlsaDevice through its open seam.
//
// It plays interleaved float stereo at the rates given, in periods of exactly the size given (2 to
// 8 of them in the buffer). Flowing, it takes all but the last period written at once and is
// always ready for more (its poll descriptor stays readable); stalled, it takes nothing and never
// becomes writable again once its buffer is full. underrun() makes its next pointer report an
// underrun; disconnect() makes it disconnected (alsa-lib then answers -ENODEV), as a sound server
// that went away does. Requests are taken on the PCM's own (render) thread, through atomics.

#include <alsa/asoundlib.h>
extern "C"
{
#include <alsa/pcm_ioplug.h>
}

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace yoxtest
{

class FakeAlsaPcm
{
public:
    FakeAlsaPcm(std::vector<unsigned> rates, uint32_t period, bool flowing)
        : rates_(std::move(rates)), period_(period), flowing_(flowing)
    {
    }
    FakeAlsaPcm(const FakeAlsaPcm&) = delete;
    FakeAlsaPcm& operator=(const FakeAlsaPcm&) = delete;

    // For the opens that follow.
    void setShape(std::vector<unsigned> rates, uint32_t period)
    {
        rates_ = std::move(rates);
        period_ = period;
    }

    // AlsaDevice's open seam.
    int open(snd_pcm_t** pcm, int mode)
    {
        auto* instance = new Instance{};
        instance->owner = this;
        instance->wake = ::eventfd(flowing_ ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
        snd_pcm_ioplug_t& io = instance->io;
        io.version = SND_PCM_IOPLUG_VERSION;
        io.name = "yox test PCM";
        io.callback = &kCallbacks;
        io.private_data = instance;
        io.poll_fd = instance->wake;
        io.poll_events = POLLIN;
        io.mmap_rw = 0;
        int error = snd_pcm_ioplug_create(&io, "yoxtest", SND_PCM_STREAM_PLAYBACK, mode);
        if (error < 0)
        {
            ::close(instance->wake);
            delete instance;
            return error;
        }
        const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
        const unsigned formats[] = {SND_PCM_FORMAT_FLOAT_LE};
        if ((error = snd_pcm_ioplug_set_param_list(&io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
            (error = snd_pcm_ioplug_set_param_list(&io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
            (error = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
            (error = snd_pcm_ioplug_set_param_list(
                 &io, SND_PCM_IOPLUG_HW_RATE, static_cast<unsigned>(rates_.size()), rates_.data())) < 0 ||
            (error = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, period_ * 8,
                                                     period_ * 8)) < 0 ||
            (error = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_PERIODS, 2, 8)) < 0)
        {
            snd_pcm_ioplug_delete(&io);
            return error;
        }
        opens_.fetch_add(1);
        live_.fetch_add(1);
        *pcm = io.pcm;
        return 0;
    }

    // Any thread; taken on the PCM's thread at its next pointer or poll.
    void underrun()
    {
        underrunsAsked_.fetch_add(1);
        wakeAll();
    }
    void disconnect()
    {
        disconnect_.store(true);
        wakeAll();
    }

    int64_t framesTaken() const { return taken_.load(); }
    int opens() const { return opens_.load(); }
    int starts() const { return starts_.load(); }
    int livePcms() const { return live_.load(); } // opened, not closed yet

private:
    struct Instance
    {
        snd_pcm_ioplug_t io;
        FakeAlsaPcm* owner = nullptr;
        int wake = -1;
        bool running = false;
        snd_pcm_uframes_t position = 0; // in the buffer, as the pointer last answered
    };

    void wakeAll()
    {
        if (const int fd = wake_.load(); fd >= 0)
        {
            const uint64_t one = 1;
            if (::write(fd, &one, sizeof one) < 0)
            {
                // Readable already.
            }
        }
    }

    // On the PCM's thread: a disconnect asked for.
    static bool takeDisconnect(Instance& instance)
    {
        if (!instance.owner->disconnect_.load())
            return false;
        snd_pcm_ioplug_set_state(&instance.io, SND_PCM_STATE_DISCONNECTED);
        return true;
    }

    static Instance& of(snd_pcm_ioplug_t* io) { return *static_cast<Instance*>(io->private_data); }

    static int start(snd_pcm_ioplug_t* io)
    {
        of(io).running = true;
        of(io).owner->starts_.fetch_add(1);
        return 0;
    }
    static int stop(snd_pcm_ioplug_t* io)
    {
        of(io).running = false;
        return 0;
    }
    static int prepare(snd_pcm_ioplug_t* io)
    {
        of(io).position = 0;
        return 0;
    }
    static snd_pcm_sframes_t pointer(snd_pcm_ioplug_t* io)
    {
        Instance& instance = of(io);
        FakeAlsaPcm& owner = *instance.owner;
        if (takeDisconnect(instance))
            return static_cast<snd_pcm_sframes_t>(instance.position);
        if (owner.underrunsAsked_.load() > owner.underrunsGiven_.load())
        {
            owner.underrunsGiven_.fetch_add(1);
            return -EPIPE;
        }
        if (instance.running && owner.flowing_ && io->appl_ptr >= io->period_size)
            instance.position = (io->appl_ptr - io->period_size) % io->buffer_size;
        return static_cast<snd_pcm_sframes_t>(instance.position);
    }
    static snd_pcm_sframes_t transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t*, snd_pcm_uframes_t,
                                      snd_pcm_uframes_t size)
    {
        of(io).owner->taken_.fetch_add(static_cast<int64_t>(size));
        return static_cast<snd_pcm_sframes_t>(size);
    }
    static int pollRevents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int, unsigned short* revents)
    {
        Instance& instance = of(io);
        if (!instance.owner->flowing_)
        {
            uint64_t count = 0;
            if (::read(instance.wake, &count, sizeof count) < 0)
            {
                // Nothing to drain.
            }
        }
        if (takeDisconnect(instance))
            *revents = POLLERR;
        else
            *revents = (fds[0].revents & POLLIN) ? POLLOUT : 0;
        return 0;
    }
    static int closePcm(snd_pcm_ioplug_t* io)
    {
        Instance* instance = &of(io);
        instance->owner->wake_.store(-1);
        instance->owner->live_.fetch_sub(1);
        ::close(instance->wake);
        delete instance;
        return 0;
    }
    static int hwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*)
    {
        // The PCM in use: the one requests wake.
        of(io).owner->wake_.store(of(io).wake);
        return 0;
    }

    static inline const snd_pcm_ioplug_callback_t kCallbacks = []
    {
        snd_pcm_ioplug_callback_t callbacks{};
        callbacks.start = &start;
        callbacks.stop = &stop;
        callbacks.prepare = &prepare;
        callbacks.pointer = &pointer;
        callbacks.transfer = &transfer;
        callbacks.poll_revents = &pollRevents;
        callbacks.close = &closePcm;
        callbacks.hw_params = &hwParams;
        return callbacks;
    }();

    std::vector<unsigned> rates_;
    uint32_t period_;
    const bool flowing_;
    std::atomic<int> wake_{-1};
    std::atomic<int> opens_{0};
    std::atomic<int> live_{0};
    std::atomic<int> starts_{0};
    std::atomic<int> underrunsAsked_{0};
    std::atomic<int> underrunsGiven_{0};
    std::atomic<bool> disconnect_{false};
    std::atomic<int64_t> taken_{0};
};

} // namespace yoxtest
