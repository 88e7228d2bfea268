// What the host and its sound-output program share: the ring against a plain queue of frames (random
// writes, takes of any size, Plays and Stops, across the wrap; the room a Stop's dropped frames keep
// until the consumer has skipped them), the ring against a peer whose counter lies, and the message
// checks, one table of what each side accepts and refuses.

#include "tests/support/SeededRandom.h"

#include "platform/engine/OutputProtocol.h"
#include "platform/engine/OutputRing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{

using namespace platform::output;

// The obvious ring: a queue of frames, silence for what it lacks, Stop drops what is queued. What a
// Stop dropped keeps its room until the consumer's next take has skipped it: until then the consumer
// may still be copying it.
struct QueueOfFrames
{
    // Frames in write order; the front is the next one a take hands out.
    std::deque<std::pair<float, float>> frames;
    uint32_t dropped = 0; // dropped by a Stop, not yet skipped by the consumer
    // Only while producing does a silent frame count as an underrun, so silence before the first
    // Play or after a Stop is not counted.
    bool producing = false;
    // Counts silent frames handed out while producing; checked against the ring's own underrun
    // counter after every step.
    uint64_t underrun = 0;

    // Room excludes both queued and dropped frames: with 300 frames queued, a Stop leaves none
    // queued but the room stays kCapacity - 300 until the next take.
    uint32_t room() const { return OutputRing::kCapacity - static_cast<uint32_t>(frames.size()) - dropped; }
    void write(const float* left, const float* right, uint32_t count)
    {
        // Clamped to the room, so an oversized write keeps only its first frames and loses the
        // rest.
        count = std::min(count, room());
        for (uint32_t i = 0; i < count; ++i)
            frames.emplace_back(left[i], right[i]);
    }
    void stop()
    {
        producing = false;
        // Adds rather than assigns, so two Stops with no take between them both keep their dropped
        // frames' room.
        dropped += static_cast<uint32_t>(frames.size());
        frames.clear();
    }
    void take(float* left, float* right, uint32_t count)
    {
        // The take itself skips whatever a Stop dropped, so the room comes back even when count is
        // zero.
        dropped = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (frames.empty())
            {
                left[i] = right[i] = 0.0f;
                // Silence is an underrun only while producing.
                underrun += producing ? 1 : 0;
                continue;
            }
            // Hands out the oldest frame first.
            std::tie(left[i], right[i]) = frames.front();
            frames.pop_front();
        }
    }
};

// Twenty thousand random steps drive the ring and the plain queue alike, and their state must
// agree after every step.
TEST(OutputRing, TakesWhatWasWrittenInOrderWithSilenceForTheRestAsAPlainQueueDoes)
{
    auto ring = std::make_unique<OutputRing>();
    QueueOfFrames queue;
    // A fixed seed makes a failing step reproducible; each assertion streams the step number.
    yoxtest::SeededRandom random(20261216);
    // The write loop fills up to 8192 entries, so these buffers assume kCapacity is at least 8192.
    std::vector<float> left(OutputRing::kCapacity), right(OutputRing::kCapacity);
    // Sized for the largest take, which can ask for more than is queued so the silence padding is
    // checked.
    std::vector<float> gotLeft(9000), gotRight(9000), wantLeft(9000), wantRight(9000);
    // Each written frame carries a running number, left positive and right its negation, so the
    // comparison checks order and channel placement, not just whether sound came through.
    float next = 1.0f;
    for (int step = 0; step < 20000; ++step)
    {
        // Values below 4 write, 4 to 7 take, 8 starts producing, and anything else stops.
        const int what = static_cast<int>(random.between(0, 9));
        if (what < 4)
        {
            // A count of zero tests the empty write; large counts can exceed the room and test the
            // clamp.
            const auto count = static_cast<uint32_t>(random.between(0, 8192));
            for (uint32_t i = 0; i < count; ++i)
            {
                left[i] = next;
                right[i] = -next;
                next += 1.0f;
            }
            // The ring takes one pointer per channel, left then right.
            const float* channels[] = {left.data(), right.data()};
            ring->write(channels, count);
            queue.write(left.data(), right.data(), count);
        }
        else if (what < 8)
        {
            // A count past what is queued makes the ring pad with silence, and possibly count
            // underruns.
            const auto count = static_cast<uint32_t>(random.between(0, 9000));
            float* channels[] = {gotLeft.data(), gotRight.data()};
            ring->take(channels, count);
            queue.take(wantLeft.data(), wantRight.data(), count);
            // Only the first count frames are compared; beyond them the buffers still hold earlier
            // data.
            ASSERT_TRUE(std::equal(gotLeft.begin(), gotLeft.begin() + count, wantLeft.begin())) << step;
            ASSERT_TRUE(std::equal(gotRight.begin(), gotRight.begin() + count, wantRight.begin())) << step;
        }
        else if (what == 8)
        {
            ring->startProducing();
            queue.producing = true;
        }
        else
        {
            ring->stopProducing();
            queue.stop();
        }
        // Checked after every step, including writes, Plays and Stops, so a drift in the
        // bookkeeping shows at the step that caused it, not at the next take.
        ASSERT_EQ(ring->queued(), queue.frames.size()) << step;
        ASSERT_EQ(ring->room(), queue.room()) << step;
        ASSERT_EQ(ring->underrun.load(), queue.underrun) << step;
    }
}

