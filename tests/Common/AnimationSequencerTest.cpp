// AnimationSequencer runs tick by tick on a run loop with a manual clock.

#include "Common/AnimationSequencer.h"

#include "tests/Common/AnimationFixture.h"
#include "tests/support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using yoxtest::Events;

// What one tick reported, and where the sequencer stands after it.
struct Tick
{
    Events events;
    int64_t index;
};

// Each test gets a fresh sequencer whose callbacks log "Q:step <name>" just before the stepped
// animator's own label, and "Q:finished" when the run ends.
class SequencerRun : public yoxtest::AnimationFixture
{
protected:
    SequencerRun()
    {
        sequencer->onAnimation = [this](AnimationSequencer&, Animator& item)
        { log.add("Q:step " + log.nameOf(item)); };
        sequencer->onFinished = [this](AnimationSequencer&) { log.add("Q:finished"); };
    }

    void expectTicksWithIndex(const std::vector<Tick>& expected)
    {
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(tick(), expected[i].events) << "tick " << i + 1;
            EXPECT_EQ(sequencer->getCurrentIndex(), expected[i].index) << "tick " << i + 1;
        }
    }
    // The tick (counted from now) on which the run ends, at most `limit` ticks ahead.
    int ticksUntilFinished(int limit)
    {
        // A tick with no timer left fails its expectation inside tick(); only the last label of
        // each tick is checked for the end.
        for (int i = 1; i <= limit; ++i)
        {
            const auto events = tick();
            if (!events.empty() && events.back() == "Q:finished")
                return i;
        }
        return -1;
    }

    std::shared_ptr<AnimationSequencer> sequencer = std::make_shared<AnimationSequencer>();
};

} // namespace

// Though a starts at frame 2, only the first tick is empty; a steps A0 to A3 over four ticks and
// finishes on the sixth, with the sequencer's end, after which frame, count and timers are zero.
TEST_F(SequencerRun, AnimatorStartingAtFrameTwoPlaysUntilTheEndFrame)
{
    sequencer->add(log.animator("a", 0.0f, 4.0f, 4), 2);
    sequencer->start();
    expectTicksWithIndex({
        {{}, 0},
        {{"Q:step a", "a:A0"}, 0},
        {{"Q:step a", "a:A1"}, 0},
        {{"Q:step a", "a:A2"}, 0},
        {{"Q:step a", "a:A3"}, 0},
        {{"Q:step a", "a:F4", "Q:finished"}, 0},
    });
    EXPECT_EQ(sequencer->getCurrentFrame(), 0);
    EXPECT_EQ(sequencer->getCurrentCount(), 0);
    EXPECT_EQ(timers(), 0u);
}

// B (start frame 2) joins on the second tick, moving the index to 1; both finish on the fourth,
// and the index returns to 0.
TEST_F(SequencerRun, OverlappingAnimatorsAreBroughtInAtTheirStartFrames)
{
    sequencer->add(log.animator("A", 0.0f, 3.0f, 3), 0);
    sequencer->add(log.animator("B", 0.0f, 2.0f, 2), 2);
    sequencer->start();
    expectTicksWithIndex({
        {{"Q:step A", "A:A0"}, 0},
        {{"Q:step A", "A:A1", "Q:step B", "B:A0"}, 1},
        {{"Q:step A", "A:A2", "Q:step B", "B:A1"}, 1},
        {{"Q:step A", "A:F3", "Q:step B", "B:F2", "Q:finished"}, 0},
    });
}

TEST_F(SequencerRun, AnimatorsAreKeptInStartFrameOrderWithTiesInTheOrderAdded)
{
    // Long runs, so that every animator is in play when the last one comes in.
    sequencer->add(log.animator("at5", 0.0f, 9.0f, 9), 5);
    sequencer->add(log.animator("at0", 0.0f, 9.0f, 9), 0);
    sequencer->add(log.animator("at3", 0.0f, 9.0f, 9), 3);
    sequencer->add(log.animator("at3b", 0.0f, 9.0f, 9), 3);
    EXPECT_EQ(sequencer->getCount(), 4);
    sequencer->start();
    // Sorted, the list is at0, at3, at3b, at5; the index is the position of the last animator in
    // play: 2 from tick 3, when at3 and at3b come in together, and 3 from tick 5.
    const int64_t indexAfterFrame[] = {0, 0, 2, 2, 3};
    for (const int64_t index : indexAfterFrame)
    {
        tick();
        EXPECT_EQ(sequencer->getCurrentIndex(), index);
    }
    // at0 has stepped since tick 1 (A5), at3 and at3b since tick 3 (A3), at5 since tick 5 (A1),
    // reported in list order.
    EXPECT_EQ(tick(), (Events{"Q:step at0", "at0:A5", "Q:step at3", "at3:A3", "Q:step at3b", "at3b:A3",
                              "Q:step at5", "at5:A1"}));
}

