#pragma once
// The answer callback of a policy decision, called exactly once.
//
// A web view waits for every decision it asks a delegate for. The handler takes the first answer
// and ignores any later one; a handler that is dropped unanswered (by a delegate that forgets it
// on some path) answers the fallback, so the view is never left waiting. Copies share one
// decision. Main thread only, like the web view that made it.

#include <functional>
#include <memory>
#include <utility>

namespace platform::web
{

template <class Policy> class DecisionHandler
{
public:
    // `decide` receives the one answer; `fallback` is given when every copy is dropped unanswered.
    DecisionHandler(std::function<void(Policy)> decide, Policy fallback)
        : state_(std::make_shared<State>(std::move(decide), fallback))
    {
    }

    // The first call answers; later calls do nothing.
    void operator()(Policy policy) const { state_->answer(policy); }
    bool hasAnswered() const { return state_->answered; }

private:
    struct State
    {
        State(std::function<void(Policy)> d, Policy f) : decide(std::move(d)), fallback(f) {}
        ~State() { answer(fallback); }
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        void answer(Policy policy)
        {
            if (answered)
            {
                return;
            }
            answered = true;
            if (decide)
            {
                decide(policy);
            }
        }

        std::function<void(Policy)> decide;
        Policy fallback;
        bool answered = false;
    };

    std::shared_ptr<State> state_;
};

} // namespace platform::web
