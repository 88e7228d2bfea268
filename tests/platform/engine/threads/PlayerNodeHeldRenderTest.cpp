// A render call stalled inside the player node itself, as a page fault that takes its time would
// stall it: the call's output buffers lie in memory the test made read-only, so the node's first
// write into them traps, and the trap handler holds the call there until the test releases it
// (then makes the memory writable, and the write goes on). Meanwhile a control thread stops the
// node: stop must not return, nor free the file the call is reading, until the call has left.
//
// Linux only, as written: it relies on a SIGSEGV handler that returns re-running the faulting write,
// and on mprotect called inside the handler (neither is promised by POSIX; both hold on Linux).

#include "tests/support/ConsoleCapture.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/TempFolder.h"

#include "platform/engine/AVAudioPlayerNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace
{

using namespace platform;
using namespace std::chrono_literals;

// Output buffers in a read-only mapping of their own, and the process's SIGSEGV handler while it
// lives: a write into the mapping stops the writing thread until release(). Any other fault goes
// to the handler that was there before.
class TrappedOutput
{
public:
    TrappedOutput(uint32_t channels, AUAudioFrameCount frames)
        : bytes_(std::size_t{channels} * frames * sizeof(float))
    {
        void* memory = ::mmap(nullptr, bytes_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        begin_ = static_cast<char*>(memory);
        list.mNumberBuffers = channels;
        for (uint32_t c = 0; c < channels; ++c)
            list.mBuffers[c] = AudioBuffer{1, static_cast<uint32_t>(frames * sizeof(float)),
                                           reinterpret_cast<float*>(begin_) + std::size_t{c} * frames};
        sTrap.store(this);
        struct sigaction action = {};
        action.sa_sigaction = &onFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        installed_ = ::sigaction(SIGSEGV, &action, &previous_) == 0;
    }
    ~TrappedOutput()
    {
        if (installed_)
            ::sigaction(SIGSEGV, &previous_, nullptr);
        sTrap.store(nullptr);
        if (begin_)
            ::munmap(begin_, bytes_);
    }
    TrappedOutput(const TrappedOutput&) = delete;
    TrappedOutput& operator=(const TrappedOutput&) = delete;

    bool ready() const { return begin_ && installed_; }
    // True once a write has trapped (and, until release(), is held).
    bool trapped() const { return trapped_.load(); }
    void release() { holding_.store(false); }
    const float* channel(uint32_t c) const { return static_cast<const float*>(list.mBuffers[c].mData); }

    AudioBufferList list;

private:
    // Only lock-free atomics, nanosleep and mprotect: all safe in a signal handler.
    static void onFault(int, siginfo_t* info, void*)
    {
        const int savedErrno = errno;
        TrappedOutput* trap = sTrap.load();
        const auto* address = static_cast<const char*>(info->si_addr);
        if (trap && address >= trap->begin_ && address < trap->begin_ + trap->bytes_)
        {
            trap->trapped_.store(true);
            while (trap->holding_.load())
            {
                const timespec step{0, 1000000};
                ::nanosleep(&step, nullptr);
            }
            ::mprotect(trap->begin_, trap->bytes_, PROT_READ | PROT_WRITE);
        }
        else if (trap)
            ::sigaction(SIGSEGV, &trap->previous_, nullptr); // the fault comes again, to that handler
        errno = savedErrno;
    }

    static inline std::atomic<TrappedOutput*> sTrap{nullptr};
    std::size_t bytes_;
    char* begin_ = nullptr;
    struct sigaction previous_ = {};
    bool installed_ = false;
    std::atomic<bool> trapped_{false}, holding_{true};
};

// What a player node's render sees of its inputs: none.
class NoInputs final : public AVAudioNodeInputs
{
public:
    std::size_t count() const override { return 0; }
    bool pull(std::size_t, AUAudioFrameCount, AudioBufferList&) const override { return false; }
};

TEST(PlayerNodeHeldRender, StopWaitsForARenderCallHeldInsideTheNodeAndFreesItsFileOnlyAfterIt)
{
    static_assert(std::atomic<TrappedOutput*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
    constexpr AUAudioFrameCount kFrames = 4096;
    yoxtest::TempFolder folder;
    const auto fixture = yoxtest::encodeFixture(folder.path(), 11, 5000, "alac");
    auto file = AVAudioFile::open(Url::fileURL(fixture.path.string()));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->processingFormat().channelCount(), 2u);
    std::vector<std::vector<float>> expected;
    for (uint32_t c = 0; c < 2; ++c)
        expected.emplace_back(file->channelData(c), file->channelData(c) + kFrames);

    yoxtest::ConsoleCapture console;
    const auto player = AVAudioPlayerNode::make();
    std::atomic<int> completions{0};
    // The node holds the only reference: the file is freed when the node lets it go.
    ASSERT_TRUE(player->scheduleFile(std::move(file), std::nullopt, [&] { completions.fetch_add(1); }));
    player->play();

    TrappedOutput output(2, kFrames);
    ASSERT_TRUE(output.ready());
    std::atomic<bool> rendered{false}, stopped{false};
    std::thread render(
        [&]
        {
            const NoInputs inputs;
            player->renderOutput(kFrames, output.list, inputs);
            rendered.store(true);
        });
    const auto deadline = std::chrono::steady_clock::now() + 60s; // a hang only
    while (!output.trapped() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(output.trapped()) << "the node's render wrote into its output";

    std::thread stopper(
        [&]
        {
            player->stop();
            stopped.store(true);
        });
    // Well past the wait's report time, the call is still held and the stop still waits.
    std::this_thread::sleep_for(2 * RenderWait::kReportAfter);
    EXPECT_FALSE(rendered.load());
    EXPECT_FALSE(stopped.load()) << "stop returned while a render call was inside the node";
    EXPECT_EQ(completions.load(), 0) << "the file was let go under the held call";

    output.release();
    render.join();
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(player->scheduledFileCount(), 0u);
    EXPECT_EQ(console.text(),
              "AVAudioPlayerNode is waiting for a render call that has run for over 500 ms.\n");
    for (uint32_t c = 0; c < 2; ++c)
        for (AUAudioFrameCount i = 0; i < kFrames; ++i)
            ASSERT_EQ(output.channel(c)[i], expected[c][i])
                << "the held call finished its frames, channel " << c << " frame " << i;
}

} // namespace
