#pragma once
// A playback PCM of the test's own, made through alsa-lib's I/O plug-in interface (pcm_ioplug.h):
// alsa-lib runs it like any PCM (states, buffer pointers, poll descriptors, start threshold), while
// the test decides what its "hardware" does. Handed to AlsaOutput through its open seam.
//
// Shape: stereo, at the rates given, in the sample formats and accesses given (interleaved float
// unless asked otherwise), in periods of the size given (exactly, when the formats offered are all
// of one width) with 2 to 8 of them in the buffer. With a piece size, it takes each write in parts:
// at most that many frames, then nothing (-EAGAIN) the next time, so that a write of a period returns
// part of it.
//
// Clock: how its hardware takes frames.
//   Flowing  no clock: takes all but the last period written at once, always ready for more (its
//            poll descriptor stays readable).
//   Instant  no clock: takes every frame the moment it is written, always ready (as ALSA's null PCM).
//   Stalled  takes nothing; never becomes writable again once its buffer is full.
//   Running  plays at its rate times `speed` by the monotonic clock from its start, readable every
//            period; an underrun when it runs out of frames.
// underrun() makes its next pointer report an underrun; disconnect() makes it disconnected
// (alsa-lib then answers -ENODEV), as a sound server that went away does.
//
// Recording: record(frames) keeps the first `frames` frames taken after the next open, each
// channel's samples as the bytes the PCM got, in its sample format; recorded() answers them once the
// output has stopped. The format, access and rate of the last configuration are kept too.
//
// Threads: requests on any thread, taken on the PCM's own (render) thread through atomics; the
// recording and the configuration are read by the test while no output plays.

