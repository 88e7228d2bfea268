/*
 * Implements the node with a fixed array of slots, each published through an atomic state that
 * runs free, queued, done and back to free. Control threads fill slots under the mutex and store
 * kQueued last with release order, so the render thread, reading with acquire, sees a complete
 * slot. The render thread plays queued slots in order of their sequence, copying frames into the
 * output and marking a slot kDone after its last pass. deliverCompletions then frees done slots
 * under the lock and runs their completions after releasing it.
 */
#include "platform/engine/AVAudioPlayerNode.h"

#include "platform/audio/AudioChannelCopy.h"

#include <cstdio>
#include <vector>

namespace platform
{

std::shared_ptr<AVAudioPlayerNode> AVAudioPlayerNode::make()
{
    return std::shared_ptr<AVAudioPlayerNode>(new AVAudioPlayerNode());
}

AVAudioPlayerNode::~AVAudioPlayerNode() = default;

std::optional<AVAudioFormat> AVAudioPlayerNode::outputFormatForBus(std::size_t bus) const
{
    if (bus != 0)
        return std::nullopt;
    // Only bus 0 exists, and it is always stereo, whatever the channel count of the files played.
    return AVAudioFormat(graphSampleRate(), 2);
}

std::string AVAudioPlayerNode::description() const
{
    char text[48];
    std::snprintf(text, sizeof text, "<AVAudioPlayerNode: %p>", static_cast<const void*>(this));
    return text;
}

bool AVAudioPlayerNode::scheduleFile(std::shared_ptr<const AVAudioFile> file, std::optional<AVAudioTime> when,
                                     Completion completion, uint32_t passes)
{
    // A refused call leaves the completion unmoved and never calls it.
    if (!file || when || passes == 0)
        return false;
    std::lock_guard lock(mutex_);
    for (auto& slot : slots_)
        if (slot.state.load(std::memory_order_acquire) == kFree)
        {
            // Play order comes from this counter and not from the slot index, because freed slots
            // are reused out of order.
            slot.sequence = nextSequence_++;
            slot.passes = passes;
            slot.file = std::move(file);
            slot.completion = std::move(completion);
            slot.state.store(kQueued, std::memory_order_release);
            return true;
        }
    return false;
}

std::size_t AVAudioPlayerNode::scheduledFileCount() const
{
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& slot : slots_)
        count += slot.state.load(std::memory_order_acquire) != kFree ? 1 : 0;
    return count;
}

void AVAudioPlayerNode::play()
{
    // Under the lock: a stop() on another thread resets the render thread's place and ends the
    // queued files only while the render thread cannot see the node playing.
    std::lock_guard lock(mutex_);
    playing_.store(true);
}

void AVAudioPlayerNode::waitForRender() const
{
    renderWait_.waitForCallInProgress("AVAudioPlayerNode");
}

void AVAudioPlayerNode::pause()
{
    std::lock_guard lock(mutex_);
    playing_.store(false);
    waitForRender();
}

void AVAudioPlayerNode::stop()
{
    {
        std::lock_guard lock(mutex_);
        playing_.store(false);
        // The wait must follow clearing playing_: only then does no render call touch current_,
        // position_ or passesLeft_ while they are reset.
        waitForRender();
        current_ = -1;
        position_ = 0;
        passesLeft_ = 0;
        for (auto& slot : slots_)
        {
            int queued = kQueued;
            // Only queued slots become done; free slots stay free and done slots keep their
            // pending completion.
            slot.state.compare_exchange_strong(queued, kDone);
        }
    }
    // Runs outside the lock, so a completion may call back into the node.
    deliverCompletions();
}

void AVAudioPlayerNode::deliverCompletions()
{
    std::vector<std::pair<uint64_t, Completion>> due;
    {
        std::lock_guard lock(mutex_);
        for (auto& slot : slots_)
            if (slot.state.load(std::memory_order_acquire) == kDone)
            {
                due.emplace_back(slot.sequence, std::move(slot.completion));
                // A moved-from std::function is left in an unspecified state, so it is cleared
                // explicitly.
                slot.completion = nullptr;
                slot.file.reset();
                slot.state.store(kFree, std::memory_order_release);
            }
    }
    // Restores scheduling order: a slot 3 with sequence 5 completes before a slot 0 with sequence
    // 7.
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [sequence, completion] : due)
        if (completion)
            completion();
}

// Returns the queued slot with the lowest sequence, or -1 when none is queued.
int AVAudioPlayerNode::nextQueued() const
{
    int found = -1;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].state.load(std::memory_order_acquire) == kQueued &&
            (found < 0 || slots_[i].sequence < slots_[static_cast<std::size_t>(found)].sequence))
            found = static_cast<int>(i);
    return found;
}

void AVAudioPlayerNode::renderOutput(AUAudioFrameCount frames, AudioBufferList& output,
                                     const AVAudioNodeInputs&)
{
    const RenderCall call(renderWait_);
    if (!playing_.load())
    {
        silenceChannels(output, frames);
        return;
    }
    AUAudioFrameCount done = 0;
    while (done < frames)
    {
        // The place is re-picked when the current slot is no longer queued, for instance after
        // stop() marked it done.
        if (current_ < 0 ||
            slots_[static_cast<std::size_t>(current_)].state.load(std::memory_order_acquire) != kQueued)
        {
            current_ = nextQueued();
            position_ = 0;
            if (current_ >= 0)
                passesLeft_ = slots_[static_cast<std::size_t>(current_)].passes;
        }
        if (current_ < 0)
            break;
        Slot& slot = slots_[static_cast<std::size_t>(current_)];
        const AVAudioFile& file = *slot.file;
        // Takes the lesser of the room left and the file left: with 512 frames, 100 done, a length
        // of 300 and position 250, it copies 50.
        const auto count =
            static_cast<AUAudioFrameCount>(std::min<int64_t>(frames - done, file.length() - position_));
        AudioBufferList from;
        from.mNumberBuffers = file.processingFormat().channelCount();
        for (uint32_t c = 0; c < from.bufferCount(); ++c)
            from.mBuffers[c].mData = const_cast<float*>(file.channelData(c) + position_);
        AudioBufferList to = output;
        // Buffers with null data are not offset.
        for (uint32_t c = 0; c < to.bufferCount(); ++c)
            if (to.mBuffers[c].mData)
                to.mBuffers[c].mData = static_cast<float*>(to.mBuffers[c].mData) + done;
        copyChannels(from, to, count);
        position_ += count;
        done += count;
        if (position_ >= file.length())
        {
            position_ = 0;
            // Each wrap to position 0 starts the next pass, so a short file repeats within one
            // call; at zero passes the slot is handed to deliverCompletions.
            if (--passesLeft_ == 0)
            {
                slot.state.store(kDone, std::memory_order_release);
                current_ = -1;
            }
        }
    }
    // Only reached after the loop broke with nothing queued; the rest of the call is silenced.
    if (done < frames)
    {
        AudioBufferList rest = output;
        for (uint32_t c = 0; c < rest.bufferCount(); ++c)
            if (rest.mBuffers[c].mData)
                rest.mBuffers[c].mData = static_cast<float*>(rest.mBuffers[c].mData) + done;
        silenceChannels(rest, frames - done);
    }
}

} // namespace platform