TEST(OutputRing, APeerWhoseCounterLiesNeverMakesTheOtherSideReachPastTheRing)
{
    auto ring = std::make_unique<OutputRing>();
    // Twice the capacity, so asking for more than a ring's worth still stays inside the vectors.
    std::vector<float> left(OutputRing::kCapacity * 2, 1.0f), right(OutputRing::kCapacity * 2, 1.0f);
    float* channels[] = {left.data(), right.data()};
    // A producer that claims far more than the ring holds: the consumer takes at most a ring's worth.
    ring->written.store(uint64_t{1} << 40);
    // take returns how many frames it copied, here capped at one ring's worth.
    EXPECT_EQ(ring->take(channels, OutputRing::kCapacity * 2), OutputRing::kCapacity);
    // A consumer that claims to have read past what was written: the producer sees nothing queued,
    // no room to write into, and a count no honest consumer could have.
    ring->read.store(ring->written.load() + 12345);
    EXPECT_EQ(ring->queued(), 0u);
    EXPECT_EQ(ring->room(), 0u);
    uint64_t now = 0;
    // The first argument is the count last accepted from the consumer; a read count ahead of
    // written fails whatever it is.
    EXPECT_FALSE(ring->consumerCountSane(0, now));
    // A consumer whose count goes back: as insane, though within what was written.
    ring->read.store(ring->written.load() - 10);
    // The read count is 10 behind the last accepted count, so it went backwards.
    EXPECT_FALSE(ring->consumerCountSane(ring->written.load(), now));
    // A count equal to the last accepted one is sane: a consumer that has not moved is honest.
    EXPECT_TRUE(ring->consumerCountSane(ring->written.load() - 10, now));
    // A write larger than the room writes only the room.
    ring->read.store(ring->written.load());
    const float* source[] = {left.data(), right.data()};
    ring->write(source, OutputRing::kCapacity * 2);
    // Exactly one ring's worth is queued; the surplus is discarded.
    EXPECT_EQ(ring->queued(), OutputRing::kCapacity);
}

// One row of the acceptance table: what a side's message checker makes of one message after a run
// of accepted ones.
struct MessageCase
{
    // The case label, printed on failure and also turned into the test's name.
    const char* what;
    // Which side the checker judges; each side accepts a different set of types.
    MessageOrder::From from;
    std::vector<Message> before; // accepted first
    // The message judged after the earlier ones.
    Message message;
    // How many bytes accept is handed; one less or one more than sizeof(Message) tests the length
    // check.
    std::size_t size;
    bool accepted;
    // The expected refusal text; empty when the message is accepted.
    const char* why;
};

// The sequence must match the message's place in the stream: cases use the plain constants as the
// first message and number later ones by position.
Message numbered(Message message, uint32_t sequence)
{
    message.sequence = sequence;
    return message;
}