#include <alsa/asoundlib.h>
extern "C"
{
#include <alsa/pcm_ioplug.h>
}

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace yoxtest
{

class FakeAlsaPcm
{
public:
    enum class Clock
    {
        Flowing,
        Instant,
        Stalled,
        Running,
    };
    struct Shape
    {
        std::vector<unsigned> rates = {48000};
        uint32_t period = 256;
        std::vector<snd_pcm_format_t> formats = {SND_PCM_FORMAT_FLOAT_LE};
        std::vector<snd_pcm_access_t> accesses = {SND_PCM_ACCESS_RW_INTERLEAVED};
        uint32_t piece = 0; // 0: every write whole
    };

    explicit FakeAlsaPcm(Shape shape, Clock clock = Clock::Flowing, double speed = 1.0)
        : shape_(std::move(shape)), clock_(clock), speed_(speed)
    {
    }
    FakeAlsaPcm(const FakeAlsaPcm&) = delete;
    FakeAlsaPcm& operator=(const FakeAlsaPcm&) = delete;

    // For the opens that follow.
    void setShape(Shape shape) { shape_ = std::move(shape); }
    void record(std::size_t frames) { recordFrames_ = frames; }

    // AlsaOutput's open seam.
    int open(snd_pcm_t** pcm, int mode)
    {
        auto* instance = new Instance{};
        instance->owner = this;
        instance->piece = shape_.piece;
        instance->fd = clock_ == Clock::Running
                           ? ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)
                           : ::eventfd(clock_ == Clock::Stalled ? 0 : 1, EFD_NONBLOCK | EFD_CLOEXEC);
        snd_pcm_ioplug_t& io = instance->io;
        io.version = SND_PCM_IOPLUG_VERSION;
        io.name = "yox test PCM";
        io.callback = &kCallbacks;
        io.private_data = instance;
        io.poll_fd = instance->fd;
        io.poll_events = POLLIN;
        io.mmap_rw = 0;
        // The pointer counts every frame taken since the last prepare, up to the boundary.
        io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
        int error = snd_pcm_ioplug_create(&io, "yoxtest", SND_PCM_STREAM_PLAYBACK, mode);
        if (error < 0)
        {
            ::close(instance->fd);
            delete instance;
            return error;
        }
        std::vector<unsigned> access(shape_.accesses.begin(), shape_.accesses.end());
        std::vector<unsigned> formats(shape_.formats.begin(), shape_.formats.end());
        unsigned narrowest = 4;
        unsigned widest = 1;
        for (const snd_pcm_format_t format : shape_.formats)
        {
            const auto bytes = static_cast<unsigned>(std::max(1, snd_pcm_format_physical_width(format) / 8));
            narrowest = std::min(narrowest, bytes);
            widest = std::max(widest, bytes);
        }
        if ((error = snd_pcm_ioplug_set_param_list(
                 &io, SND_PCM_IOPLUG_HW_ACCESS, static_cast<unsigned>(access.size()), access.data())) < 0 ||
            (error = snd_pcm_ioplug_set_param_list(
                 &io, SND_PCM_IOPLUG_HW_FORMAT, static_cast<unsigned>(formats.size()), formats.data())) < 0 ||
            (error = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
            (error = snd_pcm_ioplug_set_param_list(&io, SND_PCM_IOPLUG_HW_RATE,
                                                   static_cast<unsigned>(shape_.rates.size()),
                                                   shape_.rates.data())) < 0 ||
            (error = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_PERIOD_BYTES,
                                                     shape_.period * 2 * narrowest,
                                                     shape_.period * 2 * widest)) < 0 ||
            (error = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_PERIODS, 2, 8)) < 0)
        {
            snd_pcm_ioplug_delete(&io);
            return error;
        }
        recorded_.assign(2, {});
        recordedFrames_ = 0;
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
    int underrunsGiven() const { return underrunsGiven_.load(); }

    // The last configuration's.
    snd_pcm_format_t format() const { return format_; }
    snd_pcm_access_t access() const { return access_; }
    unsigned rate() const { return rate_; }
    // The samples recorded for `channel`, as bytes in the PCM's format.
    const std::vector<unsigned char>& recorded(unsigned channel) const { return recorded_.at(channel); }
    std::size_t recordedFrames() const { return recordedFrames_; }

private:
    struct Instance
    {
        snd_pcm_ioplug_t io;
        FakeAlsaPcm* owner = nullptr;
        int fd = -1; // the poll descriptor: an eventfd, or a timerfd for Running
        bool running = false;
        std::chrono::steady_clock::time_point startedAt;
        snd_pcm_uframes_t position = 0; // frames taken since the last prepare
        uint32_t piece = 0;
        bool refuseNext = false;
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
        Instance& instance = of(io);
        instance.running = true;
        instance.startedAt = std::chrono::steady_clock::now();
        instance.owner->starts_.fetch_add(1);
        return 0;
    }
    static int stop(snd_pcm_ioplug_t* io)
    {
        of(io).running = false;
        return 0;
    }
    static int prepare(snd_pcm_ioplug_t* io)
    {
        of(io).running = false;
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
        if (instance.running)
            switch (owner.clock_)
            {
            case Clock::Flowing:
                if (io->appl_ptr >= io->period_size)
                    instance.position = io->appl_ptr - io->period_size;
                break;
            case Clock::Instant:
                instance.position = io->appl_ptr;
                break;
            case Clock::Stalled:
                break;
            case Clock::Running:
            {
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - instance.startedAt)
                        .count();
                const auto played = static_cast<snd_pcm_uframes_t>(elapsed * io->rate * owner.speed_);
                if (played > io->appl_ptr)
                {
                    owner.underrunsGiven_.fetch_add(1);
                    return -EPIPE;
                }
                instance.position = played;
                break;
            }
            }
        return static_cast<snd_pcm_sframes_t>(instance.position);
    }
    static snd_pcm_sframes_t transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                      snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
    {
        Instance& instance = of(io);
        FakeAlsaPcm& owner = *instance.owner;
        if (instance.piece != 0)
        {
            instance.refuseNext = !instance.refuseNext;
            if (!instance.refuseNext)
                return -EAGAIN;
            size = std::min<snd_pcm_uframes_t>(size, instance.piece);
        }
        const auto bytes = static_cast<std::size_t>(snd_pcm_format_physical_width(io->format) / 8);
        for (snd_pcm_uframes_t frame = 0; frame < size && owner.recordedFrames_ < owner.recordFrames_;
             ++frame)
        {
            for (unsigned channel = 0; channel < io->channels; ++channel)
            {
                const snd_pcm_channel_area_t& area = areas[channel];
                const auto* from = static_cast<const unsigned char*>(area.addr) +
                                   (area.first + (offset + frame) * area.step) / 8;
                std::vector<unsigned char>& to = owner.recorded_[channel];
                to.insert(to.end(), from, from + bytes);
            }
            ++owner.recordedFrames_;
        }
        owner.taken_.fetch_add(static_cast<int64_t>(size));
        return static_cast<snd_pcm_sframes_t>(size);
    }
    static int pollRevents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int, unsigned short* revents)
    {
        Instance& instance = of(io);
        const Clock clock = instance.owner->clock_;
        if (clock == Clock::Stalled || clock == Clock::Running)
        {
            uint64_t count = 0;
            if (::read(instance.fd, &count, sizeof count) < 0)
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
        ::close(instance->fd);
        delete instance;
        return 0;
    }
    static int hwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*)
    {
        Instance& instance = of(io);
        FakeAlsaPcm& owner = *instance.owner;
        owner.format_ = io->format;
        owner.access_ = io->access;
        owner.rate_ = io->rate;
        for (auto& channel : owner.recorded_)
            channel.reserve(owner.recordFrames_ * 4);
        if (owner.clock_ == Clock::Running)
        {
            // Readable once every period of its clock.
            const auto interval = std::chrono::nanoseconds(
                std::llround(1e9 * static_cast<double>(io->period_size) / (io->rate * owner.speed_)));
            itimerspec timer{};
            timer.it_interval.tv_sec = static_cast<time_t>(interval.count() / 1000000000);
            timer.it_interval.tv_nsec = static_cast<long>(interval.count() % 1000000000);
            timer.it_value = timer.it_interval;
            ::timerfd_settime(instance.fd, 0, &timer, nullptr);
        }
        else
            owner.wake_.store(instance.fd); // the PCM in use: the one requests wake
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

    Shape shape_;
    const Clock clock_;
    const double speed_;
    std::atomic<int> wake_{-1};
    std::atomic<int> opens_{0};
    std::atomic<int> live_{0};
    std::atomic<int> starts_{0};
    std::atomic<int> underrunsAsked_{0};
    std::atomic<int> underrunsGiven_{0};
    std::atomic<bool> disconnect_{false};
    std::atomic<int64_t> taken_{0};
    // Written on the PCM's thread (the recording) or in its configuration; read while none plays.
    std::size_t recordFrames_ = 0;
    std::size_t recordedFrames_ = 0;
    std::vector<std::vector<unsigned char>> recorded_;
    snd_pcm_format_t format_ = SND_PCM_FORMAT_UNKNOWN;
    snd_pcm_access_t access_ = SND_PCM_ACCESS_RW_INTERLEAVED;
    unsigned rate_ = 0;
};

} // namespace yoxtest
