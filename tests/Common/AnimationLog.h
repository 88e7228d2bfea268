#pragma once
// Records what animation objects report, tick by tick, as short labels: "a:A0.25" (animator a's
// onAnimation with 0.25), "a:F1" (its onFinished), "a:L" (its onLoop), or "A0.25", "F1" and "L" for
// an animator recorded without a name; group classes add their own.

#include "Common/Animator.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace yoxtest
{

using Events = std::vector<std::string>;

class AnimationLog
{
public:
    // A linear animator named `name` whose callbacks are recorded.
    std::shared_ptr<Animator> animator(const std::string& name, float source, float destination,
                                       int64_t frames)
    {
        auto item = std::make_shared<Animator>(source, destination, frames);
        attach(*item, name);
        return item;
    }
    // Records the animator's callbacks under `name`.
    void attach(Animator& item, const std::string& name = "")
    {
        names_[&item] = name;
        const std::string prefix = name.empty() ? "" : name + ":";
        item.onAnimation = [this, prefix](Animator&, float value) { add(prefix + "A" + number(value)); };
        item.onFinished = [this, prefix](Animator&, float value) { add(prefix + "F" + number(value)); };
        item.onLoop = [this, prefix](Animator&) { add(prefix + "L"); };
    }
    std::string nameOf(const Animator& item) const
    {
        const auto found = names_.find(&item);
        return found == names_.end() ? "?" : found->second;
    }
    void add(std::string event) { events_.push_back(std::move(event)); }
    Events take() { return std::exchange(events_, {}); }

    static std::string number(float value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    }

private:
    std::map<const Animator*, std::string> names_;
    Events events_;
};

} // namespace yoxtest