class MessageOrderCases : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P(MessageOrderCases, AcceptsOnlyWellFormedMessagesInTheirPlaceAndRefusesEverythingAfterTheFirstFault)
{
    const auto& c = GetParam();
    MessageOrder order(c.from);
    Message got;
    std::string why;
    // Every earlier message must be accepted, or the case itself is wrong, so this assertion stops
    // the case.
    for (const auto& message : c.before)
        ASSERT_TRUE(order.accept(&message, sizeof message, got, why)) << why;
    // A zeroed 64-byte buffer lets a size one past sizeof(Message) read a zero byte instead of
    // leaving the array, which needs Message to be under 64 bytes.
    unsigned char bytes[64] = {};
    // Copied into raw bytes so accept sees the message as it would arrive from the other side.
    std::memcpy(bytes, &c.message, sizeof c.message);
    EXPECT_EQ(order.accept(bytes, c.size, got, why), c.accepted) << c.what;
    // why starts empty and must stay empty through accepted messages.
    EXPECT_EQ(why, c.accepted ? "" : c.why) << c.what;
    if (!c.accepted)
    {
        // The first refusal sticks.
        const Message fine =
            numbered(makeMessage(MessageType::ended, 3), static_cast<uint32_t>(c.before.size()));
        EXPECT_FALSE(order.accept(&fine, sizeof fine, got, why));
    }
}

// As the range cases show, a ready's arguments are the rate, the period and the flags.
const Message kReady = makeMessage(MessageType::ready, 48000, 256, 0);
// The period message carries a frame count.
const Message kPeriod = makeMessage(MessageType::period, 512);
const Message kEnded = makeMessage(MessageType::ended, static_cast<uint32_t>(Cause::gone));
const Message kQuit = makeMessage(MessageType::quit);
const Message kWaiting = makeMessage(MessageType::waiting, static_cast<uint32_t>(WaitingOn::jackServer));
// One refusal text is shared by every value that is out of its range.
constexpr const char* kOutOfRange = "a message with a value out of range";
constexpr auto kProgram = MessageOrder::From::program;
constexpr auto kHost = MessageOrder::From::host;

// Copies the message and alters one field; the captureless lambdas in the table convert to this
// function pointer.
Message with(Message message, void (*change)(Message&))
{
    change(message);
    return message;
}

