/*
 * Makes the root view on demand, links presented and child controllers, and turns registered segue
 * makers into destinations. Ownership runs one way: `view_`, `presented_` and `children_` are
 * shared_ptr, while `presenting_`, `parent_` and the view's `owningController_` are plain
 * back-pointers, so the destructor clears each one that still names this controller. `present` and
 * `dismiss` run the appearance callbacks and then the completion synchronously, in that order.
 */
#include "platform/ui/ViewController.h"

#include "platform/foundation/Console.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace platform::ui
{

ViewController::ViewController() = default;

ViewController::~ViewController()
{
    // The view may since have been handed to another controller through setView, so the
    // back-pointer is cleared only if it still names this one.
    if (view_ && view_->owningController_ == this)
    {
        view_->owningController_ = nullptr;
    }
    for (const auto& child : children_)
    {
        child->parent_ = nullptr;
    }
    if (presented_)
    {
        presented_->presenting_ = nullptr;
    }
}

const std::shared_ptr<View>& ViewController::view()
{
    // `loading_` stops re-entry: a `view()` call from inside loadView returns the still-empty
    // pointer instead of recursing. viewDidLoad runs after the flag is cleared, so it sees the
    // loaded view.
    if (!view_ && !loading_)
    {
        loading_ = true;
        loadView();
        // A loadView override that sets no view still leaves the controller with a plain empty
        // one.
        if (!view_)
        {
            setView(std::make_shared<View>());
        }
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    if (view_ && view_->owningController_ == this)
    {
        view_->owningController_ = nullptr;
    }
    view_ = std::move(view);
    if (view_)
    {
        view_->owningController_ = this;
    }
}

void ViewController::loadView()
{
    setView(std::make_shared<View>());
}

void ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion)
{
    // Refused, with no completion call, for no controller, while this one already presents, when
    // the target is already presented elsewhere, or for self-presentation.
    if (!controller || presented_ || controller->presenting_ != nullptr || controller.get() == this)
    {
        return;
    }
    presented_ = controller;
    controller->presenting_ = this;
    // This may load this controller's own view just to find its window.
    Window* window = view()->window();
    const std::shared_ptr<View> shown = controller->view();
    controller->viewWillAppear(animated);
    if (window != nullptr)
    {
        // The shown view fills the window and follows its resizes; without a window the callbacks
        // still run but nothing is added.
        shown->setFrame(window->bounds());
        shown->setAutoresizingMask(flexibleWidth | flexibleHeight);
        window->addSubview(shown);
    }
    controller->viewDidAppear(animated);
    if (completion)
    {
        completion();
    }
}

void ViewController::dismiss(bool animated, std::function<void()> completion)
{
    if (!presented_)
    {
        // With nothing presented, the call is passed to the presenter, so a presented controller
        // can dismiss itself.
        if (presenting_ != nullptr)
        {
            presenting_->dismiss(animated, std::move(completion));
        }
        return;
    }
    const std::shared_ptr<ViewController> leaving = std::move(presented_);
    presented_.reset();
    leaving->presenting_ = nullptr;
    leaving->viewWillDisappear(animated);
    // Checked so that dismissing never loads a view only to remove it.
    if (leaving->isViewLoaded())
    {
        leaving->view()->removeFromSuperview();
    }
    leaving->viewDidDisappear(animated);
    if (completion)
    {
        completion();
    }
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child)
{
    // Null, self and an existing child are ignored, so a child is never listed twice.
    if (!child || child.get() == this || child->parent_ == this)
    {
        return;
    }
    if (child->parent_ != nullptr)
    {
        child->removeFromParentViewController();
    }
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParentViewController()
{
    ViewController* parent = parent_;
    if (parent == nullptr)
    {
        return;
    }
    // The parent's entry may be the last owner; this reference keeps the controller alive through
    // the erase and the callback.
    const std::shared_ptr<ViewController> keep = shared_from_this();
    std::erase_if(parent->children_, [this](const auto& c) { return c.get() == this; });
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

void ViewController::registerSegue(const std::string& identifier, DestinationMaker makeDestination)
{
    segues_[identifier] = std::move(makeDestination);
}

void ViewController::performSegue(const std::string& identifier, const void* sender)
{
    const auto found = segues_.find(identifier);
    // A registered but empty maker, or one that returns null, is treated like a missing
    // identifier.
    std::shared_ptr<ViewController> destination =
        found != segues_.end() && found->second ? found->second() : nullptr;
    if (!destination)
    {
        printLine("ViewController: no segue with identifier '" + identifier + "'.");
        return;
    }
    StoryboardSegue segue(identifier, *this, std::move(destination));
    prepareForSegue(segue, sender);
    segue.perform();
}

} // namespace platform::ui