TEST_F(SequencerRun, EmptyItemIsRefusedWithAnError)
{
    yoxtest::ConsoleCapture console;
    sequencer->add(log.animator("a", 0.0f, 2.0f, 2), 0);
    // The nullptr item prints the error and is not counted; the two-frame animator ends the run on
    // tick 2.
    sequencer->add(nullptr, 7);
    EXPECT_EQ(console.text(), "FEHLER: Das Animator Objekt ist ungültig.\n");
    EXPECT_EQ(sequencer->getCount(), 1);
    sequencer->start();
    EXPECT_EQ(ticksUntilFinished(10), 2);
}

TEST_F(SequencerRun, PausedTicksAdvanceTheFrameAndResumeBringsInEverythingDue)
{
    sequencer->add(log.animator("A", 0.0f, 3.0f, 3), 0);
    sequencer->add(log.animator("B", 0.0f, 2.0f, 2), 4);
    sequencer->add(log.animator("C", 0.0f, 1.0f, 1), 9);
    sequencer->start();
    tick();
    tick();
    sequencer->pause();
    // Paused ticks log nothing but advance the frame: 2 before the pause plus 8 during it give 10.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tick(), Events{});
    EXPECT_EQ(sequencer->getCurrentFrame(), 10);
    sequencer->resume();
    // A did not step while paused, so it goes on at A2; B (frame 4) and C (frame 9) are both due
    // and come in together, and the end is reported in the same tick.
    EXPECT_EQ(tick(), (Events{"Q:step A", "A:A2", "Q:step B", "B:A0", "Q:step C", "C:A0", "Q:finished"}));
    EXPECT_EQ(timers(), 0u);
}

TEST_F(SequencerRun, SeekBeyondTheEndStopsWithoutReportingTheEnd)
{
    sequencer->add(log.animator("a", 0.0f, 4.0f, 4), 0);
    sequencer->start();
    tick();
    log.take();
    // Frame 5 lies past the four-frame run: the seek stops it with no callback, frame 0 and no
    // timer.
    sequencer->seek(5);
    EXPECT_EQ(log.take(), Events{});
    EXPECT_EQ(sequencer->getCurrentFrame(), 0);
    EXPECT_EQ(timers(), 0u);
}

TEST_F(SequencerRun, SeekStopsEarlierAnimatorsAndRewindsTheRest)
{
    auto a = log.animator("a", 0.0f, 4.0f, 4);
    auto b = log.animator("b", 0.0f, 4.0f, 4);
    auto c = log.animator("c", 0.0f, 3.0f, 3);
    sequencer->add(a, 0);
    sequencer->add(b, 2);
    sequencer->add(c, 5);
    sequencer->start();
    tick();
    tick();
    sequencer->seek(3);
    // Seeking to 3 finishes the animators starting at or before it (a at 0, b at 2) and leaves c
    // (frame 5) unfinished, with the index on c's position 2.
    EXPECT_TRUE(a->isFinished());
    EXPECT_TRUE(b->isFinished());
    EXPECT_FALSE(c->isFinished());
    EXPECT_EQ(sequencer->getCurrentIndex(), 2);
    EXPECT_EQ(sequencer->getCurrentFrame(), 3);
    // The stopped animators leave play on the next tick (frame 4); c comes in at frame 5.
    EXPECT_EQ(tick(), (Events{"Q:step a", "Q:step b"}));
    EXPECT_EQ(sequencer->getCurrentFrame(), 4);
    EXPECT_EQ(sequencer->getCurrentCount(), 0);
    EXPECT_EQ(tick(), (Events{"Q:step c", "c:A0"}));
}

TEST_F(SequencerRun, RemoveNeverLowersTheEndFrameButRemoveAllResetsIt)
{
    auto shortRun = log.animator("s", 0.0f, 2.0f, 2);
    auto longRun = log.animator("l", 0.0f, 6.0f, 6);
    sequencer->add(shortRun, 0);
    sequencer->add(longRun, 0);
    // The end frame stays at longRun's 6 after its removal, so the run ends on tick 6; the
    // repeated and nullptr removals change nothing.
    sequencer->remove(longRun);
    sequencer->remove(longRun); // no longer listed
    sequencer->remove(nullptr);
    EXPECT_EQ(sequencer->getCount(), 1);
    sequencer->start();
    EXPECT_EQ(ticksUntilFinished(20), 6);

    sequencer->removeAll();
    EXPECT_EQ(sequencer->getCount(), 0);
    // removeAll also resets the end frame; shortRun, finished in the first run, is rewound before
    // it is added again.
    shortRun->rewind();
    sequencer->add(shortRun, 0);
    sequencer->start();
    EXPECT_EQ(ticksUntilFinished(20), 2);
}

