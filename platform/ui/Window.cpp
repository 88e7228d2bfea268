/*
 * Turns raw touch input into Touch objects and delivers them first to views, then to gesture
 * recognisers, and collects damage rectangles for redrawing. Each batch runs applyInputs (update
 * or create touches), deliverToViews, deliverToRecognizers, and retireFinished (drop ended and
 * cancelled touches, remember the last tap), in that order. A touch's hit view and recogniser list
 * are fixed when it begins and kept for its whole life. Damage and the needs-passes flag are kept
 * separately: runPasses does layout and then display, while takeDamage hands out the dirty area.
 */
#include "platform/ui/Window.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Event.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <cmath>

namespace platform::ui
{

namespace
{

// The order in which one batch's phases reach receivers; stationary touches are never delivered.
constexpr TouchPhase kDeliveredPhases[] = {TouchPhase::began, TouchPhase::moved, TouchPhase::ended,
                                           TouchPhase::cancelled};

double distance(Point a, Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Groups the touches of one phase by their receiver, in the order receivers first appear.
template <class Receiver, class ReceiversOf>
std::vector<std::pair<Receiver*, TouchSet>> groupByReceiver(const TouchSet& changed, TouchPhase phase,
                                                            ReceiversOf receiversOf)
{
    // Example: A began on v1, B on v2, C on v1 gives [(v1, {A, C}), (v2, {B})]. A touch with
    // several receivers (recognisers) joins each of their groups.
    std::vector<std::pair<Receiver*, TouchSet>> groups;
    for (Touch* touch : changed)
    {
        if (touch->phase() != phase)
        {
            continue;
        }
        for (Receiver* receiver : receiversOf(*touch))
        {
            auto found = std::find_if(groups.begin(), groups.end(),
                                      [receiver](const auto& group) { return group.first == receiver; });
            if (found == groups.end())
            {
                groups.push_back({receiver, TouchSet{touch}});
            }
            else
            {
                found->second.push_back(touch);
            }
        }
    }
    return groups;
}

} // namespace

Window::Window(const Rect& frame) : View(frame)
{
    // A window reports itself as its own window.
    window_ = this;
}

Window::~Window()
{
    // Recognisers may outlive the window (their owners hold them): they must not keep pointers to
    // the touches that die with it.
    for (const auto& [identifier, touch] : touches_)
    {
        for (const auto& recognizer : touch->recognizers_)
        {
            recognizer->forgetTouch(touch.get());
        }
    }
    touches_.clear();
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    // Checked so that replacing the root never loads the old controller's view just to remove it.
    if (rootViewController_ && rootViewController_->isViewLoaded())
    {
        rootViewController_->view()->removeFromSuperview();
    }
    rootViewController_ = std::move(controller);
    if (rootViewController_)
    {
        const std::shared_ptr<View>& root = rootViewController_->view();
        // The root fills the window and, through the mask, follows later window size changes.
        root->setFrame(bounds());
        root->setAutoresizingMask(flexibleWidth | flexibleHeight);
        addSubview(root);
    }
}

TextField* Window::editingTextField() const
{
    // Null once the field has gone; the stored view is assumed to be a TextField.
    return static_cast<TextField*>(editing_.lock().get());
}

TouchSet Window::activeTouches() const
{
    TouchSet all;
    for (const auto& [identifier, touch] : touches_)
    {
        all.push_back(touch.get());
    }
    return all;
}

void Window::sendTouch(int identifier, TouchPhase phase, Point location)
{
    const TouchInput input{identifier, phase, location};
    sendTouches(std::span<const TouchInput>(&input, 1));
}

void Window::sendTouches(std::span<const TouchInput> inputs)
{
    // A callback may drop the window's last owner during delivery; this keeps it alive to the end.
    // It is null, and harmless, when the window is not shared-owned.
    const std::shared_ptr<View> keepWindow = weak_from_this().lock();
    // The run loop clock scaled by 1e-9 into seconds, the unit of touch timestamps and
    // kMultiTapInterval.
    const double now = static_cast<double>(RunLoop::main().now()) * 1e-9;
    const TouchSet changed = applyInputs(inputs, now);
    // A batch that changes no touch sends no event at all.
    if (changed.empty())
    {
        return;
    }
    // The event lists every live touch, stationary ones included; ended touches are still present
    // because retiring comes last.
    const Event event(now, activeTouches());
    deliverToViews(changed, event);
    deliverToRecognizers(changed, event);
    retireFinished(changed, now);
}

TouchSet Window::applyInputs(std::span<const TouchInput> inputs, double now)
{
    // Every touch not named in this batch reports stationary.
    for (auto& [identifier, touch] : touches_)
    {
        touch->phase_ = TouchPhase::stationary;
    }
    TouchSet changed;
    for (const TouchInput& input : inputs)
    {
        const auto found = touches_.find(input.identifier);
        if (input.phase == TouchPhase::began)
        {
            // A repeated began for a live identifier is ignored, so the existing touch keeps its
            // hit view.
            if (found != touches_.end())
            {
                continue;
            }
            std::unique_ptr<Touch> touch = beginTouch(input, now);
            changed.push_back(touch.get());
            touches_.emplace(input.identifier, std::move(touch));
            continue;
        }
        // Input for an unknown identifier, or a stationary one, changes nothing, not even the
        // location.
        if (found == touches_.end() || input.phase == TouchPhase::stationary)
        {
            continue;
        }
        Touch& touch = *found->second;
        touch.previousLocation_ = touch.location_;
        touch.location_ = input.location;
        touch.phase_ = input.phase;
        touch.timestamp_ = now;
        changed.push_back(&touch);
    }
    return changed;
}

std::unique_ptr<Touch> Window::beginTouch(const TouchInput& input, double now)
{
    auto touch = std::make_unique<Touch>();
    touch->identifier_ = input.identifier;
    touch->phase_ = TouchPhase::began;
    touch->timestamp_ = now;
    touch->location_ = touch->previousLocation_ = input.location;
    touch->window_ = this;
    // Counted before this touch is stored, so it compares against the previous finished tap.
    touch->tapCount_ = tapCountAt(input.location, now);
    attachReceivers(*touch);
    return touch;
}

int Window::tapCountAt(Point location, double now) const
{
    // Example: the last tap ended with count 1; a new touch within kMultiTapInterval (strictly)
    // and within kMultiTapDistance (inclusive) of it gets 2, otherwise 1.
    const bool repeats = hasLastTap_ && now - lastTap_.time < kMultiTapInterval &&
                         distance(lastTap_.location, location) <= kMultiTapDistance;
    return repeats ? lastTap_.count + 1 : 1;
}

void Window::attachReceivers(Touch& touch)
{
    // The location is in window coordinates, which are the window's bounds space. With no hit the
    // touch has no view and no recognisers and is delivered nowhere.
    View* hit = hitTest(touch.location_);
    if (hit == nullptr)
    {
        return;
    }
    touch.view_ = hit;
    if (hit != this)
    {
        // The touch keeps its hit view alive; the window itself is not held, since it owns the
        // touches.
        touch.viewKeeper_ = hit->weak_from_this().lock();
    }
    // Enabled recognisers are collected from the hit view up to the root, innermost first; later
    // enabling or disabling does not change this touch's list.
    for (View* v = hit; v != nullptr; v = v->superview())
    {
        for (const auto& recognizer : v->gestureRecognizers())
        {
            if (recognizer->isEnabled())
            {
                touch.recognizers_.push_back(recognizer);
            }
        }
        // The hit view's own recognisers are still attached; only its ancestors' are skipped.
        if (v == hit && hit->takesTouchesFromAncestorRecognizers())
        {
            break;
        }
    }
}

void Window::deliverToViews(const TouchSet& changed, const Event& event)
{
    for (const TouchPhase phase : kDeliveredPhases)
    {
        // Each touch goes to its hit view alone; a view gets one call per phase holding all its
        // touches.
        const auto groups = groupByReceiver<View>(changed, phase,
                                                  [](const Touch& t)
                                                  {
                                                      std::vector<View*> views;
                                                      if (t.view_ != nullptr)
                                                      {
                                                          views.push_back(t.view_);
                                                      }
                                                      return views;
                                                  });
        for (const auto& [view, touches] : groups)
        {
            switch (phase)
            {
            case TouchPhase::began:
                view->touchesBegan(touches, &event);
                break;
            case TouchPhase::moved:
                view->touchesMoved(touches, &event);
                break;
            case TouchPhase::ended:
                view->touchesEnded(touches, &event);
                break;
            default:
                view->touchesCancelled(touches, &event);
                break;
            }
        }
    }
}

void Window::deliverToRecognizers(const TouchSet& changed, const Event& event)
{
    // Every recogniser of a changed touch, listed once in first-seen order, so each gets exactly
    // one eventDone after all phases.
    std::vector<std::shared_ptr<GestureRecognizer>> involved;
    for (Touch* touch : changed)
    {
        for (const auto& recognizer : touch->recognizers_)
        {
            if (std::find(involved.begin(), involved.end(), recognizer) == involved.end())
            {
                involved.push_back(recognizer);
            }
        }
    }
    for (const TouchPhase phase : kDeliveredPhases)
    {
        // A recogniser on several touches gets one deliver call per phase with all of them.
        const auto groups = groupByReceiver<GestureRecognizer>(changed, phase,
                                                               [](const Touch& t)
                                                               {
                                                                   std::vector<GestureRecognizer*> list;
                                                                   for (const auto& r : t.recognizers_)
                                                                   {
                                                                       list.push_back(r.get());
                                                                   }
                                                                   return list;
                                                               });
        for (const auto& [recognizer, touches] : groups)
        {
            recognizer->deliver(phase, touches, event);
        }
    }
    for (const auto& recognizer : involved)
    {
        recognizer->eventDone();
    }
}

void Window::retireFinished(const TouchSet& changed, double now)
{
    for (Touch* touch : changed)
    {
        if (touch->phase_ != TouchPhase::ended && touch->phase_ != TouchPhase::cancelled)
        {
            continue;
        }
        // The count includes this touch, which is still stored, so a tap is remembered only when
        // the last finger lifts; example: lifting one of two fingers, or any cancel, forgets the
        // previous tap.
        if (touch->phase_ == TouchPhase::ended && touches_.size() == 1)
        {
            lastTap_ = TapMemory{touch->location_, now, touch->tapCount_};
            hasLastTap_ = true;
        }
        else
        {
            hasLastTap_ = false;
        }
        // Erasing destroys the Touch, so the pointers in `changed` must not be used after this
        // pass.
        touches_.erase(touch->identifier_);
    }
}

void Window::noteNeedsPasses()
{
    // The handler is called on every note, not only when the flag first turns on.
    needsPasses_ = true;
    if (needsPassesHandler_)
    {
        needsPassesHandler_();
    }
}

void Window::noteDamage(std::optional<Rect> rect)
{
    // A null or non-finite rect marks the whole window; after that, single rects are no longer
    // recorded.
    if (!rect || !rect->isFinite())
    {
        wholeDamaged_ = true;
    }
    else if (!wholeDamaged_ && !rect->isEmpty())
    {
        // Past kMaxDamageRects, a new rect is merged into the last one, which grows to cover both.
        if (damage_.size() < kMaxDamageRects)
        {
            damage_.push_back(rect->standardized());
        }
        else
        {
            damage_.back() = damage_.back().unionWith(rect->standardized());
        }
    }
    // An empty rect adds no damage but still asks for passes.
    noteNeedsPasses();
}

std::vector<Rect> Window::takeDamage()
{
    std::vector<Rect> taken;
    if (wholeDamaged_)
    {
        // Whole damage is handed out as one rect, the window bounds.
        taken.push_back(bounds());
    }
    else
    {
        const Rect whole = bounds();
        for (const Rect& rect : damage_)
        {
            // Rects are cut to the window bounds, and those entirely outside are dropped.
            if (rect.intersects(whole))
            {
                taken.push_back(rect.intersection(whole));
            }
        }
    }
    damage_.clear();
    wholeDamaged_ = false;
    return taken;
}

void Window::display(GraphicsContext& context)
{
    // Cleared before drawing, so a mark raised while rendering survives for the next pass.
    needsPasses_ = false;
    render(context);
}

void Window::runPasses(GraphicsContext& context)
{
    // Layout runs first, so display marks it raises are seen by the check below.
    layoutIfNeeded();
    if (needsPasses_)
    {
        display(context);
    }
}

} // namespace platform::ui