// Each row becomes its own test. The rows show that waiting is allowed only before ready, that
// ended may come first or after ready and closes the stream, that quit comes only from the host
// and only once, that ready's rate, period and flags are checked at and just past their limits,
// and that a type of 99 counts as misplaced, not as out of range.
INSTANTIATE_TEST_SUITE_P(
    Messages, MessageOrderCases,
    ::testing::Values(
        MessageCase{"ready first", kProgram, {}, kReady, sizeof(Message), true, ""},
        MessageCase{
            "a period after ready", kProgram, {kReady}, numbered(kPeriod, 1), sizeof(Message), true, ""},
        MessageCase{"ended first", kProgram, {}, kEnded, sizeof(Message), true, ""},
        MessageCase{"ended after ready", kProgram, {kReady}, numbered(kEnded, 1), sizeof(Message), true, ""},
        MessageCase{"quit from the host", kHost, {}, kQuit, sizeof(Message), true, ""},
        MessageCase{"short", kProgram, {}, kReady, sizeof(Message) - 1, false, "a short message"},
        MessageCase{"long", kProgram, {}, kReady, sizeof(Message) + 1, false, "a long message"},
        MessageCase{"another magic",
                    kProgram,
                    {},
                    with(kReady, [](Message& m) { m.magic = 1; }),
                    sizeof(Message),
                    false,
                    "a message that is not ours"},
        MessageCase{"another version",
                    kProgram,
                    {},
                    with(kReady, [](Message& m) { m.version = kVersion + 1; }),
                    sizeof(Message),
                    false,
                    "a message of another version"},
        MessageCase{"a number skipped",
                    kProgram,
                    {kReady},
                    numbered(kPeriod, 2),
                    sizeof(Message),
                    false,
                    "a message out of order"},
        MessageCase{"a number repeated",
                    kProgram,
                    {kReady},
                    numbered(kPeriod, 0),
                    sizeof(Message),
                    false,
                    "a message out of order"},
        MessageCase{"a period before ready",
                    kProgram,
                    {},
                    kPeriod,
                    sizeof(Message),
                    false,
                    "an unknown or misplaced message"},
        MessageCase{"ready twice",
                    kProgram,
                    {kReady},
                    numbered(kReady, 1),
                    sizeof(Message),
                    false,
                    "an unknown or misplaced message"},
        MessageCase{"anything after ended",
                    kProgram,
                    {kEnded},
                    numbered(kReady, 1),
                    sizeof(Message),
                    false,
                    "an unknown or misplaced message"},
        MessageCase{"waiting before ready", kProgram, {}, kWaiting, sizeof(Message), true, ""},
        MessageCase{"ready at the edges of the ranges",
                    kProgram,
                    {kWaiting},
                    numbered(makeMessage(MessageType::ready, kHighestRate, kSmallestPeriod, kKnownFlags), 1),
                    sizeof(Message),
                    true,
                    ""},
        MessageCase{"waiting after ready",
                    kProgram,
                    {kReady},
                    numbered(kWaiting, 1),
                    sizeof(Message),
                    false,
                    "an unknown or misplaced message"},
        MessageCase{"waiting on something unknown",
                    kProgram,
                    {},
                    makeMessage(MessageType::waiting, 3),
                    sizeof(Message),
                    false,
                    kOutOfRange},
        MessageCase{"ready without a rate",
                    kProgram,
                    {},
                    makeMessage(MessageType::ready, 0, 256, 0),
                    sizeof(Message),
                    false,
                    kOutOfRange},
        MessageCase{"ready at 1 Hz",
                    kProgram,
                    {},
                    makeMessage(MessageType::ready, 1, 256, 0),
                    sizeof(Message),
                    false,
                    kOutOfRange},
        MessageCase{"ready above the highest rate",
                    kProgram,
                    {},
                    makeMessage(MessageType::ready, kHighestRate + 1, 256, 0),
                    sizeof(Message),
                    false,
                    kOutOfRange},
        MessageCase{"ready with a period of 100 000",
                    kProgram,
                    {},
                    makeMessage(MessageType::ready, 48000, 100000, 0),
                    sizeof(Message),
                    false,
                    kOutOfRange},
        MessageCase{"ready with an unknown flag",
                    kProgram,
                    {},
                    makeMessage(MessageType::ready, 48000, 256, 1u << 7),
                    sizeof(Message),
                    false,
                    kOutOfRange},
        MessageCase{"a period of no frames",
                    kProgram,
                    {kReady},
                    numbered(makeMessage(MessageType::period, 0), 1),
                    sizeof(Message),
                    false,
                    kOutOfRange},
        MessageCase{"a period beyond the largest",
                    kProgram,
                    {kReady},
                    numbered(makeMessage(MessageType::period, kLargestPeriod + 1), 1),
                    sizeof(Message),
                    false,
                    kOutOfRange},
        MessageCase{"ended with no known cause",
                    kProgram,
                    {},
                    makeMessage(MessageType::ended, 99),
                    sizeof(Message),
                    false,
                    kOutOfRange},
        MessageCase{"an unknown type",
                    kProgram,
                    {},
                    with(kReady, [](Message& m) { m.type = 99; }),
                    sizeof(Message),
                    false,
                    "an unknown or misplaced message"},
        MessageCase{"quit from the program",
                    kProgram,
                    {},
                    kQuit,
                    sizeof(Message),
                    false,
                    "an unknown or misplaced message"},
        MessageCase{"ready from the host",
                    kHost,
                    {},
                    kReady,
                    sizeof(Message),
                    false,
                    "an unknown or misplaced message"},
        MessageCase{"quit twice",
                    kHost,
                    {kQuit},
                    numbered(kQuit, 1),
                    sizeof(Message),
                    false,
                    "an unknown or misplaced message"}),
    [](const auto& info)
    {
        // Test names may hold only letters, digits and underscores, so this keeps just the letters
        // and digits: "ready at 1 Hz" becomes "readyat1Hz". Labels that differ only in spaces or
        // punctuation would clash.
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

} // namespace