TEST_F(SequencerRun, StartFromInsideOnFinishedIsKilledByTheStopThatFollows)
{
    sequencer->add(log.animator("a", 0.0f, 1.0f, 1), 0);
    // The start made inside onFinished leaves no timer and frame 0 once the tick ends.
    sequencer->onFinished = [](AnimationSequencer& s) { s.start(); };
    sequencer->start();
    tick();
    EXPECT_EQ(timers(), 0u);
    EXPECT_EQ(sequencer->getCurrentFrame(), 0);
}

TEST_F(SequencerRun, StoppedWhilePausedItStaysPaused)
{
    sequencer->add(log.animator("a", 0.0f, 2.0f, 2), 0);
    sequencer->start();
    sequencer->pause();
    tick();
    sequencer->stop();
    // Start after stop does not clear the pause: two silent ticks follow, yet the frame counts
    // them to 2.
    sequencer->start();
    EXPECT_EQ(tick(), Events{});
    EXPECT_EQ(tick(), Events{});
    EXPECT_EQ(sequencer->getCurrentFrame(), 2);
    sequencer->stop();
}

TEST_F(SequencerRun, PositionPastTheListAfterRemovalsLooksAtNoAnimator)
{
    auto a = log.animator("a", 0.0f, 1.0f, 1);
    auto b = log.animator("b", 0.0f, 4.0f, 4);
    auto c = log.animator("c", 0.0f, 4.0f, 4);
    auto late = log.animator("late", 0.0f, 1.0f, 1);
    sequencer->add(a, 0);
    sequencer->add(b, 1);
    sequencer->add(c, 2);
    sequencer->add(late, 3);
    sequencer->start();
    tick();
    tick();
    log.take();
    EXPECT_EQ(sequencer->getCurrentIndex(), 2);
    sequencer->remove(b);
    sequencer->remove(c);
    sequencer->remove(late);
    // Only a remains listed, but the index stays at 2, past the list's end.
    EXPECT_EQ(sequencer->getCount(), 1);
    // b and c stay in play; nothing new comes in.
    EXPECT_EQ(tick(), (Events{"Q:step b", "b:A2", "Q:step c", "c:A1"}));
    EXPECT_EQ(sequencer->getCurrentIndex(), 2);
}

TEST_F(SequencerRun, EmptySequencerWarnsOnEveryTickThatIsNotPaused)
{
    yoxtest::ConsoleCapture console;
    sequencer->start();
    // The paused tick prints no warning, but the frame counts all three ticks; the timer stays
    // until stop.
    tick();
    sequencer->pause();
    tick();
    sequencer->resume();
    tick();
    EXPECT_EQ(console.text(), "WARNUNG: Es sind keine Animator Objekte definiert.\n"
                              "WARNUNG: Es sind keine Animator Objekte definiert.\n");
    EXPECT_EQ(sequencer->getCurrentFrame(), 3);
    EXPECT_EQ(timers(), 1u);
    sequencer->stop();
}

TEST_F(SequencerRun, RewindOrSeekToZeroReplaysTheSequence)
{
    auto a = log.animator("a", 0.0f, 1.0f, 1);
    sequencer->add(a, 0);
    for (const bool bySeek : {false, true})
    {
        sequencer->start();
        // Both rewind and seek(0) reset a, so each start ends again on the first tick.
        EXPECT_EQ(ticksUntilFinished(5), 1);
        if (bySeek)
            sequencer->seek(0);
        else
            sequencer->rewind();
        EXPECT_FALSE(a->isFinished());
    }
}

TEST_F(SequencerRun, DirectAnimateDoesNotAdvanceTheFrameCounter)
{
    sequencer->add(log.animator("a", 0.0f, 2.0f, 2), 0);
    // animate() without start steps and logs like a tick but leaves the frame at 0.
    sequencer->animate();
    sequencer->animate();
    EXPECT_EQ(log.take(), (Events{"Q:step a", "a:A0", "Q:step a", "a:A1"}));
    EXPECT_EQ(sequencer->getCurrentFrame(), 0);
}

TEST_F(SequencerRun, SecondStartLeavesOneTimer)
{
    sequencer->add(log.animator("a", 0.0f, 2.0f, 9), 0);
    sequencer->start();
    // A second start does not add a timer; stop removes the one there is.
    sequencer->start();
    EXPECT_EQ(timers(), 1u);
    sequencer->stop();
    EXPECT_EQ(timers(), 0u);
}
