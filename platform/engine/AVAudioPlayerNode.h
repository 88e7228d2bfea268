#pragma once
// A node that plays scheduled audio files one after another, joined sample-exactly.
//
// scheduleFile queues a whole file behind what is queued, to be played a given number of passes
// back to back (once by default). Its completion runs exactly once: after the render thread has
// read the file's last frame in its last pass (on the engine's completion thread, or the offline
// device's caller), or, for a file not finished yet, inside stop() before stop returns. Passes of a
// file shorter than a render call thus join inside the call without a completion per pass.
// play starts (or resumes) rendering, pause holds the place, stop drops every scheduled file and
// the place. While not playing, or with nothing queued, the node renders silence. The file's
// channels are converted to the connection's (mono to both); its rate is not: files are read at
// the graph's rate. The node's output format is stereo at its engine's rate.
//
// Render side: the render thread only reads the queue through atomics and its own place; it never
// locks, allocates or frees. Within one render call a file's last frame is followed by its first
// (its next pass) or the next queued file's first. At most kMaximumScheduled files wait at once.
//
// pause and stop wait, without a deadline, for a render call inside the node to leave it before
// they return (stop then resets the place and frees the files dropped): after 500 ms they print
// one line and wait on (see RenderWait.h).
//
// Threads: scheduleFile, play, pause, stop from control threads (serialised inside); renderOutput
// on the render thread; completions never run while the node's lock is held.

#include "platform/audio/AVAudioNode.h"
#include "platform/audio/RenderWait.h"
#include "platform/engine/AVAudioFile.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform
{

class AVAudioPlayerNode : public AVAudioNode
{
public:
    using Completion = std::function<void()>;
    static constexpr std::size_t kMaximumScheduled = 16;

    static std::shared_ptr<AVAudioPlayerNode> make();
    ~AVAudioPlayerNode() override;

    // See the top of this file. `when` must be absent (as soon as possible). False, nothing
    // queued and the completion not called, for a null file, no passes or a full queue.
    bool scheduleFile(std::shared_ptr<const AVAudioFile> file, std::optional<AVAudioTime> when,
                      Completion completion, uint32_t passes = 1);
    void play();
    void pause();
    void stop();
    bool isPlaying() const { return playing_.load(); }
    // Files scheduled and not yet completed.
    std::size_t scheduledFileCount() const;

    std::size_t numberOfOutputs() const override { return 1; }
    std::optional<AVAudioFormat> outputFormatForBus(std::size_t bus) const override;
    std::string description() const override;
    void renderOutput(AUAudioFrameCount frames, AudioBufferList& output,
                      const AVAudioNodeInputs& inputs) override;
    void deliverCompletions() override;

private:
    enum SlotState : int
    {
        kFree,
        kQueued,
        kDone
    };
    struct Slot
    {
        std::atomic<int> state{kFree};
        // The rest is written before the state becomes kQueued.
        uint64_t sequence = 0;
        uint32_t passes = 1;
        std::shared_ptr<const AVAudioFile> file;
        Completion completion;
    };

    AVAudioPlayerNode() = default;
    // Waits until a render call that may have seen the node playing has left it.
    void waitForRender() const;
    int nextQueued() const;

    mutable std::mutex mutex_; // control side only
    std::array<Slot, kMaximumScheduled> slots_;
    uint64_t nextSequence_ = 0;
    std::atomic<bool> playing_{false};
    RenderWait renderWait_; // brackets renderOutput
    // The render thread's place; reset by stop() only after waitForRender().
    int current_ = -1;
    int64_t position_ = 0;
    uint32_t passesLeft_ = 0; // of the current file, the one playing included
};

} // namespace platform
